// "Find module.exe": tells "Start on Linux.sh" what runs in the Wine prefix it is started in,
// by its exit code, since that is all a shell sees of a program under Wine.
//
//   Find module.exe           the interface module's window: its class on the output and exit
//                             code 0, or "none" and 1
//   Find module.exe --gauge   the gauge's windows: "gauges=N" and 0 when N > 0, else 1
//
// Exit code 2 for any other command line.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "gauge_version.h"

namespace {

// The classes the gauge's IPC client looks for, in the order it tries them.
const char* const MODULE_CLASSES[] = {"UIPCMAIN", "FS98MAIN"};
const char GAUGE_TITLE[] = GAUGE_TITLE_PREFIX GAUGE_VERSION_TEXT;

int findModule() {
    for (const char* className : MODULE_CLASSES) {
        if (FindWindowExA(nullptr, nullptr, className, nullptr) != nullptr) {
            std::printf("%s\n", className);
            return 0;
        }
    }
    std::printf("none\n");
    return 1;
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
    return count > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        return findModule();
    }
    if (argc == 2 && std::strcmp(argv[1], "--gauge") == 0) {
        return findGauges();
    }
    std::fprintf(stderr, "usage: \"Find module.exe\" [--gauge]\n");
    return 2;
}
