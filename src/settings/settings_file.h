// The file access under loadSettings and saveSettings: one table of functions, the Win32 one in
// the product (win32_settings_file.cpp), the POSIX one natively (posix_settings_file.cpp), an
// in-memory double in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A save writes the new text here first, beside the settings file, and flushes it; then it
// replaces the file with it (or, through a link, rewrites the link's target from it).
#define SETTINGS_TEMPORARY_NAME "Tarnwick.ini.tmp"
// The old file, renamed whole by the replace, until the new one is in place.
#define SETTINGS_BACKUP_NAME "Tarnwick.ini.bak"
// Used instead while a leftover the save cannot remove holds the first name.
#define SETTINGS_TEMPORARY_NAME_2 "Tarnwick.ini.tmp2"
#define SETTINGS_BACKUP_NAME_2 "Tarnwick.ini.bak2"

// Far above any real settings text: a larger file counts as one that could not be read.
const size_t SETTINGS_FILE_MAX = 4 * 1024 * 1024;

// The ways loading tries to open the file, in this order.
enum SettingsOpenMode {
    SETTINGS_OPEN_READ_WRITE_SHARE_READ, // others may read, not write
    SETTINGS_OPEN_READ_SHARE_READ,
    SETTINGS_OPEN_READ_SHARE_ALL, // reading only, whatever else others do with it
};

enum SettingsOpenResult {
    SETTINGS_OPENED,
    SETTINGS_NOT_FOUND,  // no such file
    SETTINGS_NOT_OPENED, // it is there, but this way of opening it was refused
};

enum SettingsFileKind {
    SETTINGS_KIND_ABSENT,
    SETTINGS_KIND_REGULAR,
    SETTINGS_KIND_LINK,  // a symbolic link to a regular file
    SETTINGS_KIND_OTHER, // a folder, a pipe, a device, a link to none of the above
};

// What a save may do with the file it is about to replace.
enum SettingsTarget {
    SETTINGS_TARGET_ABSENT,      // no file yet: the new one is moved into place
    SETTINGS_TARGET_REPLACEABLE, // it could be opened for writing now: replace it
    SETTINGS_TARGET_READ_ONLY,
    SETTINGS_TARGET_REFUSED, // held by another process without the sharing a rewrite or a
                             // replace needs, or not a file
};

// Where a replace left the files.
enum SettingsReplaceResult {
    SETTINGS_REPLACE_DONE,        // `to` holds the new text; the old one may be under `backup`
    SETTINGS_REPLACE_NOT_STARTED, // `to` and `from` are as they were
    SETTINGS_REPLACE_TARGET_GONE, // `to` is gone; the new text is still under `from`, the old
                                  // one under `backup` where it could be kept
};

struct SettingsFilePlatform {
    // What `name` is, found without opening anything that could wait (a pipe) and without
    // following more than a link to its target.
    SettingsFileKind (*kindOf)(const char* name);
    // Opens an existing regular `name` (through a link) for reading, and writing where `mode`
    // says, sharing as `mode` says; tells a missing file from one that is there but refused this
    // way or not a regular file. Never waits.
    SettingsOpenResult (*openExisting)(const char* name, SettingsOpenMode mode, void** file);
    // The whole file from its start; false when it cannot be read or holds more than `limit`
    // bytes, and then no more than `limit` bytes have been taken in.
    bool (*readWhole)(void* file, size_t limit, std::string* bytes);
    // Lets go of a file opened or created here; false when what was written may not be whole.
    bool (*closeFile)(void* file);
    // What a save may do with `name` (a link's target) now; a file it cannot rewrite or replace
    // is refused.
    SettingsTarget (*checkTarget)(const char* name);
    // Creates `name`, which must not exist yet, for writing, letting others only read it; so it
    // has no attributes but the new file's own. False too where something that kindOf cannot
    // see holds the name (under Wine, a link to nothing).
    bool (*createNew)(const char* name, void** file);
    // Opens the existing regular file `name`, through a link, for writing, and empties it.
    bool (*openToRewrite)(const char* name, void** file);
    // Writes all `size` bytes; false when fewer went out (a full disk).
    bool (*writeWhole)(void* file, const char* bytes, size_t size);
    // Sends what was written to the disk, not just to the system.
    bool (*flushFile)(void* file);
    // Puts `from` in the place of the existing `to`, which keeps its attributes.
    SettingsReplaceResult (*replaceFile)(const char* from, const char* to, const char* backup);
    // Puts `from` in the place of `to` where there was no `to`.
    bool (*moveFile)(const char* from, const char* to);
    // Removes the file (a read-only one too) or empty folder `name` itself, never what a link
    // leads to; false when there was none or it is still there.
    bool (*removeEntry)(const char* name);
    // Says, where a pilot can see it without a console, that the save of `name` was not done,
    // and why (`reason`, one short clause).
    void (*reportNotSaved)(const char* name, const char* reason);
};

// Installed once, by the entry point or a test fixture, before the first load; lets go of a
// file still held through the table installed before.
void settingsFileUsePlatform(const SettingsFilePlatform* platform);

#ifdef _WIN32
extern const SettingsFilePlatform settingsFileWin32Platform;
#else
extern const SettingsFilePlatform settingsFilePosixPlatform;
#endif
