// Looks at the gauge from outside, the way the Wine tests need it: finds its window by title
// and prints what the system says about it, moves or closes it, and answers the fatal message.
//
//   gauge_probe window TITLE TIMEOUT_MS      wait for the window, print its facts
//   gauge_probe move TITLE X Y               move the outer frame's top-left corner
//   gauge_probe close TITLE                  post WM_CLOSE
//   gauge_probe sysclose TITLE               the system menu's close command (WM_SYSCOMMAND)
//   gauge_probe gone TITLE TIMEOUT_MS        wait until no such window is left
//   gauge_probe message TITLE TIMEOUT_MS     wait for a message box, print it, press OK
//   gauge_probe atoms PID COUNT              which of the names FsasmLib:IPC:PID:1..COUNT exist
//                                            as global atoms (PID in hex, as the client writes it)
//   gauge_probe dpichange TITLE DPI [X Y]    what the system does when the window is dragged
//                                            onto a monitor of DPI: asks the size
//                                            (WM_GETDPISCALEDSIZE) and sends WM_DPICHANGED with
//                                            a rectangle of that size at X, Y (else where it is)
//   gauge_probe frame TITLE DPI KNOTS RING LIGHTS OPTION LAMP [OUT]
//                                            the client area on the screen against the software
//                                            layer's frame at DPI for those readings (LAMP 0/1);
//                                            OUT-screen.png and OUT-reference.png when given
//
//   gauge_probe texts TITLE                  the texts of the window's child controls, in order
//
// A TITLE of the form class:NAME names the window by its class instead (the demo's window,
// whose title is not ASCII). It is per-monitor DPI aware like the gauge, so every figure is in
// the screen's own pixels.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calibration.h"
#include "frame_difference.h"
#include "gauge_frame.h"
#include "gauge_render.h"
#include "gauge_scale.h"
#include "gauge_state.h"
#include "png_writer.h"
#include "software_sprite_layer.h"
#include "win32_test_window.h"

static const DWORD GAUGE_STYLE = WS_CAPTION | WS_SYSMENU;

typedef BOOL(WINAPI* SetProcessDpiAwarenessContextProc)(DPI_AWARENESS_CONTEXT);
typedef UINT(WINAPI* GetDpiForWindowProc)(HWND);
typedef BOOL(WINAPI* AdjustWindowRectExForDpiProc)(RECT*, DWORD, BOOL, DWORD, UINT);

template <typename Proc>
static Proc user32Function(const char* name) {
    return reinterpret_cast<Proc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
}

static void becomePerMonitorAware() {
    auto set = user32Function<SetProcessDpiAwarenessContextProc>("SetProcessDpiAwarenessContext");
    if (set != nullptr) {
        set(reinterpret_cast<DPI_AWARENESS_CONTEXT>(static_cast<INT_PTR>(-4)));
    }
}

static UINT dpiOfWindow(HWND window) {
    auto get = user32Function<GetDpiForWindowProc>("GetDpiForWindow");
    return get != nullptr ? get(window) : 0;
}

// The outer size of the gauge window at a DPI, by the system's rule for it.
static SIZE gaugeOuterSize(UINT dpi) {
    const int side = scaledLength(SURFACE_SIZE, static_cast<int>(dpi));
    RECT r = {0, 0, side, side};
    auto adjust = user32Function<AdjustWindowRectExForDpiProc>("AdjustWindowRectExForDpi");
    if (adjust == nullptr || !adjust(&r, GAUGE_STYLE, FALSE, 0, dpi)) {
        r = {0, 0, side, side};
        AdjustWindowRectEx(&r, GAUGE_STYLE, FALSE, 0);
    }
    return {r.right - r.left, r.bottom - r.top};
}

static HWND findNamed(const char* title) {
    if (std::strncmp(title, "class:", 6) == 0) {
        return FindWindowA(title + 6, nullptr);
    }
    return FindWindowA(nullptr, title);
}

static HWND waitForWindow(const char* className, const char* title, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        HWND window = className != nullptr ? FindWindowA(className, title) : findNamed(title);
        if (window != nullptr && IsWindowVisible(window)) {
            return window;
        }
        if (GetTickCount() - start >= timeoutMs) {
            return nullptr;
        }
        Sleep(20);
    }
}

