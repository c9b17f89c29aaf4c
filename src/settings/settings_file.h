// The file access under loadSettings and saveSettings: a small table of functions, the Win32 one
// in the product (win32_settings_file.cpp), a POSIX one for native runs, a double in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The ways loading tries to open the file, in this order.
enum SettingsOpenMode {
    SETTINGS_OPEN_READ_WRITE_SHARE_READ, // others may read, not write
    SETTINGS_OPEN_READ_SHARE_READ,
    SETTINGS_OPEN_READ_SHARE_READ_WRITE,
};

// What a save may do with the file it is about to replace.
enum SettingsTarget {
    SETTINGS_TARGET_ABSENT,      // no file yet: the new one is moved into place
    SETTINGS_TARGET_REPLACEABLE, // it could be opened for writing now: replace it
    SETTINGS_TARGET_REFUSED,     // read-only, held by another process without the sharing a
                                 // rewrite or a replace needs, or not a file
};

struct SettingsFileOps {
    bool (*openExisting)(const char* name, SettingsOpenMode mode, void** file);
    bool (*readWhole)(void* file, std::string* bytes);
    bool (*closeFile)(void* file);
    SettingsTarget (*checkTarget)(const char* name);
    // Creates or empties `name` for writing, letting others only read it.
    bool (*createFile)(const char* name, void** file);
    bool (*writeWhole)(void* file, const char* bytes, size_t size);
    bool (*flushFile)(void* file); // to the disk, not just to the system
    // Puts `from` in the place of the existing `to`, which keeps its attributes.
    bool (*replaceFile)(const char* from, const char* to);
    // Puts `from` in the place of `to` where there was no `to`.
    bool (*moveFile)(const char* from, const char* to);
    bool (*removeFile)(const char* name);
    uint32_t (*processId)();
};

extern const SettingsFileOps platformSettingsFileOps;

// Tests put a double in place; nullptr goes back to the platform's table.
void useSettingsFileOps(const SettingsFileOps* ops);
// The temporary file a save writes first, beside the settings file; `out` takes 40 bytes.
void settingsTemporaryName(uint32_t processId, char* out);
