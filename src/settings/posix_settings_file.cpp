// Native runs only. POSIX files have no sharing modes: other processes are not kept from
// writing the file while it is held.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "settings_file.h"

namespace {

// The handle is the descriptor number itself stored in a pointer, with no memory behind it.
int asDescriptor(void* file) {
    return static_cast<int>(reinterpret_cast<intptr_t>(file));
}
// Descriptor 0 becomes a null pointer, so null cannot stand for "no file"; the settings code keeps
// a separate held flag.
void* asFile(int descriptor) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(descriptor));
}

int openRetrying(const char* name, int flags, mode_t mode) {
    int descriptor;
    do {
        descriptor = open(name, flags, mode);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

SettingsFileKind posixKindOf(const char* name) {
    struct stat status;
    if (lstat(name, &status) != 0) {
        // Just a name that does not exist counts as absent. Another failure gives OTHER, so the
        // save does not treat the file as missing.
        return errno == ENOENT ? SETTINGS_KIND_ABSENT : SETTINGS_KIND_OTHER;
    }
    if (S_ISREG(status.st_mode)) {
        return SETTINGS_KIND_REGULAR;
    }
    // lstat described the link itself, so stat follows it: a link to a folder or to nothing is
    // OTHER.
    if (S_ISLNK(status.st_mode) && stat(name, &status) == 0 && S_ISREG(status.st_mode)) {
        return SETTINGS_KIND_LINK;
    }
    return SETTINGS_KIND_OTHER;
}

// Without O_NONBLOCK, opening a pipe waits for a writer; anything but a regular file is let go.
int openRegular(const char* name, int flags) {
    int descriptor = openRetrying(name, flags | O_NONBLOCK | O_CLOEXEC, 0);
    if (descriptor < 0) {
        return -1;
    }
    struct stat status;
    // The opened descriptor is checked rather than the name, which could have come to mean another
    // file in between.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        // Set after close, which may change errno itself; posixOpenExisting must not mistake this
        // case for a missing file.
        errno = EINVAL;
        return -1;
    }
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return descriptor;
}

SettingsOpenResult posixOpenExisting(const char* name, SettingsOpenMode mode, void** file) {
    int descriptor =
        openRegular(name, mode == SETTINGS_OPEN_READ_WRITE_SHARE_READ ? O_RDWR : O_RDONLY);
    if (descriptor < 0) {
        return errno == ENOENT ? SETTINGS_NOT_FOUND : SETTINGS_NOT_OPENED;
    }
    *file = asFile(descriptor);
    return SETTINGS_OPENED;
}

bool posixReadWhole(void* file, size_t limit, std::string* bytes) {
    struct stat status;
    // Refuses a file over the limit before reading any of it.
    if (fstat(asDescriptor(file), &status) != 0 || status.st_size < 0 ||
        static_cast<unsigned long long>(status.st_size) > limit) {
        return false;
    }
    // May throw std::bad_alloc, which readFile in the settings code catches.
    bytes->reserve(static_cast<size_t>(status.st_size));
    char chunk[4096];
    for (;;) {
        ssize_t got = read(asDescriptor(file), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        // The string never passes the limit, so the subtraction cannot wrap: with limit 100 and 90
        // bytes held, 10 more are taken and 11 refused.
        if (static_cast<size_t>(got) > limit - bytes->size()) { // it grew while being read
            return false;
        }
        bytes->append(chunk, static_cast<size_t>(got));
    }
}

bool posixCloseFile(void* file) {
    // A failed close is reported, since the save counts the file as written only when this
    // succeeds too.
    return close(asDescriptor(file)) == 0;
}

SettingsTarget posixCheckTarget(const char* name) {
    struct stat status;
    if (stat(name, &status) != 0) {
        return errno == ENOENT ? SETTINGS_TARGET_ABSENT : SETTINGS_TARGET_REFUSED;
    }
    // No write bit at all is this platform's read-only file; it holds even for root, whom
    // access() would let through.
    if (!S_ISREG(status.st_mode)) {
        return SETTINGS_TARGET_REFUSED;
    }
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(name, W_OK) != 0) {
        return SETTINGS_TARGET_READ_ONLY;
    }
    return SETTINGS_TARGET_REPLACEABLE;
}

bool posixCreateNew(const char* name, void** file) {
    // O_EXCL makes the call fail when the name exists, so a leftover is not overwritten.
    int descriptor = openRetrying(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return false;
    }
    *file = asFile(descriptor);
    return true;
}

bool posixOpenToRewrite(const char* name, void** file) {
    int descriptor = openRegular(name, O_WRONLY);
    // Emptied only after openRegular has found a regular file, which O_TRUNC at opening would not
    // wait for.
    if (descriptor < 0 || ftruncate(descriptor, 0) != 0) {
        if (descriptor >= 0) {
            close(descriptor);
        }
        return false;
    }
    *file = asFile(descriptor);
    return true;
}

bool posixWriteWhole(void* file, const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t put = write(asDescriptor(file), bytes, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A write that takes nothing counts as a failure; otherwise the loop might not end.
        if (put <= 0) {
            return false;
        }
        // A write may take just a part: after 4 of 10 bytes the next one starts at the fifth with
        // 6 left.
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

bool posixFlushFile(void* file) {
    return fsync(asDescriptor(file)) == 0;
}

bool posixMoveFile(const char* from, const char* to) {
    if (rename(from, to) != 0) {
        return false;
    }
    // The new name itself reaches the disk with the directory.
    int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Syncing the directory is a best effort: the rename has already happened, so a failure here
    // does not turn the result false.
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
    return true;
}

// A rename either happens whole or not at all, so no backup is needed here.
SettingsReplaceResult posixReplaceFile(const char* from, const char* to, const char*) {
    // The new file keeps the old one's permissions, as the Win32 replace keeps attributes.
    struct stat status;
    if (stat(to, &status) == 0) {
        // The mask drops the file type bits: 0100644 becomes 0644.
        chmod(from, status.st_mode & 07777);
    }
    // A failed rename leaves the old file in place, so NOT_STARTED lets the save remove its
    // temporary file.
    return posixMoveFile(from, to) ? SETTINGS_REPLACE_DONE : SETTINGS_REPLACE_NOT_STARTED;
}

// unlink removes a link itself, never its target.
bool posixRemoveEntry(const char* name) {
    // Systems differ in the error unlink gives for a folder, EISDIR or EPERM. rmdir then removes
    // an empty one; a folder with contents stays, and the save turns to its second name.
    return unlink(name) == 0 || (errno == EISDIR && rmdir(name) == 0) ||
           (errno == EPERM && rmdir(name) == 0);
}

void posixReportNotSaved(const char* name, const char* reason) {
    std::fprintf(stderr, "TAS Quillmore: %s was not saved: %s\n", name, reason);
}

} // namespace

const SettingsFilePlatform settingsFilePosixPlatform = {
    .kindOf = posixKindOf,
    .openExisting = posixOpenExisting,
    .readWhole = posixReadWhole,
    .closeFile = posixCloseFile,
    .checkTarget = posixCheckTarget,
    .createNew = posixCreateNew,
    .openToRewrite = posixOpenToRewrite,
    .writeWhole = posixWriteWhole,
    .flushFile = posixFlushFile,
    .replaceFile = posixReplaceFile,
    .moveFile = posixMoveFile,
    .removeEntry = posixRemoveEntry,
    .reportNotSaved = posixReportNotSaved,
};
