/*
 * Opens a plain topmost window for render tests and copies pixels back from the screen. The copy
 * shows what is visible there, so the window must be uncovered and its messages handled before a
 * read. Creating and destroying it therefore both end by pumping the queue, and a client area read
 * is a screen read from the window's translated origin.
 */
#include "win32_test_window.h"

#include <windows.h>

#include <vector>

namespace {

const char* const CLASS_NAME = "QuillmoreRenderTest";

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    return DefWindowProcA(hwnd, message, w, l);
}

} // namespace

void* createTestGaugeWindow(int clientSide) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = CLASS_NAME;
    RegisterClassA(&wc); // may already exist from an earlier test
    const DWORD style = WS_CAPTION | WS_SYSMENU;
    RECT r = {0, 0, clientSide, clientSide};
    // Grows the rectangle around the client area, so left and top turn negative. With borders of 3
    // and a top of 26, a side of 266 gives -3 to 269, a window 272 wide. The style must be the one
    // the window is created with.
    AdjustWindowRectEx(&r, style, FALSE, 0);
    HWND hwnd = CreateWindowExA(0, CLASS_NAME, "render test", style, 0, 0, r.right - r.left,
                                r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    if (!hwnd) {
        return nullptr;
    }
    ShowWindow(hwnd, SW_SHOWNORMAL);
    // Keeps other ordinary windows from covering the pixels that are read; the zeros are ignored
    // because of the two flags.
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    pumpTestWindowMessages();
    return hwnd;
}

void destroyTestGaugeWindow(void* window) {
    if (window) {
        DestroyWindow(static_cast<HWND>(window));
    }
    pumpTestWindowMessages();
}

// Handles what is waiting for the calling thread's windows and returns once the queue is empty,
// without blocking.
void pumpTestWindowMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool readClientAreaFromScreen(void* window, uint8_t* rgb, int side) {
    POINT origin = {0, 0};
    ClientToScreen(static_cast<HWND>(window), &origin);
    return readScreenArea(origin.x, origin.y, side, side, rgb);
}

// The buffer must hold width * height * 3 bytes; it is left untouched on failure.
bool readScreenArea(int x, int y, int width, int height, uint8_t* rgb) {
    HDC screen = GetDC(nullptr);
    if (!screen) {
        return false;
    }
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    // A negative height puts the top row first, the order the caller gets.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    // Four bytes a pixel leave no padding between rows, so one index can run through the whole
    // image.
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(memory, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = memory && bitmap;
    if (ok) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, width, height, screen, x, y, SRCCOPY) != 0;
        // GDI may batch the copy; it has to be finished before the bits are read directly.
        GdiFlush();
        if (ok) {
            const uint8_t* p = static_cast<const uint8_t*>(bits);
            for (int i = 0; i < width * height; ++i) {
                // The bitmap stores blue, green, red and an unused byte, so red comes from offset
                // 2.
                rgb[i * 3 + 0] = p[i * 4 + 2];
                rgb[i * 3 + 1] = p[i * 4 + 1];
                rgb[i * 3 + 2] = p[i * 4 + 0];
            }
        }
        // The bitmap must be out of the device context before it can be deleted.
        SelectObject(memory, old);
    }
    if (bitmap) {
        DeleteObject(bitmap);
    }
    if (memory) {
        DeleteDC(memory);
    }
    ReleaseDC(nullptr, screen);
    return ok;
}
