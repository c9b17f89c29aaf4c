#include "memory_settings_file.h"

#include <new>

#include "settings.h"

MemoryFileSystem memoryFiles;

namespace {

struct MemoryHandle {
    std::string name;
    bool writable;
};

MemoryHandle* asHandle(void* file) {
    return static_cast<MemoryHandle*>(file);
}

void* newHandle(const std::string& name, bool writable) {
    ++memoryFiles.openFiles;
    return new MemoryHandle{name, writable};
}

bool exists(const std::string& name) {
    return memoryFiles.files.count(name) != 0;
}

SettingsOpenResult memoryOpenExisting(const char* name, SettingsOpenMode mode, void** file) {
    memoryFiles.log.push_back("open " + std::to_string(static_cast<int>(mode)));
    bool writable = mode == SETTINGS_OPEN_READ_WRITE_SHARE_READ;
    if (memoryFiles.folders.count(name)) {
        return SETTINGS_NOT_OPENED;
    }
    if (!exists(name)) {
        return SETTINGS_NOT_FOUND;
    }
    if (memoryFiles.refuseMode[mode]) {
        return SETTINGS_NOT_OPENED;
    }
    if (writable && memoryFiles.readOnly.count(name)) {
        return SETTINGS_NOT_OPENED;
    }
    *file = newHandle(name, writable);
    return SETTINGS_OPENED;
}

bool memoryReadWhole(void* file, size_t limit, std::string* bytes) {
    if (memoryFiles.readRunsOutOfMemory) {
        throw std::bad_alloc();
    }
    const std::string& whole = memoryFiles.files[asHandle(file)->name];
    if (memoryFiles.failRead || whole.size() > limit) {
        return false;
    }
    *bytes = whole;
    return true;
}

bool memoryCloseFile(void* file) {
    memoryFiles.log.push_back("close " + asHandle(file)->name);
    delete asHandle(file);
    --memoryFiles.openFiles;
    return !memoryFiles.failClose;
}

SettingsTarget memoryCheckTarget(const char* name) {
    memoryFiles.log.push_back("check");
    if (memoryFiles.folders.count(name)) {
        return SETTINGS_TARGET_REFUSED;
    }
    if (!exists(name)) {
        return SETTINGS_TARGET_ABSENT;
    }
    if (memoryFiles.readOnly.count(name) || memoryFiles.targetHeld) {
        return SETTINGS_TARGET_REFUSED;
    }
    return SETTINGS_TARGET_REPLACEABLE;
}

bool memoryCreateFile(const char* name, void** file) {
    memoryFiles.log.push_back(std::string("create ") + name);
    if (memoryFiles.failCreate || memoryFiles.readOnly.count(name)) {
        return false;
    }
    memoryFiles.files[name].clear();
    *file = newHandle(name, true);
    return true;
}

bool memoryWriteWhole(void* file, const char* bytes, size_t size) {
    std::string& target = memoryFiles.files[asHandle(file)->name];
    if (memoryFiles.failWrite) {
        target.append(bytes, size / 2);
        return false;
    }
    target.append(bytes, size);
    return true;
}

bool memoryFlushFile(void*) {
    return !memoryFiles.failFlush;
}

bool renameEntry(const char* from, const char* to) {
    if (!exists(from)) {
        return false;
    }
    memoryFiles.files[to] = memoryFiles.files[from];
    memoryFiles.files.erase(from);
    return true;
}

SettingsReplaceResult memoryReplaceFile(const char* from, const char* to, const char* backup) {
    memoryFiles.log.push_back("replace");
    if (!exists(to)) {
        return SETTINGS_REPLACE_TARGET_GONE;
    }
    switch (memoryFiles.replaceFault) {
    case REPLACE_WORKS:
        renameEntry(to, backup);
        renameEntry(from, to);
        return SETTINGS_REPLACE_DONE;
    case REPLACE_FAILS_UNTOUCHED:
        return SETTINGS_REPLACE_NOT_STARTED;
    case REPLACE_FAILS_OLD_IN_BACKUP:
        renameEntry(to, backup);
        return SETTINGS_REPLACE_TARGET_GONE;
    case REPLACE_FAILS_OLD_LOST:
        memoryFiles.files.erase(to);
        return SETTINGS_REPLACE_TARGET_GONE;
    }
    return SETTINGS_REPLACE_NOT_STARTED;
}

bool memoryMoveFile(const char* from, const char* to) {
    memoryFiles.log.push_back(std::string("move ") + from);
    if (memoryFiles.unmovable.count(from)) {
        return false;
    }
    return renameEntry(from, to);
}

bool memoryRemoveFile(const char* name) {
    memoryFiles.log.push_back(std::string("remove ") + name);
    return memoryFiles.files.erase(name) != 0;
}

} // namespace

const SettingsFilePlatform settingsFileMemoryPlatform = {
    .openExisting = memoryOpenExisting,
    .readWhole = memoryReadWhole,
    .closeFile = memoryCloseFile,
    .checkTarget = memoryCheckTarget,
    .createFile = memoryCreateFile,
    .writeWhole = memoryWriteWhole,
    .flushFile = memoryFlushFile,
    .replaceFile = memoryReplaceFile,
    .moveFile = memoryMoveFile,
    .removeFile = memoryRemoveFile,
};

void resetMemoryFiles() {
    settingsFileUsePlatform(&settingsFileMemoryPlatform);
    memoryFiles = MemoryFileSystem{};
}

std::vector<std::string> strayMemoryFiles() {
    std::vector<std::string> names;
    for (const auto& file : memoryFiles.files) {
        if (file.first != SETTINGS_FILE_NAME) {
            names.push_back(file.first);
        }
    }
    return names;
}
