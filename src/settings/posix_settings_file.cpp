// Native runs only. POSIX files have no sharing modes: other processes are not kept from
// writing the file while it is held.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "settings_file.h"

namespace {

int asDescriptor(void* file) { return int(reinterpret_cast<intptr_t>(file)); }
void* asFile(int descriptor) { return reinterpret_cast<void*>(intptr_t(descriptor)); }

bool posixOpenExisting(const char* name, SettingsOpenMode mode, void** file) {
    int flags = (mode == SETTINGS_OPEN_READ_WRITE_SHARE_READ ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    int descriptor;
    do descriptor = open(name, flags);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return false;
    *file = asFile(descriptor);
    return true;
}

bool posixReadWhole(void* file, std::string* bytes) {
    char chunk[4096];
    for (;;) {
        ssize_t got = read(asDescriptor(file), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        bytes->append(chunk, size_t(got));
    }
}

bool posixCloseFile(void* file) { return close(asDescriptor(file)) == 0; }

SettingsTarget posixCheckTarget(const char* name) {
    struct stat status;
    if (stat(name, &status) != 0)
        return errno == ENOENT ? SETTINGS_TARGET_ABSENT : SETTINGS_TARGET_REFUSED;
    // No write bit at all is this platform's read-only file; it holds even for root, whom
    // access() would let through.
    if (!S_ISREG(status.st_mode) || (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return SETTINGS_TARGET_REFUSED;
    if (access(name, W_OK) != 0) return SETTINGS_TARGET_REFUSED;
    return SETTINGS_TARGET_REPLACEABLE;
}

bool posixCreateFile(const char* name, void** file) {
    int descriptor;
    do descriptor = open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return false;
    *file = asFile(descriptor);
    return true;
}

bool posixWriteWhole(void* file, const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t put = write(asDescriptor(file), bytes, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        size -= size_t(put);
    }
    return true;
}

bool posixFlushFile(void* file) { return fsync(asDescriptor(file)) == 0; }

bool posixMoveFile(const char* from, const char* to) {
    if (rename(from, to) != 0) return false;
    // The new name itself reaches the disk with the directory.
    int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
    return true;
}

bool posixReplaceFile(const char* from, const char* to) {
    // The new file keeps the old one's permissions, as the Win32 replace keeps attributes.
    struct stat status;
    if (stat(to, &status) == 0) chmod(from, status.st_mode & 07777);
    return posixMoveFile(from, to);
}

bool posixRemoveFile(const char* name) { return unlink(name) == 0; }

uint32_t posixProcessId() { return uint32_t(getpid()); }

} // namespace

const SettingsFileOps platformSettingsFileOps = {
    posixOpenExisting, posixReadWhole,  posixCloseFile,   posixCheckTarget,
    posixCreateFile,   posixWriteWhole, posixFlushFile,   posixReplaceFile,
    posixMoveFile,     posixRemoveFile, posixProcessId,
};
