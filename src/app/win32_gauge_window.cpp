#include <windows.h>

#include "gauge_platform.h"

constexpr DWORD GAUGE_STYLE = WS_CAPTION | WS_SYSMENU;
constexpr DWORD GAUGE_EX_STYLE = 0;
constexpr WORD GAUGE_ICON_ID = 1;
static const char GAUGE_CLASS_NAME[] = "TASQuillmoreGauge";

// Display-scale names of newer Windows than the headers are set for.
constexpr UINT GAUGE_WM_GETDPISCALEDSIZE = 0x02E4; // Windows 10 1703
constexpr int GAUGE_MDT_EFFECTIVE_DPI = 0;         // shcore's MONITOR_DPI_TYPE
constexpr int GAUGE_PROCESS_PER_MONITOR_DPI_AWARE = 2;
static const DPI_AWARENESS_CONTEXT GAUGE_PER_MONITOR_AWARE_V2 =
    reinterpret_cast<DPI_AWARENESS_CONTEXT>(static_cast<INT_PTR>(-4));
static_assert(WM_DPICHANGED == 0x02E0, "Windows 8.1's message number");

// Looked up by name, so that the program still starts on Windows without them.
typedef BOOL(WINAPI* SetProcessDpiAwarenessContextProc)(DPI_AWARENESS_CONTEXT);      // 10 1703
typedef UINT(WINAPI* GetDpiForWindowProc)(HWND);                                     // 10 1607
typedef BOOL(WINAPI* AdjustWindowRectExForDpiProc)(RECT*, DWORD, BOOL, DWORD, UINT); // 10 1607
typedef HRESULT(WINAPI* SetProcessDpiAwarenessProc)(int);                            // shcore, 8.1
typedef HRESULT(WINAPI* GetDpiForMonitorProc)(HMONITOR, int, UINT*, UINT*);          // shcore, 8.1

struct DpiFunctions {
    SetProcessDpiAwarenessContextProc setProcessDpiAwarenessContext;
    GetDpiForWindowProc getDpiForWindow;
    AdjustWindowRectExForDpiProc adjustWindowRectExForDpi;
    SetProcessDpiAwarenessProc setProcessDpiAwareness;
    GetDpiForMonitorProc getDpiForMonitor;
};

enum : unsigned {
    RECORDED_MOVED = 1u,
    RECORDED_CLOSE = 2u,
    RECORDED_DPI = 4u,
};

struct Win32GaugeWindow {
    HINSTANCE instance;
    HWND window;
    void (*repaint)();                    // set once the surface is open
    int32_t (*clientSizeAt)(int32_t dpi); // the gauge's size rule, handed to createWindow
    void (*saveAtSessionEnd)(bool moved);
    unsigned recorded; // events the window procedure has seen and the loop has not yet taken
    int32_t dpi;       // the window's, as the system last gave it
    DpiFunctions dpiFunctions;
};

static Win32GaugeWindow gauge;