static int printWindow(const char* title, DWORD timeoutMs) {
    HWND window = waitForWindow(nullptr, title, timeoutMs);
    if (window == nullptr) {
        std::printf("window=none\n");
        return 1;
    }
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    RECT client = {};
    GetClientRect(window, &client);
    RECT frame = {};
    GetWindowRect(window, &frame);
    LONG style = GetWindowLongA(window, GWL_STYLE);
    LONG exStyle = GetWindowLongA(window, GWL_EXSTYLE);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    const UINT dpi = dpiOfWindow(window);
    const SIZE adjusted = gaugeOuterSize(dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    std::printf("title=%s\n", text);
    std::printf("client=%ldx%ld\n", client.right - client.left, client.bottom - client.top);
    std::printf("style=0x%08lX\n", static_cast<unsigned long>(style));
    std::printf("exstyle=0x%08lX\n", static_cast<unsigned long>(exStyle));
    std::printf("topmost=%d\n", (exStyle & WS_EX_TOPMOST) != 0 ? 1 : 0);
    std::printf("rect=%ld,%ld,%ld,%ld\n", frame.left, frame.top, frame.right, frame.bottom);
    std::printf("outer=%ldx%ld\n", frame.right - frame.left, frame.bottom - frame.top);
    std::printf("adjusted=%ldx%ld\n", adjusted.cx, adjusted.cy);
    std::printf("dpi=%u\n", dpi);
    std::printf("clientorigin=%ld,%ld\n", origin.x, origin.y);
    std::printf("pid=%lX\n", static_cast<unsigned long>(pid));
    return 0;
}

static int moveWindow(const char* title, int x, int y) {
    HWND window = waitForWindow(nullptr, title, 5000);
    if (window == nullptr) {
        std::printf("window=none\n");
        return 1;
    }
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT frame = {};
    GetWindowRect(window, &frame);
    std::printf("rect=%ld,%ld,%ld,%ld\n", frame.left, frame.top, frame.right, frame.bottom);
    return 0;
}

static int closeWindow(const char* title, bool systemMenu) {
    HWND window = waitForWindow(nullptr, title, 5000);
    if (window == nullptr) {
        std::printf("window=none\n");
        return 1;
    }
    if (systemMenu) {
        PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
    std::printf("closed\n");
    return 0;
}

static int waitGone(const char* title, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (findNamed(title) != nullptr) {
        if (GetTickCount() - start >= timeoutMs) {
            std::printf("gone=0\n");
            return 1;
        }
        Sleep(20);
    }
    std::printf("gone=1\n");
    return 0;
}

static BOOL CALLBACK findStaticText(HWND child, LPARAM out) {
    char className[32] = {};
    GetClassNameA(child, className, sizeof className);
    if (lstrcmpiA(className, "Static") == 0 && GetWindowTextLengthA(child) > 0) {
        GetWindowTextA(child, reinterpret_cast<char*>(out), 256);
        return FALSE;
    }
    return TRUE;
}

static int answerMessage(const char* title, DWORD timeoutMs) {
    HWND box = waitForWindow("#32770", title, timeoutMs);
    if (box == nullptr) {
        std::printf("message=none\n");
        return 1;
    }
    char text[256] = {};
    EnumChildWindows(box, findStaticText, reinterpret_cast<LPARAM>(text));
    std::printf("message=found\ntext=");
    for (const unsigned char* p = reinterpret_cast<unsigned char*>(text); *p != 0; ++p) {
        std::printf("%02X", *p);
    }
    std::printf("\n");
    HWND owner = GetWindow(box, GW_OWNER);
    char ownerTitle[256] = {};
    if (owner != nullptr) {
        GetWindowTextA(owner, ownerTitle, sizeof ownerTitle);
    }
    std::printf("owner=%s\n", owner != nullptr ? ownerTitle : "none");
    int buttons = 0;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        char className[32] = {};
        GetClassNameA(child, className, sizeof className);
        if (lstrcmpiA(className, "Button") == 0 && IsWindowVisible(child)) {
            ++buttons;
        }
    }
    std::printf("buttons=%d\n", buttons);
    HWND ok = GetDlgItem(box, IDOK);
    if (ok == nullptr) {
        std::printf("ok=none\n");
        return 1;
    }
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
    std::printf("pressed=OK\n");
    return 0;
}

static int listAtoms(const char* pidHex, int count) {
    int found = 0;
    for (int n = 1; n <= count; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "FsasmLib:IPC:%s:%X", pidHex, n);
        if (GlobalFindAtomA(name) != 0) {
            std::printf("atom=%s\n", name);
            ++found;
        }
    }
    std::printf("atoms=%d\n", found);
    return 0;
}

