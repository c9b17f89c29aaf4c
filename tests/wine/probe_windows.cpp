// Windows: finding them, their facts, moving and closing them, their texts and message boxes.
#include "wine_probe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Carries one EnumWindows pass through its LPARAM: the caller sets the filters and the print flag,
// visitWindow fills found and count. Start each pass with a new one, since found keeps its first
// match and count only grows.
struct WindowSearch {
    DWORD pid;         // 0: any process
    const char* title; // nullptr: any title
    HWND found;
    int count;
    bool print;
};

void printWindowLine(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // The client area's point (0, 0) in screen coordinates; it differs from the corner in rect by
    // the window's border and caption.
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    RECT frame = {};
    GetWindowRect(window, &frame);
    std::printf("pid=%lX clientorigin=%ld,%ld rect=%ld,%ld,%ld,%ld\n",
                static_cast<unsigned long>(pid), origin.x, origin.y, frame.left, frame.top,
                frame.right, frame.bottom);
}

// Returns TRUE on every path, so the enumeration goes on after a match and count covers all
// matching windows.
BOOL CALLBACK visitWindow(HWND window, LPARAM context) {
    WindowSearch* search = reinterpret_cast<WindowSearch*>(context);
    if (!IsWindowVisible(window)) {
        return TRUE;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (search->pid != 0 && pid != search->pid) {
        return TRUE;
    }
    if (search->title != nullptr) {
        // The match is exact and case-sensitive, on at most 255 characters of the title.
        char text[256] = {};
        GetWindowTextA(window, text, sizeof text);
        if (std::strcmp(text, search->title) != 0) {
            return TRUE;
        }
    }
    // A process's message box is a visible top-level window too.
    char className[64] = {};
    // "#32770" is the system's class for dialogs. Without this test waitForWindow could return a
    // process's message box in place of its own window.
    GetClassNameA(window, className, sizeof className);
    if (std::strcmp(className, "#32770") == 0) {
        return TRUE;
    }
    ++search->count;
    if (search->found == nullptr) {
        search->found = window;
    }
    if (search->print) {
        printWindowLine(window);
    }
    return TRUE;
}

// Looks before it checks the time, so a timeout of 0 still gives one look. Returns nullptr when
// the time is up.
HWND waitForWindow(DWORD pid, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        WindowSearch search = {pid, nullptr, nullptr, 0, false};
        EnumWindows(visitWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            return search.found;
        }
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        if (GetTickCount() - start >= timeoutMs) {
            return nullptr;
        }
        Sleep(20);
    }
}

// Looks the function up at run time, so the program still starts where user32.dll lacks it. The
// result is then nullptr, which callers must check.
template <typename Proc>
Proc user32Function(const char* name) {
    return reinterpret_cast<Proc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
}

// The buffer behind out must hold 256 characters and stays as it was when nothing matches. FALSE
// stops the enumeration at the first Static that has text; those without are passed over.
BOOL CALLBACK findStaticText(HWND child, LPARAM out) {
    char className[32] = {};
    GetClassNameA(child, className, sizeof className);
    if (lstrcmpiA(className, "Static") == 0 && GetWindowTextLengthA(child) > 0) {
        GetWindowTextA(child, reinterpret_cast<char*>(out), 256);
        return FALSE;
    }
    return TRUE;
}

// EnumChildWindows also visits children of children, so nested controls get a line too; a control
// with no text gives an empty one.
BOOL CALLBACK printChildText(HWND child, LPARAM) {
    char text[256] = {};
    GetWindowTextA(child, text, sizeof text);
    std::printf("text=%s\n", text);
    return TRUE;
}

} // namespace

// Reads up to the first character that is no hexadecimal digit, so "1A4" gives 420. Text without
// digits gives 0, which visitWindow takes as any process.
DWORD parsePid(const char* text) {
    return std::strtoul(text, nullptr, 16);
}

DWORD parseMs(const char* text) {
    return std::strtoul(text, nullptr, 10);
}

// Returns 0 even when no window matches; the caller learns that from count=0.
int listWindows(const char* title) {
    WindowSearch search = {0, title, nullptr, 0, true};
    EnumWindows(visitWindow, reinterpret_cast<LPARAM>(&search));
    std::printf("count=%d\n", search.count);
    return 0;
}

// The window a command names: a process id (its visible top-level window) or class:NAME (the
// visible top-level window of that class). Says so when there is none after timeoutMs.
HWND windowOrSay(const char* name, DWORD timeoutMs) {
    HWND window = nullptr;
    if (std::strncmp(name, "class:", 6) == 0) {
        DWORD start = GetTickCount();
        for (;;) {
            // A window that exists but is still hidden does not end the wait.
            window = FindWindowA(name + 6, nullptr);
            if ((window != nullptr && IsWindowVisible(window)) ||
                GetTickCount() - start >= timeoutMs) {
                break;
            }
            Sleep(20);
        }
        // The loop may have ended by timeout with a hidden window in hand, which counts as none.
        if (window != nullptr && !IsWindowVisible(window)) {
            window = nullptr;
        }
    } else {
        window = waitForWindow(parsePid(name), timeoutMs);
    }
    if (window == nullptr) {
        std::printf("window=none\n");
    }
    return window;
}

