#include "settings.h"

#include <cstdio>
#include <string>

#include "gauge_state.h"
#include "settings_file.h"
#include "settings_text.h"

namespace {

struct SettingsFileState {
    const SettingsFileOps* ops; // nullptr: the platform's table
    bool held;
    void* heldFile;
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

} // namespace

void useSettingsFileOps(const SettingsFileOps* ops) {
    releaseSettingsFile();
    settingsFile.ops = ops;
}

void settingsTemporaryName(uint32_t processId, char* out) {
    std::snprintf(out, 40, "%s.%lu.tmp", SETTINGS_FILE_NAME, static_cast<unsigned long>(processId));
}

void releaseSettingsFile() {
    if (!settingsFile.held) return;
    fileOps()->closeFile(settingsFile.heldFile);
    settingsFile.held = false;
    settingsFile.heldFile = nullptr;
}

void loadSettings() {
    releaseSettingsFile();
    const SettingsFileOps* ops = fileOps();
    for (SettingsOpenMode mode : loadOpenModes) {
        if (ops->openExisting(SETTINGS_FILE_NAME, mode, &settingsFile.heldFile)) {
            settingsFile.held = true;
            break;
        }
    }
    std::string bytes;
    if (settingsFile.held && !ops->readWhole(settingsFile.heldFile, &bytes)) bytes.clear();
    readSettingsText(bytes.data(), bytes.size(), &settings);
}

// The old file is replaced only by a complete, flushed new one, so a crash, a full disk or a
// power cut during the save leaves either the old text or the new one, never a part.
void saveSettings() {
    releaseSettingsFile();
    const SettingsFileOps* ops = fileOps();

    // Refuse up front whatever would stop the file from being rewritten in place, above all a
    // read-only file, which a rename could otherwise replace.
    SettingsTarget target = ops->checkTarget(SETTINGS_FILE_NAME);
    if (target == SETTINGS_TARGET_REFUSED) return;

    char text[SETTINGS_TEXT_MAX];
    size_t size = buildSettingsText(settings, text);
    char temporary[40];
    settingsTemporaryName(ops->processId(), temporary);

    void* file;
    if (!ops->createFile(temporary, &file)) return;
    bool done = ops->writeWhole(file, text, size) && ops->flushFile(file);
    done = ops->closeFile(file) && done;
    if (done) {
        done = target == SETTINGS_TARGET_ABSENT ? ops->moveFile(temporary, SETTINGS_FILE_NAME)
                                                : ops->replaceFile(temporary, SETTINGS_FILE_NAME);
    }
    if (!done) ops->removeFile(temporary);
}
