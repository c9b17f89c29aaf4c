#include "settings.h"

#include <new>
#include <string>

#include "settings_file.h"
#include "settings_text.h"

Settings settings;

namespace {

const SettingsFilePlatform* settingsFilePlatform;

struct SettingsFileState {
    bool held;
    void* heldFile;
    bool unreadable; // the last load found the pilot's text but could not read it
};

SettingsFileState settingsFile;

const SettingsOpenMode loadOpenModes[] = {
    SETTINGS_OPEN_READ_WRITE_SHARE_READ,
    SETTINGS_OPEN_READ_SHARE_READ,
    SETTINGS_OPEN_READ_SHARE_ALL,
};

// The second name of each is taken only while a leftover holds the first, so it is the newer.
const char* const temporaryNames[] = {SETTINGS_TEMPORARY_NAME_2, SETTINGS_TEMPORARY_NAME};
const char* const backupNames[] = {SETTINGS_BACKUP_NAME_2, SETTINGS_BACKUP_NAME};
const char* const saveTemporaryNames[] = {SETTINGS_TEMPORARY_NAME, SETTINGS_TEMPORARY_NAME_2};
const char* const saveBackupNames[] = {SETTINGS_BACKUP_NAME, SETTINGS_BACKUP_NAME_2};

bool readFile(void* file, std::string* bytes) {
    try {
        return settingsFilePlatform->readWhole(file, SETTINGS_FILE_MAX, bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// A regular file read whole (`read` false when it is there but could not be read).
bool readCopy(const char* name, std::string* bytes, bool* read) {
    const SettingsFilePlatform* platform = settingsFilePlatform;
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

// The size chosen in a text, as a load reads it.
int32_t chosenSizeIn(const std::string& bytes) {
    std::string copy = bytes; // reading may narrow a UTF-16 text in place
    Settings values{};
    readSettingsText(copy.data(), copy.size(), &values);
    return values.size;
}

// A temporary file is whole when it holds exactly what a save writes for the values it reads
// as, and chose the size that the copy it was to replace chose: a save writes that size back
// unchanged, so a text cut short before its last line (the "Size" one) reads as a complete
// text of fewer lines, but not as the one its writer wrote. Cut anywhere else, it loses its
// last line end or a line, and reads otherwise.
bool isWholeSavedText(const std::string& bytes, int32_t previousSize) {
    std::string copy = bytes;
    Settings values{};
    readSettingsText(copy.data(), copy.size(), &values);
    char text[SETTINGS_TEXT_MAX];
    size_t size = buildSettingsText(values, text);
    return values.size == previousSize && bytes == std::string(text, size);
}

// The newest whole temporary file's text and name.
bool readWholeTemporary(int32_t previousSize, std::string* bytes, const char** name) {
    for (const char* candidate : temporaryNames) {
        bool read = false;
        if (readCopy(candidate, bytes, &read) && read && isWholeSavedText(*bytes, previousSize)) {
            *name = candidate;
            return true;
        }
    }
    bytes->clear();
    return false;
}

// The copy that an interrupted save was replacing, where a temporary file may stand in for it:
// a link's target, or, with "Tarnwick.ini" missing, the newest backup. False when there is
// none; `read` false when it is there but could not be read.
bool readPreviousCopy(SettingsFileKind kind, std::string* bytes, bool* read) {
    *read = false;
    if (kind == SETTINGS_KIND_LINK) {
        void* file;
        if (settingsFilePlatform->openExisting(SETTINGS_FILE_NAME, SETTINGS_OPEN_READ_SHARE_ALL,
                                               &file) != SETTINGS_OPENED) {
            return true;
        }
        *read = readFile(file, bytes);
        settingsFilePlatform->closeFile(file);
        return true;
    }
    if (kind == SETTINGS_KIND_ABSENT) {
        for (const char* backup : backupNames) {
            if (readCopy(backup, bytes, read)) {
                return true;
            }
        }
    }
    return false;
}

// Writes `text` over a link's target; `started` tells whether the target may have changed.
bool rewriteInPlace(const char* text, size_t size, bool* started) {
    const SettingsFilePlatform* platform = settingsFilePlatform;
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
    const SettingsFilePlatform* platform = settingsFilePlatform;
    std::string previous;
    bool previousRead;
    readPreviousCopy(kind, &previous, &previousRead);
    std::string bytes;
    const char* temporary = nullptr;
    bool whole = readWholeTemporary(chosenSizeIn(previous), &bytes, &temporary);
    if (kind == SETTINGS_KIND_LINK) {
        bool started;
        return !whole || rewriteInPlace(bytes.data(), bytes.size(), &started);
    }
    if (whole) {
        return platform->moveFile(temporary, SETTINGS_FILE_NAME);
    }
    for (const char* backup : backupNames) {
        if (platform->kindOf(backup) == SETTINGS_KIND_REGULAR) {
            return platform->moveFile(backup, SETTINGS_FILE_NAME);
        }
    }
    return true;
}

// Once "Tarnwick.ini" is whole, nothing else holds the pilot's text.
void removeLeftovers() {
    for (const char* const* names : {saveTemporaryNames, saveBackupNames}) {
        for (int i = 0; i < 2; ++i) {
            if (settingsFilePlatform->kindOf(names[i]) != SETTINGS_KIND_ABSENT) {
                settingsFilePlatform->removeEntry(names[i]);
            }
        }
    }
}

const char* firstFreeName(const char* const (&names)[2]) {
    for (const char* name : names) {
        if (settingsFilePlatform->kindOf(name) == SETTINGS_KIND_ABSENT) {
            return name;
        }
    }
    return nullptr;
}

// The first temporary name that can be created, past a name that only looks free (under Wine,
// a link to nothing is seen by nothing but the creation it refuses).
const char* createTemporary(void** file) {
    for (const char* name : saveTemporaryNames) {
        if (settingsFilePlatform->kindOf(name) == SETTINGS_KIND_ABSENT &&
            settingsFilePlatform->createNew(name, file)) {
            return name;
        }
    }
    return nullptr;
}

void notSaved(const char* reason) {
    settingsFilePlatform->reportNotSaved(SETTINGS_FILE_NAME, reason);
}

const char NOT_A_FILE[] = "it is not a file but a folder, a pipe or a device";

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
    settingsFilePlatform->closeFile(settingsFile.heldFile);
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
void loadSettings() {
    releaseSettingsFile();
    const SettingsFilePlatform* platform = settingsFilePlatform;
    SettingsFileKind kind = platform->kindOf(SETTINGS_FILE_NAME);
    std::string bytes;
    bool found = false;
    bool read = false;
    if (kind == SETTINGS_KIND_REGULAR || kind == SETTINGS_KIND_LINK) {
        found = true;
        for (SettingsOpenMode mode : loadOpenModes) {
            if (platform->openExisting(SETTINGS_FILE_NAME, mode, &settingsFile.heldFile) ==
                SETTINGS_OPENED) {
                settingsFile.held = true;
                break;
            }
        }
    }
    if (kind == SETTINGS_KIND_ABSENT || kind == SETTINGS_KIND_LINK) {
        std::string previous;
        bool previousRead = false;
        bool previousFound = readPreviousCopy(kind, &previous, &previousRead);
        const char* temporary;
        read = readWholeTemporary(chosenSizeIn(previous), &bytes, &temporary);
        found = found || read;
        if (!read && previousFound) {
            found = true;
            read = previousRead;
            bytes.swap(previous);
        }
    } else if (settingsFile.held) {
        read = readFile(settingsFile.heldFile, &bytes);
    }
    if (!read) {
        bytes.clear();
    }
    settingsFile.unreadable = kind == SETTINGS_KIND_OTHER || (found && !read);
    readSettingsText(bytes.data(), bytes.size(), &settings);
}

// The save's steps, each of which may be the last one a killed process takes:
// 1. Nothing when the load could not read the pilot's text, or "Tarnwick.ini" is neither a file
//    nor a link to one.
// 2. An interrupted save's newest whole copy is put in place first: moved to "Tarnwick.ini"
//    when that is missing, written over a link's target when it is a link.
// 3. Nothing when the file may not be rewritten now (read-only, held by another process).
// 4. The leftovers are removed (a read-only one too, never what a link leads to); one that stays
//    is bypassed by the second name.
// 5. The text goes to a new temporary file, written, flushed and closed; one that could not be
//    written whole is removed, and the file has not been touched.
// 6. A regular file is replaced (renamed to the backup, the temporary file renamed into its
//    place) and the backup removed; a missing one has the temporary file moved into place. A
//    link is left in place and its target rewritten from the text, then the temporary file is
//    removed; should the rewrite stop half-way, the temporary file stays for the next load.
// Nothing that may be the only whole copy of the pilot's text is ever removed. A save that
// stops short of its end says why, once.
void saveSettings() {
    releaseSettingsFile();
    if (settingsFile.unreadable) {
        notSaved(settingsFilePlatform->kindOf(SETTINGS_FILE_NAME) == SETTINGS_KIND_OTHER
                     ? NOT_A_FILE
                     : "it could not be read at start-up (another program held it, or it is "
                       "too large), so it is left as it was");
        return;
    }
    const SettingsFilePlatform* platform = settingsFilePlatform;
    SettingsFileKind kind = platform->kindOf(SETTINGS_FILE_NAME);
    if (kind == SETTINGS_KIND_OTHER) {
        notSaved(NOT_A_FILE);
        return;
    }
    if (!settleInterruptedSave(kind)) {
        notSaved("the copy that an interrupted save left could not be put in its place");
        return;
    }
    kind = platform->kindOf(SETTINGS_FILE_NAME);
    // Refuse up front whatever would stop the file from being rewritten in place, above all a
    // read-only file, which a rename could otherwise replace.
    SettingsTarget target = platform->checkTarget(SETTINGS_FILE_NAME);
    if (kind == SETTINGS_KIND_OTHER || target == SETTINGS_TARGET_REFUSED) {
        notSaved(kind == SETTINGS_KIND_OTHER ? NOT_A_FILE
                                             : "another program holds it open without sharing");
        return;
    }
    if (target == SETTINGS_TARGET_READ_ONLY) {
        notSaved("it is read-only");
        return;
    }

    removeLeftovers();
    const char* backup = firstFreeName(saveBackupNames);
    if (backup == nullptr) {
        notSaved("leftovers of earlier saves (" SETTINGS_BACKUP_NAME ", " SETTINGS_BACKUP_NAME_2
                 ") could not be removed");
        return;
    }
    char text[SETTINGS_TEXT_MAX];
    size_t size = buildSettingsText(settings, text);
    void* file;
    const char* temporary = createTemporary(&file);
    if (temporary == nullptr) {
        notSaved("no new file could be made in its folder (the folder cannot be written, or "
                 "leftovers of earlier saves, " SETTINGS_TEMPORARY_NAME
                 " and " SETTINGS_TEMPORARY_NAME_2 ", could not be removed)");
        return;
    }
    bool written = platform->writeWhole(file, text, size) && platform->flushFile(file);
    written = platform->closeFile(file) && written;
    if (!written) {
        platform->removeEntry(temporary);
        notSaved("the new text could not be written whole (is the disk full?)");
        return;
    }

    if (kind == SETTINGS_KIND_LINK) {
        bool started;
        bool rewritten = rewriteInPlace(text, size, &started);
        if (rewritten || !started) {
            platform->removeEntry(temporary);
        }
        if (!rewritten) {
            notSaved("the file that it links to could not be rewritten");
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
            notSaved("it could not be replaced");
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
    notSaved("the new file could not be put in its place");
}
