// "Find module.exe": tells "Start on Linux.sh" what runs in the Wine prefix it is started in,
// by one line of output and its exit code, since that is all a shell sees of a program under
// Wine.
//
//   Find module.exe           the interface module's window: its class and exit code 0, or
//                             "none" and 1
//   Find module.exe --gauge   the gauge's windows: "gauges=N" and 0 when N > 0, else 1
//   Find module.exe --link    opens the link as the gauge does (the handshake, then one
//                             exchange), then closes it, deleting its atom and mapping:
//                               linked CLASS module=0x... sim=N             0
//                               none                                        1
//                               refused CLASS module=0x... sim=0x... result=N   3
//                               unanswered CLASS result=N                   4
//
// Exit code 2 for any other command line.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "gauge_version.h"
#include "ipc_client.h"
#include "ipc_platform.h"

namespace {

// The classes the gauge's IPC client looks for, in the order it tries them.
const char* const MODULE_CLASSES[] = {"UIPCMAIN", "FS98MAIN"};
const char GAUGE_TITLE[] = GAUGE_TITLE_PREFIX GAUGE_VERSION_TEXT;

enum FindExit {
    FOUND = 0,
    NOT_FOUND = 1,
    USAGE = 2,
    REFUSED = 3,
    UNANSWERED = 4
};

const char* moduleClass() {
    for (const char* className : MODULE_CLASSES) {
        if (FindWindowExA(nullptr, nullptr, className, nullptr) != nullptr) {
            return className;
        }
    }
    return nullptr;
}

int findModule() {
    const char* className = moduleClass();
    std::printf("%s\n", className != nullptr ? className : "none");
    return className != nullptr ? FOUND : NOT_FOUND;
}

BOOL CALLBACK countGauge(HWND window, LPARAM count) {
    char title[sizeof GAUGE_TITLE + 1] = {};
    GetWindowTextA(window, title, static_cast<int>(sizeof title));
    if (std::strcmp(title, GAUGE_TITLE) == 0) {
        ++*reinterpret_cast<int*>(count);
    }
    return TRUE;
}

int findGauges() {
    int count = 0;
    EnumWindows(countGauge, reinterpret_cast<LPARAM>(&count));
    std::printf("gauges=%d\n", count);
    return count > 0 ? FOUND : NOT_FOUND;
}

bool versionRefused(IpcResult result) {
    return result == IpcResult::versionRejected ||
           result == IpcResult::versionRejectedViaFallback || result == IpcResult::wrongSimulator;
}

// The gauge's own client, so that "linked" means what the gauge's link means: a module that
// would leave the gauge's lamp on is not reported as linked.
int checkLink() {
    ipcUsePlatform(&ipcWin32Platform);
    // Only to name it: the client looks for the window itself.
    const char* className = moduleClass();
    IpcResult result = IpcResult::ok;
    bool opened = ipcOpen(0, &result);
    // The words as the handshake read them, before a refusal's close could matter.
    uint32_t moduleVersion = ipcConnection.moduleVersion;
    uint32_t simWord = ipcConnection.simVersion;
    uint32_t answer = 0;
    if (opened && ipcRead(IPC_OFFSET_MODULE_VERSION, sizeof answer, &answer, &result)) {
        ipcProcess(&result);
    }
    ipcClose();
    if (result == IpcResult::noPeerWindow || className == nullptr) {
        std::printf("none\n");
        return NOT_FOUND;
    }
    if (result == IpcResult::ok) {
        std::printf("linked %s module=0x%08X sim=%u\n", className, static_cast<unsigned>(answer),
                    static_cast<unsigned>(simWord));
        return FOUND;
    }
    if (versionRefused(result)) {
        std::printf("refused %s module=0x%08X sim=0x%08X result=%u\n", className,
                    static_cast<unsigned>(moduleVersion), static_cast<unsigned>(simWord),
                    static_cast<unsigned>(result));
        return REFUSED;
    }
    std::printf("unanswered %s result=%u\n", className, static_cast<unsigned>(result));
    return UNANSWERED;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        return findModule();
    }
    if (argc == 2 && std::strcmp(argv[1], "--gauge") == 0) {
        return findGauges();
    }
    if (argc == 2 && std::strcmp(argv[1], "--link") == 0) {
        return checkLink();
    }
    std::fprintf(stderr, "usage: \"Find module.exe\" [--gauge | --link]\n");
    return USAGE;
}
