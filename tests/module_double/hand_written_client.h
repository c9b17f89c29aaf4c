// A hand-written client of the module's protocol, from the wire layout alone (not the gauge's
// IPC code): for the Wine test of the module double and the probe that shell drivers run.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

struct ModuleClient {
    HWND window; // null: no module window of the class
    UINT message;
    ATOM atom;
    HANDLE mapping;
    uint8_t* view;
    size_t size;
};

// Finds the module's window and makes a block of mappingSize bytes under the next name of this
// process ("FsasmLib:IPC:<pid>:<n>", n counting from 1). False when anything is missing.
bool moduleClientOpen(ModuleClient* client, const char* windowClass, DWORD mappingSize = 32768);
void moduleClientClose(ModuleClient* client);

// True when the message got through; reply holds the module's answer.
bool moduleClientSend(const ModuleClient& client, DWORD_PTR* reply, UINT timeoutMs = 2000);
