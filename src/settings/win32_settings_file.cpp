#include <windows.h>

#include "settings_file.h"

namespace {

HANDLE asHandle(void* file) {
    return static_cast<HANDLE>(file);
}

// Only these say the file is not there; a sharing, access or lock refusal means it is.
bool isAbsence(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

SettingsOpenResult win32OpenExisting(const char* name, SettingsOpenMode mode, void** file) {
    DWORD access = GENERIC_READ;
    DWORD share = FILE_SHARE_READ;
    if (mode == SETTINGS_OPEN_READ_WRITE_SHARE_READ) {
        access |= GENERIC_WRITE;
    }
    if (mode == SETTINGS_OPEN_READ_SHARE_READ_WRITE) {
        share |= FILE_SHARE_WRITE;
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

bool win32CreateFile(const char* name, void** file) {
    HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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

bool win32RemoveFile(const char* name) {
    return DeleteFileA(name) != 0;
}

} // namespace

const SettingsFilePlatform settingsFileWin32Platform = {
    .openExisting = win32OpenExisting,
    .readWhole = win32ReadWhole,
    .closeFile = win32CloseFile,
    .checkTarget = win32CheckTarget,
    .createFile = win32CreateFile,
    .writeWhole = win32WriteWhole,
    .flushFile = win32FlushFile,
    .replaceFile = win32ReplaceFile,
    .moveFile = win32MoveFile,
    .removeFile = win32RemoveFile,
};
