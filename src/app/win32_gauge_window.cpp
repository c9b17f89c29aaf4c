#include <windows.h>

#include "gauge_render.h"
#include "win32_gauge_platform.h"

constexpr DWORD GAUGE_STYLE = WS_CAPTION | WS_SYSMENU;
constexpr DWORD GAUGE_EX_STYLE = 0;
constexpr WORD GAUGE_ICON_ID = 1;
static const char GAUGE_CLASS_NAME[] = "TASQuillmoreGauge";

enum : unsigned {
    RECORDED_MOVED = 1u,
    RECORDED_CLOSE = 2u,
};

struct Win32GaugeWindow {
    HINSTANCE instance;
    HWND window;
    bool surfaceOpen;
    unsigned recorded; // events the window procedure has seen and the loop has not yet taken
};

static Win32GaugeWindow gauge;

static LRESULT CALLBACK gaugeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_MOVE:
        gauge.recorded |= RECORDED_MOVED;
        return 0;
    case WM_CLOSE:
        // Not passed on: closing is the main loop's business, the window goes at shutdown.
        gauge.recorded |= RECORDED_CLOSE;
        return 0;
    case WM_PAINT:
        // The surface covers the whole client area; the class has no brush to erase it.
        if (gauge.surfaceOpen) {
            repaintLastFrame();
        }
        ValidateRect(window, nullptr);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

static void win32InitPlatform() {
    gauge.instance = GetModuleHandleA(nullptr);
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE); // gives this thread its queue
}

static bool win32CreateWindow(const char* title, int32_t clientSize, int32_t x, int32_t y,
                              bool systemPlaced) {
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
    RECT frame = {0, 0, clientSize, clientSize};
    AdjustWindowRectEx(&frame, GAUGE_STYLE, FALSE, GAUGE_EX_STYLE);
    int left = systemPlaced ? CW_USEDEFAULT : x;
    int top = systemPlaced ? CW_USEDEFAULT : y;
    gauge.window = CreateWindowExA(GAUGE_EX_STYLE, GAUGE_CLASS_NAME, title, GAUGE_STYLE, left, top,
                                   frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                   nullptr, gauge.instance, nullptr);
    if (gauge.window == nullptr) {
        return false;
    }
    ShowWindow(gauge.window, SW_SHOWNORMAL);
    return true;
}

static void* win32NativeWindow() {
    return gauge.window;
}

static void win32SurfaceOpened() {
    gauge.surfaceOpen = true;
}

static void win32MakeTopmost() {
    SetWindowPos(gauge.window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

static GaugeEvent takeRecorded() {
    if (gauge.recorded & RECORDED_MOVED) {
        gauge.recorded &= ~RECORDED_MOVED;
        return GaugeEvent::moved;
    }
    if (gauge.recorded & RECORDED_CLOSE) {
        gauge.recorded &= ~RECORDED_CLOSE;
        return GaugeEvent::closeRequest;
    }
    return GaugeEvent::none;
}

static GaugeEvent win32PollEvent() {
    // Moves seen outside the poll (while the window was being made) are not the user's; a close
    // request is never dropped. A move and a close seen in one message go out one per pass.
    gauge.recorded &= RECORDED_CLOSE;
    if (gauge.recorded == 0) {
        MSG message;
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return takeRecorded();
}

static bool win32ReadWindowPosition(int32_t* x, int32_t* y) {
    RECT frame;
    if (!GetWindowRect(gauge.window, &frame)) {
        return false;
    }
    *x = frame.left;
    *y = frame.top;
    return true;
}

static void win32ShowFatalMessage(const char* text, const char* title) {
    HWND owner = gauge.window != nullptr && GetForegroundWindow() == gauge.window ? gauge.window
                                                                                  : nullptr;
    MessageBoxA(owner, text, title, MB_OK);
}

static void win32DestroyWindow() {
    if (gauge.window != nullptr) {
        gauge.surfaceOpen = false;
        DestroyWindow(gauge.window);
        gauge.window = nullptr;
    }
}

const GaugeWindowOps WIN32_WINDOW_OPS = {
    win32InitPlatform,  win32CreateWindow,       win32NativeWindow,
    win32SurfaceOpened, win32MakeTopmost,        win32PollEvent,
    win32ReadWindowPosition, win32ShowFatalMessage, win32DestroyWindow,
};
