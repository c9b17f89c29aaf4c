// The system calls of the IPC client, one thin pointer per call. The program installs the Win32
// table (win32_ipc_platform.cpp); tests install a double of the module.
#pragma once

#include <cstddef>
#include <cstdint>

// Win32 values the client passes through the table.
constexpr uint32_t IPC_PAGE_READWRITE = 4;
constexpr uint32_t IPC_FILE_MAP_WRITE = 2;
constexpr uint32_t IPC_ERROR_ALREADY_EXISTS = 183;

struct IpcPlatform {
    // FindWindowExA(no parent, no child after, className, no title)
    void* (*findWindow)(const char* className);
    uint32_t (*registerMessage)(const char* name);
    uint32_t (*currentProcessId)();
    // wsprintfA(buffer, format, processId, openCount)
    int (*formatName)(char* buffer, const char* format, uint32_t processId, uint32_t openCount);
    uint16_t (*addAtom)(const char* name);
    void (*deleteAtom)(uint16_t atom);
    // CreateFileMappingA on the page file, no security attributes; lastError is read right
    // after the call
    void* (*createMapping)(uint32_t protect, uint32_t sizeHigh, uint32_t sizeLow, const char* name,
                           uint32_t* lastError);
    void* (*mapView)(void* mapping, uint32_t access, uint32_t offsetHigh, uint32_t offsetLow,
                     size_t length);
    void (*unmapView)(void* view);
    void (*closeHandle)(void* handle);
    // SendMessageTimeoutA: non-zero when the message was answered in time, the answer in reply
    uintptr_t (*sendMessageTimeout)(void* window, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam, uint32_t flags, uint32_t timeoutMs,
                                    uintptr_t* reply);
    uint32_t (*lastError)();
    void (*sleep)(uint32_t milliseconds);
};

// Installed once, by the entry point or a test fixture, before the client is used.
void ipcUsePlatform(const IpcPlatform* platform);

#ifdef _WIN32
extern const IpcPlatform ipcWin32Platform;
#endif
