// Builds without Win32 have no interface module to talk to: every call fails, so ipcOpen ends
// at once with noPeerWindow and nothing else is ever reached.
#include <cstdio>

#include "ipc_platform.h"

static void* noWindow(const char*) { return nullptr; }
static uint32_t noMessage(const char*) { return 0; }
static uint32_t noProcessId() { return 0; }
static int formatName(char* buffer, const char* format, uint32_t processId, uint32_t openCount) {
    return std::snprintf(buffer, 64, format, static_cast<unsigned>(processId),
                         static_cast<unsigned>(openCount));
}
static uint16_t noAtom(const char*) { return 0; }
static void ignoreAtom(uint16_t) {}
static void* noMapping(uint32_t, uint32_t, uint32_t, const char*, uint32_t* lastError) {
    *lastError = 0;
    return nullptr;
}
static void* noView(void*, uint32_t, uint32_t, uint32_t, size_t) { return nullptr; }
static void ignoreView(void*) {}
static void ignoreHandle(void*) {}
static uintptr_t noSend(void*, uint32_t, uintptr_t, intptr_t, uint32_t, uint32_t,
                        uintptr_t* reply) {
    *reply = 0;
    return 0;
}
static uint32_t noError() { return 0; }
static void noSleep(uint32_t) {}

const IpcPlatform ipcSystemPlatform = {
    noWindow,   noMessage,  noProcessId, formatName,   noAtom, ignoreAtom, noMapping,
    noView,     ignoreView, ignoreHandle, noSend,      noError, noSleep,
};
