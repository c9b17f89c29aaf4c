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

const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The names handed down are UTF-8; every path goes to the system in UTF-16, so a folder named in
// any script is reached (the ANSI calls turn what the code page lacks into "?").
const int NAME_CHARS = MAX_PATH;
const DWORD PATH_CHARS = 4096;

struct WideName {
    wchar_t text[NAME_CHARS];
};

bool widen(const char* name, WideName* out) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, out->text, NAME_CHARS) > 0;
}

struct WidePath {
    wchar_t text[PATH_CHARS];
};

// The full path of `name`; `filePart` where its last part begins.
bool fullPath(const wchar_t* name, WidePath* out, const wchar_t** filePart) {
    wchar_t* part = nullptr;
    DWORD size = GetFullPathNameW(name, PATH_CHARS, out->text, &part);
    if (size == 0 || size >= PATH_CHARS || part == nullptr) {
        return false;
    }
    if (filePart != nullptr) {
        *filePart = part;
    }
    return true;
}

bool finalPath(HANDLE handle, WidePath* out) {
    DWORD size = GetFinalPathNameByHandleW(handle, out->text, PATH_CHARS, FILE_NAME_NORMALIZED);
    return size != 0 && size < PATH_CHARS;
}

// Whether `handle` is the entry `name` itself, in the folder its path names, rather than a file
// elsewhere that a link leads to. Windows opens a link as itself when asked to
// (FILE_FLAG_OPEN_REPARSE_POINT); Wine shows a Unix link as a plain file and always opens its
// target. The folder's own final path is the measure, so a folder reached through a link or a
// substituted drive still holds its own entries. `known` false when the paths could not be had.
bool isOwnEntry(HANDLE handle, const wchar_t* name, bool* known) {
    *known = false;
    WidePath asked;
    const wchar_t* filePart;
    WidePath entry;
    if (!fullPath(name, &asked, &filePart) || !finalPath(handle, &entry)) {
        return false;
    }
    WidePath folderName;
    size_t folderChars = static_cast<size_t>(filePart - asked.text);
    lstrcpynW(folderName.text, asked.text, static_cast<int>(folderChars + 1));
    HANDLE folder = CreateFileW(folderName.text, FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return false;
    }
    WidePath expected;
    bool folderKnown = finalPath(folder, &expected);
    CloseHandle(folder);
    if (!folderKnown) {
        return false;
    }
    size_t length = static_cast<size_t>(lstrlenW(expected.text));
    if (length == 0 || expected.text[length - 1] != L'\\') {
        expected.text[length++] = L'\\';
    }
    if (length + static_cast<size_t>(lstrlenW(filePart)) >= PATH_CHARS) {
        return false;
    }
    lstrcpyW(expected.text + length, filePart);
    *known = true;
    return CompareStringOrdinal(expected.text, -1, entry.text, -1, TRUE) == CSTR_EQUAL;
}

// A pipe or a device is refused by GetFileAttributesW here (Wine gives ERROR_INVALID_PARAMETER)
// or is no disk file once opened without read or write access, which never waits.
SettingsFileKind kindOfWide(const wchar_t* name) {
    DWORD attributes = GetFileAttributesW(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return isAbsence(GetLastError()) ? SETTINGS_KIND_ABSENT : SETTINGS_KIND_OTHER;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
        return SETTINGS_KIND_OTHER;
    }
    HANDLE handle =
        CreateFileW(name, FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A Windows link whose target is gone.
        return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? SETTINGS_KIND_OTHER
                                                           : SETTINGS_KIND_REGULAR;
    }
    BY_HANDLE_FILE_INFORMATION information;
    bool disk = GetFileType(handle) == FILE_TYPE_DISK &&
                GetFileInformationByHandle(handle, &information) &&
                !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    bool known = false;
    bool own = disk && isOwnEntry(handle, name, &known);
    CloseHandle(handle);
    if (!disk) {
        return SETTINGS_KIND_OTHER;
    }
    // A path that does not end where it was asked for is taken as a link (a short name too:
    // that is then rewritten in place, which is as safe).
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || (known && !own)) {
        return SETTINGS_KIND_LINK;
    }
    return SETTINGS_KIND_REGULAR;
}

SettingsFileKind win32KindOf(const char* name) {
    WideName wide;
    return widen(name, &wide) ? kindOfWide(wide.text) : SETTINGS_KIND_OTHER;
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
    WideName wide;
    if (!widen(name, &wide)) {
        return SETTINGS_NOT_OPENED;
    }
    SettingsFileKind kind = kindOfWide(wide.text);
    if (kind == SETTINGS_KIND_ABSENT) {
        return SETTINGS_NOT_FOUND;
    }
    if (kind == SETTINGS_KIND_OTHER) {
        return SETTINGS_NOT_OPENED; // a pipe would hold the open until a writer came
    }
    HANDLE handle = CreateFileW(wide.text, access, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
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
    WideName wide;
    if (!widen(name, &wide)) {
        return SETTINGS_TARGET_REFUSED;
    }
    DWORD attributes = GetFileAttributesW(wide.text);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? SETTINGS_TARGET_ABSENT
                                                      : SETTINGS_TARGET_REFUSED;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return SETTINGS_TARGET_REFUSED;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        return SETTINGS_TARGET_READ_ONLY;
    }
    // Writing it, as an in-place rewrite would, is refused while another process holds the file
    // without write sharing; deleting it, as the replace does, while one holds it without
    // delete sharing.
    HANDLE handle = CreateFileW(wide.text, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? SETTINGS_TARGET_ABSENT
                                                      : SETTINGS_TARGET_REFUSED;
    }
    CloseHandle(handle);
    return SETTINGS_TARGET_REPLACEABLE;
}

