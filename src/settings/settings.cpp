#include "settings.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "settings_file.h"
#include "settings_text.h"

namespace {

const SettingsFilePlatform* settingsFilePlatform;

// Called before its table is installed, the settings code stops the program: its own fault.
const SettingsFilePlatform* installedSettingsFilePlatform() {
    if (settingsFilePlatform == nullptr) {
        std::fprintf(stderr, "no settings file platform installed\n");
        std::abort();
    }
    return settingsFilePlatform;
}

struct SettingsFileState {
    bool held;
    void* heldFile;
    bool unreadable; // the last load found the pilot's text but could not read it
};

SettingsFileState settingsFile;

const SettingsOpenMode LOAD_OPEN_MODES[] = {
    SETTINGS_OPEN_READ_WRITE_SHARE_READ,
    SETTINGS_OPEN_READ_SHARE_READ,
    SETTINGS_OPEN_READ_SHARE_ALL,
};

// The second name of each is taken only while a leftover holds the first, so it is the newer.
const char* const TEMPORARY_NAMES[] = {SETTINGS_TEMPORARY_NAME_2, SETTINGS_TEMPORARY_NAME};
const char* const BACKUP_NAMES[] = {SETTINGS_BACKUP_NAME_2, SETTINGS_BACKUP_NAME};
const char* const SAVE_TEMPORARY_NAMES[] = {SETTINGS_TEMPORARY_NAME, SETTINGS_TEMPORARY_NAME_2};
const char* const SAVE_BACKUP_NAMES[] = {SETTINGS_BACKUP_NAME, SETTINGS_BACKUP_NAME_2};

bool readFile(void* file, std::string* bytes) {
    try {
        return installedSettingsFilePlatform()->readWhole(file, SETTINGS_FILE_MAX, bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// A regular file read whole (`read` false when it is there but could not be read).
bool readCopy(const char* name, std::string* bytes, bool* read) {
    const SettingsFilePlatform* platform = installedSettingsFilePlatform();
    *read = false;
    if (platform->kindOf(name) != SETTINGS_KIND_REGULAR) {
        return false;
    }
    void* file;
    if (platform->openExisting(name, SETTINGS_OPEN_READ_SHARE_ALL, &file) == SETTINGS_OPENED) {
        bytes->clear();
        *read = readFile(file, bytes);
        platform->closeFile(file);
    }
    return true;
}

// A temporary file is whole when it holds exactly what a save writes for the values it reads
// as: a text cut short anywhere loses its last line end or a line, and reads otherwise.
bool isWholeSavedText(const std::string& bytes) {
    std::string copy = bytes; // reading may narrow a UTF-16 text in place
    Settings values{};
    readSettingsText(copy.data(), copy.size(), &values);
    char text[SETTINGS_TEXT_MAX];
    size_t size = buildSettingsText(values, text);
    return bytes == std::string(text, size);
}

// The newest whole temporary file's text and name.
bool readWholeTemporary(std::string* bytes, const char** name) {
    for (const char* candidate : TEMPORARY_NAMES) {
        bool read = false;
        if (readCopy(candidate, bytes, &read) && read && isWholeSavedText(*bytes)) {
            *name = candidate;
            return true;
        }
    }
    bytes->clear();
    return false;
}

// Writes `text` over a link's target; `started` tells whether the target may have changed.
bool rewriteInPlace(const char* text, size_t size, bool* started) {
    const SettingsFilePlatform* platform = installedSettingsFilePlatform();
    void* file;
    *started = false;
    if (!platform->openToRewrite(SETTINGS_FILE_NAME, &file)) {
        return false;
    }
    *started = true;
    bool written = platform->writeWhole(file, text, size) && platform->flushFile(file);
    return platform->closeFile(file) && written;
}

// Where an interrupted save left the pilot's newest whole text outside "Tarnwick.ini", puts it
// there before anything else is written; false when that could not be done.
bool settleInterruptedSave(SettingsFileKind kind) {
    if (kind != SETTINGS_KIND_ABSENT && kind != SETTINGS_KIND_LINK) {
        return true;
    }
    const SettingsFilePlatform* platform = installedSettingsFilePlatform();
    std::string bytes;
    const char* temporary = nullptr;
    bool whole = readWholeTemporary(&bytes, &temporary);
    if (kind == SETTINGS_KIND_LINK) {
        bool started;
        return !whole || rewriteInPlace(bytes.data(), bytes.size(), &started);
    }
    if (whole) {
        return platform->moveFile(temporary, SETTINGS_FILE_NAME);
    }
    for (const char* backup : BACKUP_NAMES) {
        if (platform->kindOf(backup) == SETTINGS_KIND_REGULAR) {
            return platform->moveFile(backup, SETTINGS_FILE_NAME);
        }
    }
    return true;
}

// Once "Tarnwick.ini" is whole, nothing else holds the pilot's text.
void removeLeftovers() {
    for (const char* const* names : {SAVE_TEMPORARY_NAMES, SAVE_BACKUP_NAMES}) {
        for (int i = 0; i < 2; ++i) {
            if (installedSettingsFilePlatform()->kindOf(names[i]) != SETTINGS_KIND_ABSENT) {
                installedSettingsFilePlatform()->removeEntry(names[i]);
            }
        }
    }
}

const char* firstFreeName(const char* const (&names)[2]) {
    for (const char* name : names) {
        if (installedSettingsFilePlatform()->kindOf(name) == SETTINGS_KIND_ABSENT) {
            return name;
        }
    }
    return nullptr;
}

} // namespace

void settingsFileUsePlatform(const SettingsFilePlatform* platform) {
    releaseSettingsFile();
    settingsFilePlatform = platform;
    settingsFile.unreadable = false;
}

void releaseSettingsFile() {
    if (!settingsFile.held) {
        return;
    }
    installedSettingsFilePlatform()->closeFile(settingsFile.heldFile);
    settingsFile.held = false;
    settingsFile.heldFile = nullptr;
}

// Which text a load reads (the journal rules):
// - "Tarnwick.ini" a regular file: that file; leftovers beside it are older or not whole.
// - It is missing: the newest whole temporary file (a save was stopped after flushing it,
//   before or in the replace), else the newest backup (the old file, renamed whole by a replace
//   that was stopped before the new one was in place), else the defaults.
// - It is a link: the newest whole temporary file (a rewrite of the target may have been
//   stopped half-way), else the target.
// - Anything else (a folder, a pipe, a device): nothing is opened; the defaults, and the save
//   leaves it alone.
// A copy that is there but cannot be read gives the defaults and keeps the save from writing.
void loadSettings(Settings* settings) {
    releaseSettingsFile();
    const SettingsFilePlatform* platform = installedSettingsFilePlatform();
    SettingsFileKind kind = platform->kindOf(SETTINGS_FILE_NAME);
    std::string bytes;
    bool found = false;
    bool read = false;
    if (kind == SETTINGS_KIND_REGULAR || kind == SETTINGS_KIND_LINK) {
        found = true;
        for (SettingsOpenMode mode : LOAD_OPEN_MODES) {
            if (platform->openExisting(SETTINGS_FILE_NAME, mode, &settingsFile.heldFile) ==
                SETTINGS_OPENED) {
                settingsFile.held = true;
                break;
            }
        }
    }
    const char* temporary;
    if (kind == SETTINGS_KIND_ABSENT || kind == SETTINGS_KIND_LINK) {
        read = readWholeTemporary(&bytes, &temporary);
        found = found || read;
    }
    if (!read && settingsFile.held) {
        read = readFile(settingsFile.heldFile, &bytes);
    }
    for (const char* backup : BACKUP_NAMES) {
        if (kind != SETTINGS_KIND_ABSENT || found) {
            break;
        }
        found = readCopy(backup, &bytes, &read);
    }
    if (!read) {
        bytes.clear();
    }
    settingsFile.unreadable = kind == SETTINGS_KIND_OTHER || (found && !read);
    readSettingsText(bytes.data(), bytes.size(), settings);
}

// The save's steps, each of which may be the last one a killed process takes:
// 1. Nothing when the load could not read the pilot's text, or "Tarnwick.ini" is neither a file
//    nor a link to one.
// 2. An interrupted save's newest whole copy is put in place first: moved to "Tarnwick.ini"
//    when that is missing, written over a link's target when it is a link.
// 3. Nothing when the file may not be rewritten now (read-only, held by another process).
// 4. The leftovers are removed (a read-only one too); one that stays is bypassed by the second
//    name.
// 5. The text goes to a new temporary file, written, flushed and closed; one that could not be
//    written whole is removed, and the file has not been touched.
// 6. A regular file is replaced (renamed to the backup, the temporary file renamed into its
//    place) and the backup removed; a missing one has the temporary file moved into place. A
//    link is left in place and its target rewritten from the text, then the temporary file is
//    removed; should the rewrite stop half-way, the temporary file stays for the next load.
// Nothing that may be the only whole copy of the pilot's text is ever removed.
void saveSettings(const Settings& settings) {
    releaseSettingsFile();
    if (settingsFile.unreadable) {
        return;
    }
    const SettingsFilePlatform* platform = installedSettingsFilePlatform();
    SettingsFileKind kind = platform->kindOf(SETTINGS_FILE_NAME);
    if (kind == SETTINGS_KIND_OTHER || !settleInterruptedSave(kind)) {
        return;
    }
    kind = platform->kindOf(SETTINGS_FILE_NAME);
    // Refuse up front whatever would stop the file from being rewritten in place, above all a
    // read-only file, which a rename could otherwise replace.
    SettingsTarget target = platform->checkTarget(SETTINGS_FILE_NAME);
    if (kind == SETTINGS_KIND_OTHER || target == SETTINGS_TARGET_REFUSED) {
        return;
    }

    removeLeftovers();
    const char* temporary = firstFreeName(SAVE_TEMPORARY_NAMES);
    const char* backup = firstFreeName(SAVE_BACKUP_NAMES);
    if (temporary == nullptr || backup == nullptr) {
        return;
    }
    char text[SETTINGS_TEXT_MAX];
    size_t size = buildSettingsText(settings, text);
    void* file;
    if (!platform->createNew(temporary, &file)) {
        return;
    }
    bool written = platform->writeWhole(file, text, size) && platform->flushFile(file);
    written = platform->closeFile(file) && written;
    if (!written) {
        platform->removeEntry(temporary);
        return;
    }

    if (kind == SETTINGS_KIND_LINK) {
        bool started;
        if (rewriteInPlace(text, size, &started) || !started) {
            platform->removeEntry(temporary);
        }
        return;
    }
    if (target == SETTINGS_TARGET_REPLACEABLE) {
        SettingsReplaceResult replaced =
            platform->replaceFile(temporary, SETTINGS_FILE_NAME, backup);
        if (replaced == SETTINGS_REPLACE_DONE) {
            platform->removeEntry(backup);
            return;
        }
        if (replaced == SETTINGS_REPLACE_NOT_STARTED) {
            platform->removeEntry(temporary);
            return;
        }
    }
    if (platform->moveFile(temporary, SETTINGS_FILE_NAME)) {
        platform->removeEntry(backup);
        return;
    }
    if (platform->moveFile(backup, SETTINGS_FILE_NAME)) {
        platform->removeEntry(temporary);
    }
}
