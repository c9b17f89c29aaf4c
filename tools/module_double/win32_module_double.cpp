// The module double's Win32 side: its hidden top-level window, the message loop, and the
// platform table behind the portable logic of module_double.cpp.
#include <windows.h>

#include <mmsystem.h>

#include <cstdio>
#include <string>

#include "module_double.h"

// Built a second time as the demo program for pilots (MODULE_DEMO_PROGRAM): no console, a
// visible window of its own, and the demo flight when started without arguments.
#if MODULE_DEMO_PROGRAM
#include "win32_demo_window.h"
#endif

namespace {

struct Win32Module {
    HWND window;
    UINT messageId;
    HANDLE log;
    LARGE_INTEGER frequency;
};

Win32Module win32Module;

bool win32AtomName(uint32_t atom, char* name, size_t capacity) {
    if (atom == 0 || atom > 0xFFFF) {
        return false;
    }
    return GlobalGetAtomNameA(ATOM(atom), name, static_cast<int>(capacity)) > 0;
}

bool writable(DWORD protect) {
    if (protect & (PAGE_GUARD | PAGE_NOACCESS)) {
        return false;
    }
    return (protect & (PAGE_READWRITE | PAGE_EXECUTE_READWRITE | PAGE_WRITECOPY |
                       PAGE_EXECUTE_WRITECOPY)) != 0;
}

// Only the committed, writable run at the view's start is ever touched, whatever size the
// client gave its mapping (a reserved-only section would fault beyond it).
size_t usableBytes(uint8_t* view) {
    size_t usable = 0;
    MEMORY_BASIC_INFORMATION info;
    while (VirtualQuery(view + usable, &info, sizeof info) == sizeof info &&
           info.AllocationBase == view && info.State == MEM_COMMIT && writable(info.Protect)) {
        size_t inRegion =
            info.RegionSize -
            static_cast<size_t>((view + usable) - static_cast<uint8_t*>(info.BaseAddress));
        if (inRegion == 0) {
            break;
        }
        usable += inRegion;
    }
    return usable;
}

bool win32MapBlock(const char* name, uint8_t** view, size_t* size, void** handle) {
    HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    if (!mapping) {
        return false;
    }
    void* address = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    if (!address) {
        CloseHandle(mapping);
        return false;
    }
    size_t usable = usableBytes(static_cast<uint8_t*>(address));
    if (usable == 0) {
        UnmapViewOfFile(address);
        CloseHandle(mapping);
        return false;
    }
    *view = static_cast<uint8_t*>(address);
    *size = usable;
    *handle = mapping;
    return true;
}

void win32UnmapBlock(uint8_t* view, void* handle) {
    UnmapViewOfFile(view);
    CloseHandle(handle);
}

uint64_t win32NowMicros() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<uint64_t>(now.QuadPart / win32Module.frequency.QuadPart) * 1000000ull +
           static_cast<uint64_t>(now.QuadPart % win32Module.frequency.QuadPart) * 1000000ull /
               static_cast<uint64_t>(win32Module.frequency.QuadPart);
}

void win32SleepMs(uint32_t ms) {
    Sleep(ms);
}

void win32WriteLog(const char* text, size_t length) {
    if (!win32Module.log) {
        return;
    }
    DWORD written = 0;
    WriteFile(win32Module.log, text, static_cast<DWORD>(length), &written, nullptr);
}

bool win32ReadFile(const char* path, uint64_t offset, char* buffer, size_t capacity, size_t* got,
                   uint64_t* fileSize) {
    *got = 0;
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) != 0;
    if (ok) {
        *fileSize = static_cast<uint64_t>(size.QuadPart);
        if (offset < *fileSize) {
            LARGE_INTEGER at;
            at.QuadPart = LONGLONG(offset);
            DWORD read = 0;
            ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
                 ReadFile(file, buffer, static_cast<DWORD>(capacity), &read, nullptr);
            *got = read;
        }
    }
    CloseHandle(file);
    return ok;
}

// The control file, the flight and the lifetime, and a hang's wait. From the loop, and from
// every exchange: the system dispatches the messages other processes send inside PeekMessageA
// for as long as more keep coming, which with two busy clients (under `slow`) is for ever.
void keepUp() {
    moduleTick();
    while (moduleHanging() && !moduleDouble.vanishing && !moduleDouble.quit) {
        // Hung: no message is looked at, so senders wait and time out as with a frozen module.
        Sleep(1);
        moduleTick();
    }
}

