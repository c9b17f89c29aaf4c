// An in-memory stand-in for the settings file layer, with a switch for every way it can fail.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "settings_file.h"

struct MemoryFileSystem {
    std::map<std::string, std::string> files;
    std::set<std::string> readOnly;
    bool refuseMode[3];  // openExisting refuses these SettingsOpenMode values
    bool targetHeld;     // another process holds the settings file without write sharing
    bool failRead;
    bool failCreate;
    bool failWrite;      // after half the bytes, as a full disk would
    bool failFlush;
    bool failClose;
    bool failReplace;
    bool failMove;
    int openFiles;
    std::vector<std::string> log;
};

extern MemoryFileSystem memoryFiles;
extern const SettingsFileOps memorySettingsFileOps;

// Empties the stand-in and puts it under the settings code.
void resetMemoryFiles();
// The names of every file other than the settings file itself.
std::vector<std::string> strayMemoryFiles();