bool win32CreateNew(const char* name, void** file) {
    WideName wide;
    if (!widen(name, &wide)) {
        return false;
    }
    HANDLE handle = CreateFileW(wide.text, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    *file = handle;
    return true;
}

bool win32OpenToRewrite(const char* name, void** file) {
    WideName wide;
    if (!widen(name, &wide) || kindOfWide(wide.text) == SETTINGS_KIND_OTHER) {
        return false;
    }
    HANDLE handle = CreateFileW(wide.text, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    WideName wideFrom, wideTo;
    return widen(from, &wideFrom) && widen(to, &wideTo) &&
           MoveFileExW(wideFrom.text, wideTo.text,
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool fullPathOf(const char* name, WidePath* out) {
    WideName wide;
    return widen(name, &wide) && fullPath(wide.text, out, nullptr);
}

SettingsReplaceResult win32ReplaceFile(const char* from, const char* to, const char* backup) {
    // Full paths: Wine's ReplaceFileW refuses a bare file name.
    WidePath fromPath, toPath, backupPath;
    if (!fullPathOf(from, &fromPath) || !fullPathOf(to, &toPath) ||
        !fullPathOf(backup, &backupPath)) {
        return SETTINGS_REPLACE_NOT_STARTED;
    }
    if (ReplaceFileW(toPath.text, fromPath.text, backupPath.text, REPLACEFILE_IGNORE_MERGE_ERRORS,
                     nullptr, nullptr)) {
        return SETTINGS_REPLACE_DONE;
    }
    // ERROR_UNABLE_TO_MOVE_REPLACEMENT (without a backup name) and _2 are the documented
    // failures that have taken the old file away already; the file system has the last word.
    if (GetFileAttributesW(toPath.text) == INVALID_FILE_ATTRIBUTES && isAbsence(GetLastError())) {
        return SETTINGS_REPLACE_TARGET_GONE;
    }
    return SETTINGS_REPLACE_NOT_STARTED;
}

bool setAttributes(HANDLE handle, const FILE_BASIC_INFO& basic, DWORD attributes) {
    FILE_BASIC_INFO changed = basic;
    changed.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(handle, FileBasicInfo, &changed, sizeof changed) != 0;
}

// The name is opened as itself (a Windows link not followed) and removed through that handle,
// and only when the handle is the entry in its own folder: Wine opens a Unix link as its target,
// and a delete by name or through such a handle would remove the target. What cannot be
// removed that way (such a link, a full folder, a pipe under Wine, which takes no removal at
// all) stays, for the save to pass by.
bool win32RemoveEntry(const char* name) {
    WideName wide;
    if (!widen(name, &wide)) {
        return false;
    }
    HANDLE handle = CreateFileW(wide.text, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                SHARE_ALL, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool removed = false;
    FILE_BASIC_INFO basic;
    // A read-only file refuses removal until the attribute is gone.
    const bool readOnly =
        GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    bool known;
    if (isOwnEntry(handle, wide.text, &known) &&
        (!readOnly ||
         setAttributes(handle, basic, basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY))) {
        FILE_DISPOSITION_INFO disposition = {TRUE};
        removed = SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                             sizeof disposition) != 0;
        if (!removed && readOnly) {
            setAttributes(handle, basic, basic.FileAttributes);
        }
    }
    CloseHandle(handle);
    return removed;
}

// One line on the debug output (DebugView on Windows; under Wine 8 the "seh" channel shows it),
// with the file's full path.
void win32ReportNotSaved(const char* name, const char* reason) {
    static const wchar_t lead[] = L"TAS Quillmore: ";
    static const wchar_t middle[] = L" was not saved: ";
    WidePath path;
    if (!fullPathOf(name, &path)) {
        WideName wide;
        lstrcpynW(path.text, widen(name, &wide) ? wide.text : L"?", PATH_CHARS);
    }
    WidePath wideReason;
    if (MultiByteToWideChar(CP_UTF8, 0, reason, -1, wideReason.text, PATH_CHARS) == 0) {
        lstrcpyW(wideReason.text, L"?");
    }
    static wchar_t line[PATH_CHARS * 2 + 64];
    lstrcpyW(line, lead);
    lstrcatW(line, path.text);
    lstrcatW(line, middle);
    lstrcatW(line, wideReason.text);
    lstrcatW(line, L"\n");
    OutputDebugStringW(line);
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
    .reportNotSaved = win32ReportNotSaved,
};