LRESULT CALLBACK moduleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == win32Module.messageId && win32Module.messageId != 0) {
        keepUp();
        uint64_t atom = static_cast<uint64_t>(wParam);
        LRESULT reply = static_cast<LRESULT>(
            moduleExchange(atom > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(atom)));
        // Without its window no more exchanges come, so PeekMessageA returns and the loop ends.
        if (moduleDouble.vanishing || moduleDouble.quit) {
            DestroyWindow(window);
        }
        return reply;
    }
    if (message == WM_CLOSE) {
        moduleDouble.vanishing = true;
        moduleLog("close requested");
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool openLog(const std::string& path) {
    if (path.empty()) {
        return true;
    }
    if (path == "-") {
        win32Module.log = GetStdHandle(STD_OUTPUT_HANDLE);
        return true;
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    win32Module.log = file;
    return true;
}

void runLoop() {
    while (!moduleDouble.vanishing && !moduleDouble.quit) {
        keepUp();
        if (moduleDouble.vanishing || moduleDouble.quit) {
            break;
        }
        MsgWaitForMultipleObjectsEx(0, nullptr, MODULE_CONTROL_POLL_MS, QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
        MSG msg;
        while (!moduleDouble.vanishing && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                moduleDouble.vanishing = true;
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

void reportProblem(const std::string& text) {
#if MODULE_DEMO_PROGRAM
    demoWindowReport(text.c_str());
#else
    fprintf(stderr, "module_double: %s\n", text.c_str());
#endif
}

} // namespace

const ModulePlatform moduleWin32Platform = {
    .atomName = win32AtomName,
    .mapBlock = win32MapBlock,
    .unmapBlock = win32UnmapBlock,
    .nowMicros = win32NowMicros,
    .sleepMs = win32SleepMs,
    .writeLog = win32WriteLog,
    .readFile = win32ReadFile,
};

int main(int argc, char** argv) {
    QueryPerformanceFrequency(&win32Module.frequency);
    moduleUsePlatform(&moduleWin32Platform);
    moduleReset();
#if MODULE_DEMO_PROGRAM
    // Double-clicked: the demo flight from its take-off roll, so the needle moves at once.
    static char demoOption[] = "--demo";
    static char startOption[] = "--start";
    static char takeOffRoll[] = "52";
    char* demoArgs[] = {argv[0], demoOption, startOption, takeOffRoll, nullptr};
    if (argc == 1) {
        argc = 4;
        argv = demoArgs;
    }
#endif
    bool help = false;
    std::string error;
    if (!moduleParseOptions(argc, argv, &help, &error)) {
        reportProblem(error);
        return 2;
    }
    if (help) {
        fputs(moduleUsage(), stdout);
        return 0;
    }
    if (!openLog(moduleDouble.logPath)) {
        reportProblem("cannot open log " + moduleDouble.logPath);
        return 2;
    }
    if (!moduleStart(&error)) {
        reportProblem(error);
        moduleLog("error=" + error);
        return 2;
    }
    const char* windowClass = moduleDouble.windowClass.c_str();
#if MODULE_DEMO_PROGRAM
    // Beside a running simulator (its window or its module has either class) the gauge could
    // read the demo instead of the simulator.
    if (FindWindowExA(nullptr, nullptr, "UIPCMAIN", nullptr) ||
        FindWindowExA(nullptr, nullptr, "FS98MAIN", nullptr)) {
        reportProblem("The simulator or its interface module, or another demo, is running "
                      "already. Close it first: the gauge would not know which one to read.");
        moduleLog("error=class-taken");
        return 3;
    }
#endif
    if (FindWindowExA(nullptr, nullptr, windowClass, nullptr)) {
        // A second module would leave clients talking to whichever they find first.
        reportProblem(std::string("a window of class ") + windowClass + " exists already");
        moduleLog("error=class-taken");
        return 3;
    }
    win32Module.messageId = RegisterWindowMessageA(MODULE_MESSAGE_NAME);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = moduleWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = windowClass;
    if (win32Module.messageId == 0 || !RegisterClassA(&wc)) {
        reportProblem("cannot register the message or the window class");
        return 3;
    }
    // A hidden top-level window: FindWindowExA over the desktop finds it, message-only ones
    // it would not.
    win32Module.window =
        CreateWindowExA(0, windowClass, "TAS Quillmore module double", WS_OVERLAPPED, 0, 0, 0, 0,
                        nullptr, nullptr, wc.hInstance, nullptr);
    if (!win32Module.window) {
        reportProblem("cannot create the window");
        return 3;
    }
#if MODULE_DEMO_PROGRAM
    if (!demoWindowOpen(wc.hInstance)) {
        reportProblem("cannot create the demo's window");
        DestroyWindow(win32Module.window);
        return 3;
    }
#endif
    timeBeginPeriod(1);
    moduleLogReady(win32Module.messageId, GetCurrentProcessId());
    if (moduleDouble.logPath.empty()) {
        printf("module_double: ready, class %s%s\n", windowClass,
               moduleDouble.flight == ModuleFlight::demo ? ", flying the demo" : "");
    }
    fflush(stdout);
    runLoop();
#if MODULE_DEMO_PROGRAM
    demoWindowClose();
#endif
    if (IsWindow(win32Module.window)) {
        DestroyWindow(win32Module.window);
    }
    moduleLog("gone");
    timeEndPeriod(1);
    return 0;
}