UINT dpiOfWindow(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    auto get = user32Function<GetDpiForWindowFn>("GetDpiForWindow");
    return get != nullptr ? get(window) : 0;
}

// The outer size of a window of the gauge's style around a client area of side x side, by the
// system's rule at that DPI.
SIZE outerSizeFor(int side, UINT dpi) {
    using AdjustForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    const DWORD style = WS_CAPTION | WS_SYSMENU;
    RECT r = {0, 0, side, side};
    auto adjust = user32Function<AdjustForDpiFn>("AdjustWindowRectExForDpi");
    if (adjust == nullptr || !adjust(&r, style, FALSE, 0, dpi)) {
        // Starts again from the bare client square before falling back to the rule that takes no
        // DPI.
        r = {0, 0, side, side};
        AdjustWindowRectEx(&r, style, FALSE, 0);
    }
    // The adjusted rectangle reaches left of and above 0, so the size is a difference: left -3 and
    // right 253 around a side of 250 give 256.
    return {r.right - r.left, r.bottom - r.top};
}

int printWindow(const char* name, DWORD timeoutMs) {
    HWND window = windowOrSay(name, timeoutMs);
    if (window == nullptr) {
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
    // Takes the client width as the side of a square. An unknown DPI is replaced only for this
    // sum; the dpi line still prints 0.
    const SIZE adjusted =
        outerSizeFor(client.right - client.left, dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI);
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

int moveWindow(const char* name, int x, int y) {
    HWND window = windowOrSay(name, 5000);
    if (window == nullptr) {
        return 1;
    }
    // The flags make the call ignore the null window and the zero size, and keep the window from
    // being activated.
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Read back from the system, so the output shows where the window stands and not merely what
    // was asked.
    RECT frame = {};
    GetWindowRect(window, &frame);
    std::printf("rect=%ld,%ld,%ld,%ld\n", frame.left, frame.top, frame.right, frame.bottom);
    return 0;
}

int closeWindow(const char* name, bool systemMenu, int flood) {
    HWND window = windowOrSay(name, 5000);
    if (window == nullptr) {
        return 1;
    }
    // Posted messages keep their order, so the close request waits behind these: a flood of 3 puts
    // wParam 0, 1 and 2 ahead of it.
    for (int i = 0; i < flood; ++i) {
        PostMessageA(window, WM_APP + 7, static_cast<WPARAM>(i), 0);
    }
    if (systemMenu) {
        // Takes the longer way: the default handling of SC_CLOSE sends WM_CLOSE in its turn.
        PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
    // Says that the request was posted; the window may still be there, and waitGone can wait for
    // its end.
    std::printf("closed\n");
    return 0;
}

int waitGone(const char* title, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        bool byClass = std::strncmp(title, "class:", 6) == 0;
        // Visibility is not tested, so a hidden window or a dialog with that title still counts as
        // present.
        if (FindWindowA(byClass ? title + 6 : nullptr, byClass ? nullptr : title) == nullptr) {
            break;
        }
        if (GetTickCount() - start >= timeoutMs) {
            std::printf("gone=0\n");
            return 1;
        }
        Sleep(20);
    }
    std::printf("gone=1\n");
    return 0;
}

int answerMessage(const char* title, DWORD timeoutMs) {
    HWND box = nullptr;
    DWORD start = GetTickCount();
    for (;;) {
        box = FindWindowA("#32770", title);
        if (box != nullptr && IsWindowVisible(box)) {
            break;
        }
        if (GetTickCount() - start >= timeoutMs) {
            std::printf("message=none\n");
            return 1;
        }
        Sleep(20);
    }
    char text[256] = {};
    // Text, owner and buttons are all read before OK is pressed, while the box still exists. With
    // no match the text stays empty.
    EnumChildWindows(box, findStaticText, reinterpret_cast<LPARAM>(text));
    // In hex: the text's bytes as the code page gives them.
    std::printf("message=found\ntext=");
    // Unsigned bytes keep each at two digits: 0xE9 prints as E9, where a signed char would be
    // widened to FFFFFFE9.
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
    // The same notification a click makes the button send its parent, with the id in the low word
    // and the code in the high word, so neither mouse nor focus is needed.
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
    std::printf("pressed=OK\n");
    return 0;
}

int printTexts(const char* name) {
    HWND window = windowOrSay(name, 5000);
    if (window == nullptr) {
        return 1;
    }
    // A window without children prints nothing, and the command still returns 0.
    EnumChildWindows(window, printChildText, 0);
    return 0;
}
