#include <windows.h>

#include <cstring>

#include "settings_file.h"

namespace {

HANDLE asHandle(void* file) {
    return static_cast<HANDLE>(file);
}

// Only these say the file is not there; a sharing, access or lock refusal means it is.
bool isAbsence(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A path as GetFinalPathNameByHandleA gives it, in the form GetFullPathNameA gives.
const char* withoutLongPrefix(char* path) {
    if (std::strncmp(path, "\\\\?\\UNC\\", 8) == 0) {
        path[6] = '\\';
        return path + 6;
    }
    return std::strncmp(path, "\\\\?\\", 4) == 0 ? path + 4 : path;
}

// Windows marks a link with its reparse point. Wine shows a Unix link as a plain file, but the
// final path of the opened file is the target's on both, so a path that does not end where it
// was asked for is taken as a link (a substituted drive or a short name too: those are then
// rewritten in place, which is as safe).
bool opensElsewhere(const char* name) {
    HANDLE handle =
        CreateFileA(name, FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    char asked[MAX_PATH];
    char final[MAX_PATH + 8];
    DWORD askedSize = GetFullPathNameA(name, MAX_PATH, asked, nullptr);
    DWORD finalSize = GetFinalPathNameByHandleA(handle, final, sizeof final, FILE_NAME_NORMALIZED);
    CloseHandle(handle);
    return askedSize != 0 && askedSize < MAX_PATH && finalSize != 0 && finalSize < sizeof final &&
           lstrcmpiA(withoutLongPrefix(final), asked) != 0;
}

// A pipe or a device is refused by GetFileAttributesA here (Wine gives ERROR_INVALID_PARAMETER)
// or is no disk file once opened without any access, which never waits.
SettingsFileKind win32KindOf(const char* name) {
    DWORD attributes = GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return isAbsence(GetLastError()) ? SETTINGS_KIND_ABSENT : SETTINGS_KIND_OTHER;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
        return SETTINGS_KIND_OTHER;
    }
    HANDLE handle = CreateFileA(name, 0, SHARE_ALL, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION information;
        bool disk = GetFileType(handle) == FILE_TYPE_DISK &&
                    GetFileInformationByHandle(handle, &information) &&
                    !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        CloseHandle(handle);
        if (!disk) {
            return SETTINGS_KIND_OTHER;
        }
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || opensElsewhere(name)) {
        return SETTINGS_KIND_LINK;
    }
    return SETTINGS_KIND_REGULAR;
}

SettingsOpenResult win32OpenExisting(const char* name, SettingsOpenMode mode, void** file) {
    DWORD access = GENERIC_READ;
    DWORD share = FILE_SHARE_READ;
    if (mode == SETTINGS_OPEN_READ_WRITE_SHARE_READ) {
        access |= GENERIC_WRITE;
    }
    if (mode == SETTINGS_OPEN_READ_SHARE_ALL) {
        share = SHARE_ALL;
    }
    SettingsFileKind kind = win32KindOf(name);
    if (kind == SETTINGS_KIND_ABSENT) {
        return SETTINGS_NOT_FOUND;
    }
    if (kind == SETTINGS_KIND_OTHER) {
        return SETTINGS_NOT_OPENED; // a pipe would hold the open until a writer came
    }
    HANDLE handle =
        CreateFileA(name, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return isAbsence(GetLastError()) ? SETTINGS_NOT_FOUND : SETTINGS_NOT_OPENED;
    }
    *file = handle;
    return SETTINGS_OPENED;
}

bool win32ReadWhole(void* file, size_t limit, std::string* bytes) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(asHandle(file), &size) || size.QuadPart < 0 ||
        static_cast<unsigned long long>(size.QuadPart) > limit) {
        return false;
    }
    bytes->reserve(static_cast<size_t>(size.QuadPart));
    char chunk[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(asHandle(file), chunk, sizeof chunk, &got, nullptr)) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (got > limit - bytes->size()) { // it grew while being read
            return false;
        }
        bytes->append(chunk, got);
    }
}

