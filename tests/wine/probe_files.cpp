// Global atoms and files held open the way another program would.
#include "wine_probe.h"

#include <cstdio>
#include <cstring>
#include <string>

bool atomPresent(const char* name) {
    return GlobalFindAtomA(name) != 0;
}

// Prints one line per name and then the total. The result is 0 only when none of the names is
// present, and a name given twice counts twice.
int findAtoms(int count, char** names) {
    int present = 0;
    for (int i = 0; i < count; ++i) {
        bool there = atomPresent(names[i]);
        if (there) {
            ++present;
        }
        std::printf("%s=%s\n", names[i], there ? "present" : "absent");
    }
    std::printf("present=%d\n", present);
    return present == 0 ? 0 : 1;
}

int holdFile(const char* path, const char* shareOption, const char* release, DWORD maxMs) {
    DWORD share = 0;
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    std::string shareText = shareOption;
    const std::string withDelete = "+del";
    // The comparison is strict, so a bare "+del" is not split and ends in the return of 2 below.
    // "read+del" has 8 characters against 4, passes, and is cut back to "read".
    if (shareText.size() > withDelete.size() &&
        shareText.compare(shareText.size() - withDelete.size(), withDelete.size(), withDelete) ==
            0) {
        access |= DELETE;
        shareText.resize(shareText.size() - withDelete.size());
    }
    const char* shareName = shareText.c_str();
    if (std::strcmp(shareName, "read") == 0) {
        share = FILE_SHARE_READ;
    } else if (std::strcmp(shareName, "readwrite") == 0) {
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    } else if (std::strcmp(shareName, "none") != 0) {
        return 2;
    }
    HANDLE file =
        CreateFileA(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("failed=%lu\n", GetLastError());
        std::fflush(stdout);
        return 1;
    }
    std::printf("held\n");
    // Flushed at once, because a reader on a pipe must see "held" while this process is still
    // waiting.
    std::fflush(stdout);
    DWORD start = GetTickCount();
    // The wait ends when the release path exists or maxMs has passed. The unsigned subtraction
    // stays right when the tick count wraps to zero.
    while (GetFileAttributesA(release) == INVALID_FILE_ATTRIBUTES &&
           GetTickCount() - start < maxMs) {
        Sleep(20);
    }
    CloseHandle(file);
    std::printf("released\n");
    return 0;
}
