// An in-memory stand-in for the settings file layer, with a switch for every way it can fail,
// links, entries that cannot be removed, and a process that dies after a given number of file
// operations.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "settings_file.h"

// Where a failing replace leaves the files (the states ReplaceFileA can end in).
enum MemoryReplaceFault {
    REPLACE_WORKS,               // the old text under the backup name, the new one in place
    REPLACE_FAILS_UNTOUCHED,     // both files as they were
    REPLACE_FAILS_OLD_IN_BACKUP, // the old text moved to the backup name, the new one not moved
    REPLACE_FAILS_OLD_LOST,      // the old file gone, no backup, the new one not moved
};

struct MemoryFileSystem {
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> links; // a link's name and the file it points at
    std::set<std::string> folders;            // neither opened nor replaced
    std::set<std::string> pipes;              // opening one would wait for ever
    std::set<std::string> readOnly;
    std::set<std::string> stuck; // removeEntry cannot remove these (a full folder, a holder)
    // Names that kindOf shows as absent but that are taken (a link to nothing under Wine).
    std::set<std::string> hidden;
    bool refuseMode[3]; // openExisting refuses these SettingsOpenMode values
    bool targetHeld;    // another process holds the settings file without write sharing
    bool failRead;
    bool readRunsOutOfMemory; // readWhole throws std::bad_alloc
    bool failCreate;
    bool failWrite; // after half the bytes, as a full disk would
    bool failFlush;
    bool failClose;
    MemoryReplaceFault replaceFault;
    std::set<std::string> unmovable; // moveFile refuses to move these
    // The process dies before its operation number `operationsLeft` + 1 that changes a file
    // (a create, write, flush, rename or removal; a replace is two renames): from then on
    // nothing changes. -1: it never dies. With `tornWrite`, a write it dies in lands half.
    int operationsLeft;
    bool tornWrite;
    bool died;
    int operations; // changing operations done so far
    bool openedPipe;
    int openFiles;
    std::vector<std::string> log;
    std::vector<std::string> notSaved; // what reportNotSaved was told, name and reason
};

extern MemoryFileSystem memoryFiles;
extern const SettingsFilePlatform settingsFileMemoryPlatform;

// Installs the stand-in, letting go of a file an earlier test still holds, and empties it.
void resetMemoryFiles();
// The process starts again after a death: the files stay, every switch is off.
void restartMemoryProcess();
// The names of every file other than the settings file itself.
std::vector<std::string> strayMemoryFiles();