// Under Wine a message's pointer reaches the other process as it is, so the data it points to
// is put into the gauge's memory; and at the same address in the probe's own, should the system
// copy it across the way Windows does for some messages.
struct SharedBlock {
    HANDLE process;
    void* remote;
    void* local;
};

static bool shareBlock(HWND window, const void* data, SIZE_T size, SharedBlock* block) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    block->process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (block->process == nullptr) {
        return false;
    }
    block->remote = VirtualAllocEx(block->process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (block->remote == nullptr || !WriteProcessMemory(block->process, block->remote, data, size, nullptr)) {
        return false;
    }
    block->local = VirtualAlloc(block->remote, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (block->local != nullptr) {
        std::memcpy(block->local, data, size);
    }
    return true;
}

static void readBlock(const SharedBlock& block, void* data, SIZE_T size) {
    ReadProcessMemory(block.process, block.remote, data, size, nullptr);
}

static void releaseBlock(SharedBlock* block) {
    if (block->local != nullptr) {
        VirtualFree(block->local, 0, MEM_RELEASE);
    }
    if (block->remote != nullptr) {
        VirtualFreeEx(block->process, block->remote, 0, MEM_RELEASE);
    }
    if (block->process != nullptr) {
        CloseHandle(block->process);
    }
    *block = {};
}

static LRESULT sendWithBlock(HWND window, UINT message, WPARAM wParam, void* data, SIZE_T size) {
    SharedBlock block = {};
    DWORD_PTR result = 0;
    if (shareBlock(window, data, size, &block)) {
        SendMessageTimeoutA(window, message, wParam, reinterpret_cast<LPARAM>(block.remote), SMTO_BLOCK, 5000,
                            &result);
        readBlock(block, data, size);
    }
    releaseBlock(&block);
    return static_cast<LRESULT>(result);
}

static int changeDpi(const char* title, UINT dpi, const POINT* corner) {
    HWND window = waitForWindow(nullptr, title, 5000);
    if (window == nullptr) {
        std::printf("window=none\n");
        return 1;
    }
    SIZE asked = {0, 0};
    const LRESULT answered = sendWithBlock(window, 0x02E4 /* WM_GETDPISCALEDSIZE */, dpi, &asked, sizeof asked);
    const SIZE rule = gaugeOuterSize(dpi);
    std::printf("scaledsize=%ldx%ld\nanswered=%d\n", asked.cx, asked.cy, answered != 0 ? 1 : 0);
    std::printf("adjusted=%ldx%ld\n", rule.cx, rule.cy);
    RECT frame = {};
    GetWindowRect(window, &frame);
    const SIZE size = answered != 0 ? asked : rule;
    const POINT at = corner != nullptr ? *corner : POINT{frame.left, frame.top};
    RECT suggested = {at.x, at.y, at.x + size.cx, at.y + size.cy};
    sendWithBlock(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), &suggested, sizeof suggested);
    std::printf("suggested=%ld,%ld,%ld,%ld\n", suggested.left, suggested.top, suggested.right, suggested.bottom);
    return 0;
}

static void writeRgbAsPng(const std::string& path, const std::vector<uint8_t>& rgb, int side) {
    std::vector<uint8_t> rgba(static_cast<size_t>(side) * side * 4);
    for (size_t i = 0; i < static_cast<size_t>(side) * side; ++i) {
        std::memcpy(&rgba[i * 4], &rgb[i * 3], 3);
        rgba[i * 4 + 3] = 255;
    }
    const std::vector<uint8_t> png = writeRgbaPng(side, side, rgba);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
    }
}

