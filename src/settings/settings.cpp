#include "settings.h"

#include <new>
#include <string>

#include "gauge_state.h"
#include "settings_file.h"
#include "settings_text.h"

namespace {

struct SettingsFileState {
    const SettingsFileOps* ops; // nullptr: the platform's table
    bool held;
    void* heldFile;
    bool unreadable; // the last load found the file but got no text from it
};

SettingsFileState settingsFile;

const SettingsFileOps* fileOps() {
    return settingsFile.ops ? settingsFile.ops : &platformSettingsFileOps;
}

const SettingsOpenMode loadOpenModes[] = {
    SETTINGS_OPEN_READ_WRITE_SHARE_READ,
    SETTINGS_OPEN_READ_SHARE_READ,
    SETTINGS_OPEN_READ_SHARE_READ_WRITE,
};

bool readHeldFile(const SettingsFileOps* ops, std::string* bytes) {
    try {
        return ops->readWhole(settingsFile.heldFile, SETTINGS_FILE_MAX, bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

void useSettingsFileOps(const SettingsFileOps* ops) {
    releaseSettingsFile();
    settingsFile.ops = ops;
    settingsFile.unreadable = false;
}

void releaseSettingsFile() {
    if (!settingsFile.held) {
        return;
    }
    fileOps()->closeFile(settingsFile.heldFile);
    settingsFile.held = false;
    settingsFile.heldFile = nullptr;
}

void loadSettings() {
    releaseSettingsFile();
    const SettingsFileOps* ops = fileOps();
    bool present = false;
    for (SettingsOpenMode mode : loadOpenModes) {
        SettingsOpenResult opened =
            ops->openExisting(SETTINGS_FILE_NAME, mode, &settingsFile.heldFile);
        if (opened == SETTINGS_OPENED) {
            settingsFile.held = true;
            break;
        }
        present = present || opened == SETTINGS_NOT_OPENED;
    }
    std::string bytes;
    bool read = settingsFile.held && readHeldFile(ops, &bytes);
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
    const SettingsFileOps* ops = fileOps();

    // Refuse up front whatever would stop the file from being rewritten in place, above all a
    // read-only file, which a rename could otherwise replace.
    SettingsTarget target = ops->checkTarget(SETTINGS_FILE_NAME);
    if (target == SETTINGS_TARGET_REFUSED) {
        return;
    }

    char text[SETTINGS_TEXT_MAX];
    size_t size = buildSettingsText(settings, text);
    void* file;
    if (!ops->createFile(SETTINGS_TEMPORARY_NAME, &file)) {
        return;
    }
    bool written = ops->writeWhole(file, text, size) && ops->flushFile(file);
    written = ops->closeFile(file) && written;
    if (!written) {
        ops->removeFile(SETTINGS_TEMPORARY_NAME);
        return;
    }

    if (target == SETTINGS_TARGET_REPLACEABLE) {
        ops->removeFile(SETTINGS_BACKUP_NAME); // left by an earlier save; the file is whole
        SettingsReplaceResult replaced =
            ops->replaceFile(SETTINGS_TEMPORARY_NAME, SETTINGS_FILE_NAME, SETTINGS_BACKUP_NAME);
        if (replaced == SETTINGS_REPLACE_DONE) {
            ops->removeFile(SETTINGS_BACKUP_NAME);
            return;
        }
        if (replaced == SETTINGS_REPLACE_NOT_STARTED) {
            ops->removeFile(SETTINGS_TEMPORARY_NAME);
            return;
        }
    }
    if (ops->moveFile(SETTINGS_TEMPORARY_NAME, SETTINGS_FILE_NAME)) {
        ops->removeFile(SETTINGS_BACKUP_NAME);
        return;
    }
    if (ops->moveFile(SETTINGS_BACKUP_NAME, SETTINGS_FILE_NAME)) {
        ops->removeFile(SETTINGS_TEMPORARY_NAME);
    }
}
