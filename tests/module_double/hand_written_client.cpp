/*
 * Speaks the module's protocol directly through Win32: open finds the window and names a shared
 * block, send passes the block's atom, close releases it all. A failed open keeps what it had
 * already made, so close is needed then too.
 */
#include "hand_written_client.h"

#include "module_wire.h"

bool moduleClientOpen(ModuleClient* client, const char* windowClass, DWORD mappingSize) {
    static unsigned attempt = 0;
    *client = ModuleClient();
    client->window = FindWindowExA(nullptr, nullptr, windowClass, nullptr);
    client->message = RegisterWindowMessageA(MODULE_MESSAGE_NAME);
    if (client->window == nullptr || client->message == 0) {
        return false;
    }
    char name[64];
    // The number advances only once window and message are found, so failed searches use up no
    // names.
    wsprintfA(name, "FsasmLib:IPC:%X:%X", GetCurrentProcessId(), ++attempt);
    client->atom = GlobalAddAtomA(name);
    client->mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, mappingSize, name);
    if (client->atom == 0 || client->mapping == nullptr) {
        return false;
    }
    client->view = static_cast<uint8_t*>(MapViewOfFile(client->mapping, FILE_MAP_WRITE, 0, 0, 0));
    client->size = mappingSize;
    return client->view != nullptr;
}

// Works on a half-opened client and can be repeated, as the record is cleared at the end.
void moduleClientClose(ModuleClient* client) {
    if (client->atom != 0) {
        GlobalDeleteAtom(client->atom);
    }
    if (client->view != nullptr) {
        UnmapViewOfFile(client->view);
    }
    if (client->mapping != nullptr) {
        CloseHandle(client->mapping);
    }
    *client = ModuleClient();
}

bool moduleClientSend(const ModuleClient& client, DWORD_PTR* reply, UINT timeoutMs) {
    *reply = 0xDEAD;
    return SendMessageTimeoutA(client.window, client.message, static_cast<WPARAM>(client.atom), 0,
                               SMTO_BLOCK, timeoutMs, reply) != 0;
}
