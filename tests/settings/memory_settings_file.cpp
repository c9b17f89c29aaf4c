/*
 * Plays a file system in the global memoryFiles, which tests fill, set to fail and inspect
 * directly. The platform functions resolve a name through its link, look at the switches, and ask
 * changeAllowed before they change a file, which is where a simulated death strikes. Handles carry
 * the resolved name, and their text is looked up in the map at each read or write. Tests start
 * with resetMemoryFiles, and restartMemoryProcess carries the surviving entries over to a new run.
 */
#include "memory_settings_file.h"

#include <new>

#include "settings.h"

MemoryFileSystem memoryFiles;

namespace {

struct MemoryHandle {
    std::string name; // the file itself, a link already followed
    bool writable;
};

MemoryHandle* asHandle(void* file) {
    return static_cast<MemoryHandle*>(file);
}

// The handle belongs to the caller until memoryCloseFile deletes it and takes the count down
// again, so a count above zero shows a file left open.
void* newHandle(const std::string& name, bool writable) {
    ++memoryFiles.openFiles;
    return new MemoryHandle{name, writable};
}

// Counts files only: a link, folder or pipe of that name does not make it exist.
bool exists(const std::string& name) {
    return memoryFiles.files.count(name) != 0;
}

// True for an entry of any kind, hidden ones included, so creating can fail on a name that
// memoryKindOf calls absent.
bool taken(const std::string& name) {
    return exists(name) || memoryFiles.links.count(name) || memoryFiles.folders.count(name) ||
           memoryFiles.pipes.count(name) || memoryFiles.hidden.count(name);
}

// The file a name stands for, through a link.
std::string followed(const std::string& name) {
    // Follows one step only, and returns a name that is no link unchanged, whether or not it
    // exists.
    auto link = memoryFiles.links.find(name);
    return link == memoryFiles.links.end() ? name : link->second;
}

// False once the process has died, or when it dies now, before this change.
bool changeAllowed() {
    if (memoryFiles.died) {
        return false;
    }
    // With 2 left, two changes pass and the third finds 0 and dies. A negative count is never
    // taken down, so it allows changes without end.
    if (memoryFiles.operationsLeft == 0) {
        memoryFiles.died = true;
        return false;
    }
    if (memoryFiles.operationsLeft > 0) {
        --memoryFiles.operationsLeft;
    }
    ++memoryFiles.operations;
    return true;
}

SettingsFileKind memoryKindOf(const char* name) {
    if (memoryFiles.folders.count(name) || memoryFiles.pipes.count(name)) {
        return SETTINGS_KIND_OTHER;
    }
    auto link = memoryFiles.links.find(name);
    if (link != memoryFiles.links.end()) {
        // A link whose file is missing counts as OTHER, not as absent.
        return exists(link->second) ? SETTINGS_KIND_LINK : SETTINGS_KIND_OTHER;
    }
    return exists(name) ? SETTINGS_KIND_REGULAR : SETTINGS_KIND_ABSENT;
}

SettingsOpenResult memoryOpenExisting(const char* name, SettingsOpenMode mode, void** file) {
    memoryFiles.log.push_back("open " + std::to_string(static_cast<int>(mode)));
    bool writable = mode == SETTINGS_OPEN_READ_WRITE_SHARE_READ;
    if (memoryFiles.pipes.count(name)) {
        // Lets a test see that a pipe was opened at all, which on a real system could hang.
        memoryFiles.openedPipe = true;
        return SETTINGS_NOT_OPENED;
    }
    if (memoryFiles.folders.count(name)) {
        return SETTINGS_NOT_OPENED;
    }
    std::string target = followed(name);
    // Comes before the refusing switches, so a missing file is reported as not found even in a
    // refused mode.
    if (!exists(target)) {
        return SETTINGS_NOT_FOUND;
    }
    if (memoryFiles.refuseMode[mode]) {
        return SETTINGS_NOT_OPENED;
    }
    if (writable && memoryFiles.readOnly.count(target)) {
        return SETTINGS_NOT_OPENED;
    }
    *file = newHandle(target, writable);
    return SETTINGS_OPENED;
}

bool memoryReadWhole(void* file, size_t limit, std::string* bytes) {
    if (memoryFiles.readRunsOutOfMemory) {
        throw std::bad_alloc();
    }
    const std::string& whole = memoryFiles.files[asHandle(file)->name];
    // A file of exactly the limit is still read; one byte more fails and leaves the caller's
    // string alone.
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
    // The handle is gone even when failure is reported, so it must not be closed a second time.
    return !memoryFiles.failClose;
}

SettingsTarget memoryCheckTarget(const char* name) {
    memoryFiles.log.push_back("check");
    if (memoryKindOf(name) == SETTINGS_KIND_OTHER) {
        return SETTINGS_TARGET_REFUSED;
    }
    std::string target = followed(name);
    if (!exists(target)) {
        return SETTINGS_TARGET_ABSENT;
    }
    // Read-only is reported ahead of a held target when both apply.
    if (memoryFiles.readOnly.count(target)) {
        return SETTINGS_TARGET_READ_ONLY;
    }
    if (memoryFiles.targetHeld) {
        return SETTINGS_TARGET_REFUSED;
    }
    return SETTINGS_TARGET_REPLACEABLE;
}

bool memoryCreateNew(const char* name, void** file) {
    memoryFiles.log.push_back(std::string("create ") + name);
    // changeAllowed stands last because it uses up an operation: a create refused for another
    // reason costs nothing and cannot trigger the death.
    if (memoryFiles.failCreate || taken(name) || !changeAllowed()) {
        return false;
    }
    memoryFiles.files[name].clear();
    *file = newHandle(name, true);
    return true;
}

bool memoryOpenToRewriteName(const char* name, void** file) {
    memoryFiles.log.push_back(std::string("rewrite ") + name);
    std::string target = followed(name);
    if (memoryKindOf(name) == SETTINGS_KIND_OTHER || !exists(target) ||
        memoryFiles.readOnly.count(target) || memoryFiles.targetHeld || !changeAllowed()) {
        return false;
    }
    // Emptying is an operation of its own, so a death at the following write leaves the file
    // empty, or with half the new text if tornWrite is set. A link stays and its target is
    // emptied.
    memoryFiles.files[target].clear();
    *file = newHandle(target, true);
    return true;
}

bool memoryWriteWhole(void* file, const char* bytes, size_t size) {
    std::string& target = memoryFiles.files[asHandle(file)->name];
    // Taken before changeAllowed sets died: only the write that meets the death may land half, and
    // later ones leave the file alone. Of 7 bytes, 3 would land.
    bool wasAlive = !memoryFiles.died;
    if (!changeAllowed()) {
        if (wasAlive && memoryFiles.tornWrite) {
            target.append(bytes, size / 2);
        }
        return false;
    }
    if (memoryFiles.failWrite) {
        target.append(bytes, size / 2);
        return false;
    }
    target.append(bytes, size);
    return true;
}

bool memoryFlushFile(void*) {
    return changeAllowed() && !memoryFiles.failFlush;
}

// The name moved to loses its own read-only mark and takes over that of the file moved there.
void moveAttributes(const std::string& from, const std::string& to) {
    memoryFiles.readOnly.erase(to);
    if (memoryFiles.readOnly.erase(from)) {
        memoryFiles.readOnly.insert(to);
    }
}

// A rename moves a link itself, not what it points at, and replaces a file in the way.
bool renameEntry(const std::string& from, const std::string& to) {
    if (!changeAllowed()) {
        return false;
    }
    auto link = memoryFiles.links.find(from);
    if (link != memoryFiles.links.end()) {
        memoryFiles.files.erase(to);
        memoryFiles.links[to] = link->second;
        memoryFiles.links.erase(from);
        return true;
    }
    if (!exists(from)) {
        return false;
    }
    memoryFiles.links.erase(to);
    memoryFiles.files[to] = memoryFiles.files[from];
    memoryFiles.files.erase(from);
    moveAttributes(from, to);
    return true;
}

SettingsReplaceResult memoryReplaceFile(const char* from, const char* to, const char* backup) {
    memoryFiles.log.push_back("replace");
    if (!exists(to)) {
        return SETTINGS_REPLACE_TARGET_GONE;
    }
    switch (memoryFiles.replaceFault) {
    case REPLACE_WORKS:
        // With one operation left, this rename succeeds and the next dies: the old text is under
        // the backup name and nothing under the target. With none left, both files stay as they
        // were.
        if (!renameEntry(to, backup)) {
            return SETTINGS_REPLACE_NOT_STARTED;
        }
        // Two renames, as Wine does it; the process can die between them.
        if (!renameEntry(from, to)) {
            return SETTINGS_REPLACE_TARGET_GONE;
        }
        // The rename gave the target the new file's mark. It is dropped, and the old file's mark,
        // which went along to the backup, is copied back.
        memoryFiles.readOnly.erase(to);
        if (memoryFiles.readOnly.count(backup)) {
            memoryFiles.readOnly.insert(to); // the replaced file's attributes are kept
        }
        return SETTINGS_REPLACE_DONE;
    case REPLACE_FAILS_UNTOUCHED:
        return SETTINGS_REPLACE_NOT_STARTED;
    case REPLACE_FAILS_OLD_IN_BACKUP:
        renameEntry(to, backup);
        return SETTINGS_REPLACE_TARGET_GONE;
    case REPLACE_FAILS_OLD_LOST:
        if (changeAllowed()) {
            memoryFiles.files.erase(to);
        }
        return SETTINGS_REPLACE_TARGET_GONE;
    }
    // Reached only by a value outside the enum, since the cases above all return.
    return SETTINGS_REPLACE_NOT_STARTED;
}

bool memoryMoveFile(const char* from, const char* to) {
    memoryFiles.log.push_back(std::string("move ") + from);
    // Refused before renameEntry, so it uses up no operation.
    if (memoryFiles.unmovable.count(from)) {
        return false;
    }
    return renameEntry(from, to);
}

bool memoryRemoveEntry(const char* name) {
    memoryFiles.log.push_back(std::string("remove ") + name);
    if (!taken(name) || memoryFiles.stuck.count(name) || memoryFiles.hidden.count(name) ||
        !changeAllowed()) {
        return false;
    }
    // The name may be of any kind, and erasing a missing key does nothing. For a link only the
    // link goes; its target stays.
    memoryFiles.files.erase(name);
    memoryFiles.links.erase(name);
    memoryFiles.folders.erase(name);
    memoryFiles.pipes.erase(name);
    memoryFiles.readOnly.erase(name);
    return true;
}

void memoryReportNotSaved(const char* name, const char* reason) {
    memoryFiles.notSaved.push_back(std::string(name) + ": " + reason);
}

} // namespace

