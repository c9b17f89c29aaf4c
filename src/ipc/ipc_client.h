// Client side of the simulator interface module's protocol: a named shared block of request
// records, handed to the module with a registered window message.
#pragma once

#include <cstdint>

enum class IpcResult : uint32_t {
    ok = 0,
    alreadyOpen = 1,
    noPeerWindow = 2,
    messageNotRegistered = 3,
    atomNotCreated = 4,
    mappingNotCreated = 5,
    viewNotMapped = 6,
    versionRejected = 7,
    wrongSimulator = 8,
    notOpen = 9,
    nothingQueued = 10,
    sendUnanswered = 11,
    sendFailed = 12,
    replyRejected = 13,
    versionRejectedViaFallback = 14,
    blockFull = 15,
};

bool ipcOpen(uint32_t requestedSim, IpcResult* result);
void ipcClose();
bool ipcRead(uint32_t offset, uint32_t size, void* destination, IpcResult* result);
bool ipcWrite(uint32_t offset, uint32_t size, const void* source, IpcResult* result);
bool ipcProcess(IpcResult* result);