bool win32CloseFile(void* file) {
    return CloseHandle(asHandle(file)) != 0;
}

SettingsTarget win32CheckTarget(const char* name) {
    DWORD attributes = GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? SETTINGS_TARGET_ABSENT
                                                      : SETTINGS_TARGET_REFUSED;
    }
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) {
        return SETTINGS_TARGET_REFUSED;
    }
    // Writing it, as an in-place rewrite would, is refused while another process holds the file
    // without write sharing; deleting it, as the replace does, while one holds it without
    // delete sharing.
    HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? SETTINGS_TARGET_ABSENT
                                                      : SETTINGS_TARGET_REFUSED;
    }
    CloseHandle(handle);
    return SETTINGS_TARGET_REPLACEABLE;
}

bool win32CreateNew(const char* name, void** file) {
    HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    *file = handle;
    return true;
}

bool win32OpenToRewrite(const char* name, void** file) {
    if (win32KindOf(name) == SETTINGS_KIND_OTHER) {
        return false;
    }
    HANDLE handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    *file = handle;
    return true;
}

bool win32WriteWhole(void* file, const char* bytes, size_t size) {
    while (size > 0) {
        DWORD put = 0;
        DWORD ask = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
        if (!WriteFile(asHandle(file), bytes, ask, &put, nullptr) || put == 0) {
            return false;
        }
        bytes += put;
        size -= put;
    }
    return true;
}

bool win32FlushFile(void* file) {
    return FlushFileBuffers(asHandle(file)) != 0;
}

bool win32MoveFile(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool fullPath(const char* name, char* out) {
    DWORD size = GetFullPathNameA(name, MAX_PATH, out, nullptr);
    return size != 0 && size < MAX_PATH;
}

SettingsReplaceResult win32ReplaceFile(const char* from, const char* to, const char* backup) {
    // Full paths: Wine's ReplaceFileA refuses a bare file name.
    char fromPath[MAX_PATH], toPath[MAX_PATH], backupPath[MAX_PATH];
    if (!fullPath(from, fromPath) || !fullPath(to, toPath) || !fullPath(backup, backupPath)) {
        return SETTINGS_REPLACE_NOT_STARTED;
    }
    if (ReplaceFileA(toPath, fromPath, backupPath, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                     nullptr)) {
        return SETTINGS_REPLACE_DONE;
    }
    // ERROR_UNABLE_TO_MOVE_REPLACEMENT (without a backup name) and _2 are the documented
    // failures that have taken the old file away already; the file system has the last word.
    if (GetFileAttributesA(toPath) == INVALID_FILE_ATTRIBUTES && isAbsence(GetLastError())) {
        return SETTINGS_REPLACE_TARGET_GONE;
    }
    return SETTINGS_REPLACE_NOT_STARTED;
}

bool win32RemoveEntry(const char* name) {
    DWORD attributes = GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A pipe or a device in the way: a plain delete, which opens nothing.
        return GetLastError() == ERROR_INVALID_PARAMETER && DeleteFileA(name) != 0;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        SetFileAttributesA(name, attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(name) != 0
                                                           : DeleteFileA(name) != 0;
    if (!removed && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetFileAttributesA(name, attributes);
    }
    return removed;
}

} // namespace

const SettingsFilePlatform settingsFileWin32Platform = {
    .kindOf = win32KindOf,
    .openExisting = win32OpenExisting,
    .readWhole = win32ReadWhole,
    .closeFile = win32CloseFile,
    .checkTarget = win32CheckTarget,
    .createNew = win32CreateNew,
    .openToRewrite = win32OpenToRewrite,
    .writeWhole = win32WriteWhole,
    .flushFile = win32FlushFile,
    .replaceFile = win32ReplaceFile,
    .moveFile = win32MoveFile,
    .removeEntry = win32RemoveEntry,
};
