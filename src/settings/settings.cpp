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
    bool unreadable; // the last load found the file but got no text from it
};

SettingsFileState settingsFile;

const SettingsOpenMode loadOpenModes[] = {
    SETTINGS_OPEN_READ_WRITE_SHARE_READ,
    SETTINGS_OPEN_READ_SHARE_READ,
    SETTINGS_OPEN_READ_SHARE_READ_WRITE,
};

bool readHeldFile(std::string* bytes) {
    try {
        return settingsFilePlatform->readWhole(settingsFile.heldFile, SETTINGS_FILE_MAX, bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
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
    settingsFilePlatform->closeFile(settingsFile.heldFile);
    settingsFile.held = false;
    settingsFile.heldFile = nullptr;
}

void loadSettings() {
    releaseSettingsFile();
    const SettingsFilePlatform* platform = settingsFilePlatform;
    bool present = false;
    for (SettingsOpenMode mode : loadOpenModes) {
        SettingsOpenResult opened =
            platform->openExisting(SETTINGS_FILE_NAME, mode, &settingsFile.heldFile);
        if (opened == SETTINGS_OPENED) {
            settingsFile.held = true;
            break;
        }
        present = present || opened == SETTINGS_NOT_OPENED;
    }
    std::string bytes;
    bool read = settingsFile.held && readHeldFile(&bytes);
    if (!read) {
        bytes.clear();
    }
    settingsFile.unreadable = settingsFile.held ? !read : present;
    readSettingsText(bytes.data(), bytes.size(), &settings);
}

// How a save keeps one whole copy of the settings under SETTINGS_FILE_NAME:
// - It writes nothing when the load found the file but could not read it (the pilot's text would
//   give way to defaults), nor when the file may not be rewritten now.
// - The text goes to SETTINGS_TEMPORARY_NAME and is flushed first; a temporary file that could
//   not be written whole is removed, and the old file has not been touched.
// - An existing file is replaced, its old text kept under SETTINGS_BACKUP_NAME meanwhile; a
//   replace that did nothing leaves the old file, and the temporary file is removed.
// - Where there is no file (none before, or the replace took the old one away), the new text is
//   moved into place, else the old one is moved back from the backup.
// - The temporary file and the backup are removed only once the file in place is whole. If no
//   rename works at all they stay, under the names the next save empties, reuses and removes.
void saveSettings() {
    releaseSettingsFile();
    if (settingsFile.unreadable) {
        return;
    }
    const SettingsFilePlatform* platform = settingsFilePlatform;

    // Refuse up front whatever would stop the file from being rewritten in place, above all a
    // read-only file, which a rename could otherwise replace.
    SettingsTarget target = platform->checkTarget(SETTINGS_FILE_NAME);
    if (target == SETTINGS_TARGET_REFUSED) {
        return;
    }

    char text[SETTINGS_TEXT_MAX];
    size_t size = buildSettingsText(settings, text);
    void* file;
    if (!platform->createFile(SETTINGS_TEMPORARY_NAME, &file)) {
        return;
    }
    bool written = platform->writeWhole(file, text, size) && platform->flushFile(file);
    written = platform->closeFile(file) && written;
    if (!written) {
        platform->removeFile(SETTINGS_TEMPORARY_NAME);
        return;
    }

    if (target == SETTINGS_TARGET_REPLACEABLE) {
        platform->removeFile(SETTINGS_BACKUP_NAME); // left by an earlier save; the file is whole
        SettingsReplaceResult replaced = platform->replaceFile(
            SETTINGS_TEMPORARY_NAME, SETTINGS_FILE_NAME, SETTINGS_BACKUP_NAME);
        if (replaced == SETTINGS_REPLACE_DONE) {
            platform->removeFile(SETTINGS_BACKUP_NAME);
            return;
        }
        if (replaced == SETTINGS_REPLACE_NOT_STARTED) {
            platform->removeFile(SETTINGS_TEMPORARY_NAME);
            return;
        }
    }
    if (platform->moveFile(SETTINGS_TEMPORARY_NAME, SETTINGS_FILE_NAME)) {
        platform->removeFile(SETTINGS_BACKUP_NAME);
        return;
    }
    if (platform->moveFile(SETTINGS_BACKUP_NAME, SETTINGS_FILE_NAME)) {
        platform->removeFile(SETTINGS_TEMPORARY_NAME);
    }
}