namespace {

// Through a plain pointer: FARPROC's own type does not convert cleanly.
template <typename Proc>
Proc lookUp(HMODULE module, const char* name) {
    if (module == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

void lookUpDpiFunctions() {
    DpiFunctions& f = gauge.dpiFunctions;
    HMODULE user32 = GetModuleHandleA("user32.dll");
    f.setProcessDpiAwarenessContext =
        lookUp<SetProcessDpiAwarenessContextProc>(user32, "SetProcessDpiAwarenessContext");
    f.getDpiForWindow = lookUp<GetDpiForWindowProc>(user32, "GetDpiForWindow");
    f.adjustWindowRectExForDpi =
        lookUp<AdjustWindowRectExForDpiProc>(user32, "AdjustWindowRectExForDpi");
    // Kept loaded for the life of the process; missing before Windows 8.1.
    HMODULE shcore = LoadLibraryExA("shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    f.setProcessDpiAwareness = lookUp<SetProcessDpiAwarenessProc>(shcore, "SetProcessDpiAwareness");
    f.getDpiForMonitor = lookUp<GetDpiForMonitorProc>(shcore, "GetDpiForMonitor");
}

// The manifest asks for per-monitor awareness (v2, else v1, else system-wide); these calls
// only matter where it was not heeded, and fail harmlessly where it was.
void becomeDpiAware() {
    const DpiFunctions& f = gauge.dpiFunctions;
    if (f.setProcessDpiAwarenessContext != nullptr) {
        f.setProcessDpiAwarenessContext(GAUGE_PER_MONITOR_AWARE_V2);
    } else if (f.setProcessDpiAwareness != nullptr) {
        f.setProcessDpiAwareness(GAUGE_PROCESS_PER_MONITOR_DPI_AWARE);
    } else {
        SetProcessDPIAware();
    }
}

int32_t systemDpi() {
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) {
        return USER_DEFAULT_SCREEN_DPI;
    }
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The outer size of a window whose client area is `clientSize` square, by the system's rule for
// that DPI where it has one.
SIZE outerSizeFor(int32_t clientSize, int32_t dpi) {
    RECT frame = {0, 0, clientSize, clientSize};
    const DpiFunctions& f = gauge.dpiFunctions;
    if (f.adjustWindowRectExForDpi == nullptr ||
        !f.adjustWindowRectExForDpi(&frame, GAUGE_STYLE, FALSE, GAUGE_EX_STYLE,
                                    static_cast<UINT>(dpi))) {
        frame = {0, 0, clientSize, clientSize};
        AdjustWindowRectEx(&frame, GAUGE_STYLE, FALSE, GAUGE_EX_STYLE);
    }
    return {frame.right - frame.left, frame.bottom - frame.top};
}

LRESULT CALLBACK gaugeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case GAUGE_WM_GETDPISCALEDSIZE: {
        // Asked before a DPI change (per-monitor v2): the size of the rectangle that the system
        // then suggests, so the client area is exactly the gauge's at the new DPI (the side
        // chosen in the settings, when there is one).
        const int32_t dpi = static_cast<int32_t>(wParam);
        *reinterpret_cast<SIZE*>(lParam) = outerSizeFor(gauge.clientSizeAt(dpi), dpi);
        return TRUE;
    }
    case WM_GETMINMAXINFO: {
        // A captioned window is otherwise kept wider than its buttons need (about 170 outer
        // pixels at 150 %, 218 at 200 %), which would stretch a small gauge's dial sideways. The
        // user cannot size this window, so its own client area is the only limit.
        MINMAXINFO* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        const SIZE frameOnly = outerSizeFor(1, gauge.dpi > 0 ? gauge.dpi : systemDpi());
        limits->ptMinTrackSize = {frameOnly.cx, frameOnly.cy};
        return 0;
    }
    case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        gauge.dpi = HIWORD(wParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        gauge.recorded |= RECORDED_DPI;
        return 0;
    }
    case WM_MOVE:
        gauge.recorded |= RECORDED_MOVED;
        return 0;
    case WM_CLOSE:
        // Not passed on: closing is the main loop's business, the window goes at shutdown.
        gauge.recorded |= RECORDED_CLOSE;
        return 0;
    case WM_ENDSESSION:
        // The process may be ended as soon as this returns.
        if (wParam && gauge.saveAtSessionEnd != nullptr) {
            gauge.saveAtSessionEnd((gauge.recorded & RECORDED_MOVED) != 0);
        }
        return 0;
    case WM_PAINT:
        // The surface covers the whole client area; the class has no brush to erase it.
        if (gauge.repaint != nullptr) {
            gauge.repaint();
        }
        ValidateRect(window, nullptr);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

void win32InitPlatform() {
    gauge.instance = GetModuleHandleA(nullptr);
    lookUpDpiFunctions();
    becomeDpiAware();
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE); // gives this thread its queue
}

int32_t win32DpiAt(int32_t x, int32_t y, bool systemPlaced) {
    const DpiFunctions& f = gauge.dpiFunctions;
    if (!systemPlaced && f.getDpiForMonitor != nullptr) {
        HMONITOR monitor = MonitorFromPoint({x, y}, MONITOR_DEFAULTTONEAREST);
        UINT dpiX = 0;
        UINT dpiY = 0;
        if (monitor != nullptr &&
            SUCCEEDED(f.getDpiForMonitor(monitor, GAUGE_MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) &&
            dpiY > 0) {
            return static_cast<int32_t>(dpiY);
        }
    }
    return systemDpi();
}

bool win32CreateWindow(const char* title, int32_t (*clientSizeAt)(int32_t dpi), int32_t dpi,
                       int32_t x, int32_t y, bool systemPlaced) {
    gauge.clientSizeAt = clientSizeAt;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = gaugeWindowProc;
    windowClass.hInstance = gauge.instance;
    windowClass.hIcon = LoadIconA(gauge.instance, MAKEINTRESOURCEA(GAUGE_ICON_ID));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = nullptr;
    windowClass.lpszClassName = GAUGE_CLASS_NAME;
    if (RegisterClassA(&windowClass) == 0) {
        return false;
    }
    const SIZE outer = outerSizeFor(clientSizeAt(dpi), dpi);
    gauge.dpi = dpi; // the limits asked for while the window is made
    int left = systemPlaced ? CW_USEDEFAULT : x;
    int top = systemPlaced ? CW_USEDEFAULT : y;
    gauge.window = CreateWindowExA(GAUGE_EX_STYLE, GAUGE_CLASS_NAME, title, GAUGE_STYLE, left, top,
                                   outer.cx, outer.cy, nullptr, nullptr, gauge.instance, nullptr);
    if (gauge.window == nullptr) {
        return false;
    }
    const DpiFunctions& f = gauge.dpiFunctions;
    const UINT given = f.getDpiForWindow != nullptr ? f.getDpiForWindow(gauge.window) : 0;
    gauge.dpi = given > 0 ? static_cast<int32_t>(given) : dpi;
    ShowWindow(gauge.window, SW_SHOWNORMAL);
    return true;
}

int32_t win32WindowDpi() {
    return gauge.dpi;
}

// False when the client area is clientSize square already; else how far off each side is.
bool clientAreaOff(int32_t clientSize, SIZE* off) {
    RECT client;
    if (!GetClientRect(gauge.window, &client)) {
        return false;
    }
    off->cx = clientSize - (client.right - client.left);
    off->cy = clientSize - (client.bottom - client.top);
    return off->cx != 0 || off->cy != 0;
}

void resizeOuter(SIZE outer) {
    SetWindowPos(gauge.window, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void win32FitClientArea(int32_t dpi) {
    const int32_t clientSize = gauge.clientSizeAt(dpi);
    SIZE off;
    if (!clientAreaOff(clientSize, &off)) {
        return;
    }
    resizeOuter(outerSizeFor(clientSize, dpi));
    // Should the frame drawn differ from the rule's (the system's metrics not yet at the new
    // DPI), the outer size follows the frame as it is.
    RECT frame;
    if (clientAreaOff(clientSize, &off) && GetWindowRect(gauge.window, &frame)) {
        resizeOuter({frame.right - frame.left + off.cx, frame.bottom - frame.top + off.cy});
    }
}

void* win32NativeWindow() {
    return gauge.window;
}

void win32SurfaceOpened(void (*repaint)()) {
    gauge.repaint = repaint;
}

void win32SessionEnding(void (*save)(bool moved)) {
    gauge.saveAtSessionEnd = save;
}

void win32MakeTopmost() {
    SetWindowPos(gauge.window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

GaugeEvent takeRecorded() {
    // A close first, but for a move still waiting: its place must reach the file, one pass on.
    if ((gauge.recorded & RECORDED_CLOSE) && !(gauge.recorded & RECORDED_MOVED)) {
        gauge.recorded &= ~RECORDED_CLOSE;
        return GaugeEvent::closeRequest;
    }
    // A DPI change before a move: taking it reads the window position too.
    if (gauge.recorded & RECORDED_DPI) {
        gauge.recorded &= ~(RECORDED_DPI | RECORDED_MOVED);
        return GaugeEvent::dpiChanged;
    }
    if (gauge.recorded & RECORDED_MOVED) {
        gauge.recorded &= ~RECORDED_MOVED;
        return GaugeEvent::moved;
    }
    return GaugeEvent::none;
}

GaugeEvent win32PollEvent() {
    // Moves seen outside the poll (while the window was being made) are not the user's; a close
    // request or a DPI change is never dropped. Every message waiting is handled now, so a queue
    // of them never holds up a close behind it; the events they left go out one per pass.
    gauge.recorded &= RECORDED_CLOSE | RECORDED_DPI;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return takeRecorded();
}

bool win32ReadWindowPosition(int32_t* x, int32_t* y) {
    RECT frame;
    if (!GetWindowRect(gauge.window, &frame)) {
        return false;
    }
    *x = frame.left;
    *y = frame.top;
    return true;
}

void win32ShowFatalMessage(const char* text, const char* title) {
    HWND owner =
        gauge.window != nullptr && GetForegroundWindow() == gauge.window ? gauge.window : nullptr;
    MessageBoxA(owner, text, title, MB_OK);
}

void win32DestroyWindow() {
    if (gauge.window != nullptr) {
        gauge.repaint = nullptr;
        gauge.saveAtSessionEnd = nullptr;
        DestroyWindow(gauge.window);
        gauge.window = nullptr;
    }
}

} // namespace

const GaugeWindowPlatform gaugeWindowWin32Platform = {
    .initPlatform = win32InitPlatform,
    .dpiAt = win32DpiAt,
    .createWindow = win32CreateWindow,
    .windowDpi = win32WindowDpi,
    .fitClientArea = win32FitClientArea,
    .nativeWindow = win32NativeWindow,
    .surfaceOpened = win32SurfaceOpened,
    .makeTopmost = win32MakeTopmost,
    .sessionEnding = win32SessionEnding,
    .pollEvent = win32PollEvent,
    .readWindowPosition = win32ReadWindowPosition,
    .showFatalMessage = win32ShowFatalMessage,
    .destroyWindow = win32DestroyWindow,
};