static int compareFrame(char** argv, int argc) {
    HWND window = waitForWindow(nullptr, argv[2], 5000);
    if (window == nullptr) {
        std::printf("window=none\n");
        return 1;
    }
    const int dpi = std::atoi(argv[3]);
    const double knots = std::atof(argv[4]);
    const bool lamp = std::atoi(argv[8]) != 0;
    const int side = scaledLength(SURFACE_SIZE, dpi);

    // The change step's own rules, from the readings the module serves.
    needleAngle = airspeedToNeedleAngle(rawAirspeedToKnots(static_cast<int32_t>(std::lround(knots * 128.0))));
    ringAngle = ringByteToAngle(static_cast<int8_t>(std::atoi(argv[5])));
    gaugeReadings.lightsByte = static_cast<uint8_t>(std::atoi(argv[6]));
    settings.light = static_cast<int8_t>(std::atoi(argv[7]));
    spriteLayerUse(&spriteLayerSoftware);
    initDrawingLayer();
    if (!openDrawingSurface(nullptr, dpi)) {
        std::printf("reference=none\n");
        return 1;
    }
    loadGaugeSprites();
    composeFrame(lamp);
    const std::vector<uint8_t> reference(softwarePresentedFrame(),
                                         softwarePresentedFrame() + static_cast<size_t>(side) * side * 3);
    releaseGaugeSprites();
    closeDrawingSurface();

    std::vector<uint8_t> screen(reference.size());
    if (!readClientAreaFromScreen(window, screen.data(), side)) {
        std::printf("screen=none\n");
        return 1;
    }
    const FrameDifference d = compareFrames(screen.data(), reference.data(), side * side);
    const bool glow = gaugeReadings.lightsByte != 0 && settings.light != 0;
    const bool close = closeToSoftware(d, true, glow);
    std::printf("side=%d\nneedle=%g\nmax=%d\nover1=%d\nover8=%d\nclose=%d\n", side, needleAngle, d.maxLevels,
                d.pixelsOver1, d.pixelsOver8, close ? 1 : 0);
    if (argc >= 10) {
        writeRgbAsPng(std::string(argv[9]) + "-screen.png", screen, side);
        writeRgbAsPng(std::string(argv[9]) + "-reference.png", reference, side);
    }
    return close ? 0 : 1;
}

static BOOL CALLBACK printChildText(HWND child, LPARAM) {
    char text[256] = {};
    GetWindowTextA(child, text, sizeof text);
    std::printf("text=%s\n", text);
    return TRUE;
}

static int printTexts(const char* title) {
    HWND window = waitForWindow(nullptr, title, 5000);
    if (window == nullptr) {
        std::printf("window=none\n");
        return 1;
    }
    EnumChildWindows(window, printChildText, 0);
    return 0;
}

int main(int argc, char** argv) {
    becomePerMonitorAware();
    if (argc >= 4 && std::strcmp(argv[1], "window") == 0) {
        return printWindow(argv[2], std::strtoul(argv[3], nullptr, 10));
    }
    if (argc >= 5 && std::strcmp(argv[1], "move") == 0) {
        return moveWindow(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    }
    if (argc >= 3 && std::strcmp(argv[1], "close") == 0) {
        return closeWindow(argv[2], false);
    }
    if (argc >= 3 && std::strcmp(argv[1], "sysclose") == 0) {
        return closeWindow(argv[2], true);
    }
    if (argc >= 4 && std::strcmp(argv[1], "gone") == 0) {
        return waitGone(argv[2], std::strtoul(argv[3], nullptr, 10));
    }
    if (argc >= 4 && std::strcmp(argv[1], "message") == 0) {
        return answerMessage(argv[2], std::strtoul(argv[3], nullptr, 10));
    }
    if (argc >= 4 && std::strcmp(argv[1], "atoms") == 0) {
        return listAtoms(argv[2], std::atoi(argv[3]));
    }
    if (argc >= 4 && std::strcmp(argv[1], "dpichange") == 0) {
        const POINT corner = {argc >= 6 ? std::atoi(argv[4]) : 0, argc >= 6 ? std::atoi(argv[5]) : 0};
        return changeDpi(argv[2], static_cast<UINT>(std::atoi(argv[3])), argc >= 6 ? &corner : nullptr);
    }
    if (argc >= 9 && std::strcmp(argv[1], "frame") == 0) {
        return compareFrame(argv, argc);
    }
    if (argc >= 3 && std::strcmp(argv[1], "texts") == 0) {
        return printTexts(argv[2]);
    }
    std::fprintf(stderr, "usage: gauge_probe window|move|close|sysclose|gone|message|atoms|dpichange|frame|texts ...\n");
    return 2;
}
