/*
 * Carries out the IPC client's system calls on Windows, one wrapper per slot of the table at the
 * end, which WinMain hands to ipcUsePlatform. The wrappers keep no state and judge no result:
 * failures go back as the values Windows returns, and the client decides what they mean.
 */
#include <windows.h>

#include "ipc_platform.h"

// The client hands its own copies of these numbers straight to Windows, so a mismatch has to stop
// the build.
static_assert(IPC_PAGE_READWRITE == PAGE_READWRITE, "PAGE_READWRITE");
static_assert(IPC_FILE_MAP_WRITE == FILE_MAP_WRITE, "FILE_MAP_WRITE");
static_assert(IPC_ERROR_ALREADY_EXISTS == ERROR_ALREADY_EXISTS, "ERROR_ALREADY_EXISTS");
static_assert(sizeof(ATOM) == sizeof(uint16_t), "a global atom is 16 bits");

namespace {

void* win32FindWindow(const char* className) {
    return FindWindowExA(nullptr, nullptr, className, nullptr);
}

uint32_t win32RegisterMessage(const char* name) {
    return RegisterWindowMessageA(name);
}

uint32_t win32CurrentProcessId() {
    return GetCurrentProcessId();
}

int win32FormatName(char* buffer, const char* format, uint32_t processId, uint32_t openCount) {
    // wsprintfA is given no buffer size. The client's longest name is 13 + 8 + 1 + 8 characters
    // and the terminator, 31 bytes in a buffer of 64.
    return wsprintfA(buffer, format, static_cast<unsigned>(processId),
                     static_cast<unsigned>(openCount));
}

uint16_t win32AddAtom(const char* name) {
    return GlobalAddAtomA(name);
}

void win32DeleteAtom(uint16_t atom) {
    GlobalDeleteAtom(atom);
}

void* win32CreateMapping(uint32_t protect, uint32_t sizeHigh, uint32_t sizeLow, const char* name,
                         uint32_t* lastError) {
    // A name already in use still yields a valid handle; only the error code tells, and ipcOpen
    // then gives up instead of sharing the block.
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, protect, sizeHigh, sizeLow, name);
    *lastError = GetLastError();
    return mapping;
}

void* win32MapView(void* mapping, uint32_t access, uint32_t offsetHigh, uint32_t offsetLow,
                   size_t length) {
    return MapViewOfFile(mapping, access, offsetHigh, offsetLow, length);
}

void win32UnmapView(void* view) {
    UnmapViewOfFile(view);
}

void win32CloseHandle(void* handle) {
    CloseHandle(handle);
}

uintptr_t win32SendMessageTimeout(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                                  uint32_t flags, uint32_t timeoutMs, uintptr_t* reply) {
    DWORD_PTR answer = 0;
    LRESULT sent = SendMessageTimeoutA(static_cast<HWND>(window), message, wParam, lParam, flags,
                                       timeoutMs, &answer);
    *reply = answer;
    return static_cast<uintptr_t>(sent);
}

uint32_t win32LastError() {
    return GetLastError();
}

void win32Sleep(uint32_t milliseconds) {
    Sleep(milliseconds);
}

} // namespace

// The header's extern declaration gives this const table external linkage. The initialisers must
// keep the member order of IpcPlatform.
const IpcPlatform ipcWin32Platform = {
    .findWindow = win32FindWindow,
    .registerMessage = win32RegisterMessage,
    .currentProcessId = win32CurrentProcessId,
    .formatName = win32FormatName,
    .addAtom = win32AddAtom,
    .deleteAtom = win32DeleteAtom,
    .createMapping = win32CreateMapping,
    .mapView = win32MapView,
    .unmapView = win32UnmapView,
    .closeHandle = win32CloseHandle,
    .sendMessageTimeout = win32SendMessageTimeout,
    .lastError = win32LastError,
    .sleep = win32Sleep,
};