const SettingsFilePlatform settingsFileMemoryPlatform = {
    .kindOf = memoryKindOf,
    .openExisting = memoryOpenExisting,
    .readWhole = memoryReadWhole,
    .closeFile = memoryCloseFile,
    .checkTarget = memoryCheckTarget,
    .createNew = memoryCreateNew,
    .openToRewrite = memoryOpenToRewriteName,
    .writeWhole = memoryWriteWhole,
    .flushFile = memoryFlushFile,
    .replaceFile = memoryReplaceFile,
    .moveFile = memoryMoveFile,
    .removeEntry = memoryRemoveEntry,
    .reportNotSaved = memoryReportNotSaved,
};

void resetMemoryFiles() {
    // Installed before the state is emptied, so that whatever letting go of an old file logs or
    // counts is wiped as well.
    settingsFileUsePlatform(&settingsFileMemoryPlatform);
    memoryFiles = MemoryFileSystem{};
    // Value-initialising leaves 0 here, which would mean dying at the first change; the other
    // switches are rightly off at zero, and the replace fault becomes REPLACE_WORKS.
    memoryFiles.operationsLeft = -1;
}

void restartMemoryProcess() {
    // Copied first because the assignment below empties everything. The log, the counters and the
    // unmovable names are not brought back.
    MemoryFileSystem kept = memoryFiles;
    settingsFileUsePlatform(&settingsFileMemoryPlatform);
    memoryFiles = MemoryFileSystem{};
    memoryFiles.operationsLeft = -1;
    memoryFiles.files = kept.files;
    memoryFiles.links = kept.links;
    memoryFiles.folders = kept.folders;
    memoryFiles.pipes = kept.pipes;
    memoryFiles.readOnly = kept.readOnly;
    memoryFiles.stuck = kept.stuck;
    memoryFiles.hidden = kept.hidden;
}

// Looks at files alone, so leftover links and folders are not listed; the names come out sorted,
// as the map keeps them.
std::vector<std::string> strayMemoryFiles() {
    std::vector<std::string> names;
    for (const auto& file : memoryFiles.files) {
        if (file.first != SETTINGS_FILE_NAME) {
            names.push_back(file.first);
        }
    }
    return names;
}
