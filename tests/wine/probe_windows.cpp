// Windows: finding them, their facts, moving and closing them, their texts and message boxes.
#include "wine_probe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Carries the filter into visitWindow and the findings back out, since EnumWindows passes its
// callback a single value.
struct WindowSearch {
    DWORD pid;         // 0: any process
    const char* title; // nullptr: any title
    HWND found;
    std::vector<ListedWindow>* list; // nullptr: the first is enough
};

// Returns TRUE on each path, so the enumeration runs to its end and found keeps the first match.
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
        char text[256] = {};
        GetWindowTextA(window, text, sizeof text);
        // The whole title must be equal, not a part of it. The buffer holds 255 characters, so a
        // longer title is compared in its cut form.
        if (std::strcmp(text, search->title) != 0) {
            return TRUE;
        }
    }
    // A process's message box is a visible top-level window too.
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::strcmp(className, "#32770") == 0) {
        return TRUE;
    }
    if (search->found == nullptr) {
        search->found = window;
    }
    if (search->list != nullptr) {
        // The place and the frame are those at the moment of the enumeration.
        ListedWindow listed = {window, pid, {0, 0}, {}};
        ClientToScreen(window, &listed.clientOrigin);
        GetWindowRect(window, &listed.frame);
        search->list->push_back(listed);
    }
    return TRUE;
}

struct ImageSearch {
    const char* path; // the end of the program's path, as Windows names the file
    HWND found;
    bool say; // print the programs of the windows seen
};

// Goes from the window to its process and from there to the program's path. FALSE stops the
// enumeration at the first match.
BOOL CALLBACK visitImage(HWND window, LPARAM context) {
    ImageSearch* search = reinterpret_cast<ImageSearch*>(context);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (!IsWindowVisible(window) || std::strcmp(className, "#32770") == 0) {
        return TRUE;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // The limited right is enough to ask for the path. A process that cannot be opened is passed
    // over and is not printed either.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return TRUE;
    }
    char image[MAX_PATH] = {};
    DWORD length = sizeof image;
    const bool named = QueryFullProcessImageNameA(process, 0, image, &length) != 0;
    CloseHandle(process);
    if (search->say) {
        std::printf("seen=%lX %s\n", static_cast<unsigned long>(pid), named ? image : "?");
    }
    const size_t have = std::strlen(image);
    const size_t want = std::strlen(search->path);
    // Compares the end of the path without regard to case. For C:\a\gauge.exe and gauge.exe the
    // comparison starts at character 14 - 9 = 5. Checking the lengths first keeps that subtraction
    // from wrapping below zero.
    if (named && have >= want && lstrcmpiA(image + (have - want), search->path) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

template <typename Proc>
Proc user32Function(const char* name) {
    // Looked up at run time, so the program still starts where user32 lacks the function. The
    // result is then null and callers must test it.
    return reinterpret_cast<Proc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
}

// out must point to at least 256 characters, the size answerMessageBox gives it. Static controls
// without text, such as one that shows an icon, are passed over.
BOOL CALLBACK findStaticText(HWND child, LPARAM out) {
    char className[32] = {};
    GetClassNameA(child, className, sizeof className);
    if (lstrcmpiA(className, "Static") == 0 && GetWindowTextLengthA(child) > 0) {
        GetWindowTextA(child, reinterpret_cast<char*>(out), 256);
        return FALSE;
    }
    return TRUE;
}

// Children without text add an empty string, so the list has one entry for each child visited.
BOOL CALLBACK addChildText(HWND child, LPARAM context) {
    char text[256] = {};
    GetWindowTextA(child, text, sizeof text);
    reinterpret_cast<std::vector<std::string>*>(context)->push_back(text);
    return TRUE;
}

} // namespace

// Looks at least once, even with a timeout of 0. A pid of 0 stands for any process, by
// visitWindow's rule.
HWND waitForProcessWindow(DWORD pid, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        WindowSearch search = {pid, nullptr, nullptr, nullptr};
        EnumWindows(visitWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            return search.found;
        }
        if (GetTickCount() - start >= timeoutMs) {
            return nullptr;
        }
        Sleep(20);
    }
}

std::vector<ListedWindow> windowsTitled(const char* title) {
    std::vector<ListedWindow> list;
    WindowSearch search = {0, title, nullptr, &list};
    EnumWindows(visitWindow, reinterpret_cast<LPARAM>(&search));
    return list;
}

// Hexadecimal, the form in which printWindow and visitImage print a process id: "1F4" is 500.
DWORD parsePid(const char* text) {
    return std::strtoul(text, nullptr, 16);
}

DWORD parseMs(const char* text) {
    return std::strtoul(text, nullptr, 10);
}

// The result is an exit code, 0 when the number is as expected.
int countWindows(const char* title, int expected) {
    const int count = static_cast<int>(windowsTitled(title).size());
    std::printf("count=%d\n", count);
    return count == expected ? 0 : 1;
}

// The window a command names: a process id (its visible top-level window), class:NAME (the
// visible top-level window of that class) or exe:PATH (that of the process whose program's path
// ends with PATH: the characters outside the code page of a folder's name may differ between
// two processes' views of it). Says so when there is none after timeoutMs.
HWND windowOrSay(const char* name, DWORD timeoutMs) {
    HWND window = nullptr;
    if (std::strncmp(name, "exe:", 4) == 0) {
        DWORD start = GetTickCount();
        for (;;) {
            ImageSearch search = {name + 4, nullptr, false};
            EnumWindows(visitImage, reinterpret_cast<LPARAM>(&search));
            window = search.found;
            if (window != nullptr || GetTickCount() - start >= timeoutMs) {
                if (window == nullptr) {
                    // The search has failed by now; one more pass prints the programs it could
                    // see, to show why none matched.
                    search.say = true;
                    EnumWindows(visitImage, reinterpret_cast<LPARAM>(&search));
                }
                break;
            }
            Sleep(20);
        }
    } else if (std::strncmp(name, "class:", 6) == 0) {
        DWORD start = GetTickCount();
        for (;;) {
            window = FindWindowA(name + 6, nullptr);
            // A window that exists but is still hidden counts as not there yet.
            if ((window != nullptr && IsWindowVisible(window)) ||
                GetTickCount() - start >= timeoutMs) {
                break;
            }
            Sleep(20);
        }
        // The wait may also have ended by timeout with a hidden window in hand, which must not be
        // returned.
        if (window != nullptr && !IsWindowVisible(window)) {
            window = nullptr;
        }
    } else {
        window = waitForProcessWindow(parsePid(name), timeoutMs);
    }
    if (window == nullptr) {
        std::printf("window=none\n");
    }
    return window;
}

// 0 stands for no answer, and callers put 96 in its place.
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
        // The rectangle is set again because the call that failed may have changed it.
        r = {0, 0, side, side};
        AdjustWindowRectEx(&r, style, FALSE, 0);
    }
    return {r.right - r.left, r.bottom - r.top};
}

// Belongs before any window or screen coordinate is used, since Windows may otherwise give an
// unaware process scaled positions. Where awareness per monitor is refused, awareness of the
// system's DPI is the fallback.
void becomeDpiAware() {
    using SetContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    SetContextFn setContext = reinterpret_cast<SetContextFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("user32.dll"), "SetProcessDpiAwarenessContext")));
    if (setContext == nullptr || !setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
        SetProcessDPIAware();
    }
}

// The window belongs to another process and can vanish between two calls. It is therefore tested
// at the start and again at the end, and false means that the facts may be incomplete.
bool readWindowFacts(HWND window, WindowFacts* out) {
    if (!IsWindow(window)) {
        return false;
    }
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    out->title = text;
    RECT client = {};
    GetClientRect(window, &client);
    out->client = {client.right - client.left, client.bottom - client.top};
    GetWindowRect(window, &out->frame);
    out->style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
    out->exStyle = static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE));
    out->topmost = (out->exStyle & WS_EX_TOPMOST) != 0;
    out->clientOrigin = {0, 0};
    ClientToScreen(window, &out->clientOrigin);
    out->dpi = dpiOfWindow(window);
    // The client's width serves for both sides, as the gauge's face is square. A DPI of 0 is
    // replaced by 96 here, while out->dpi keeps the 0.
    out->adjusted =
        outerSizeFor(out->client.cx, out->dpi != 0 ? out->dpi : USER_DEFAULT_SCREEN_DPI);
    out->pid = 0;
    GetWindowThreadProcessId(window, &out->pid);
    return IsWindow(window) != 0;
}

int printWindow(const char* name, DWORD timeoutMs) {
    HWND window = windowOrSay(name, timeoutMs);
    WindowFacts w;
    if (window == nullptr || !readWindowFacts(window, &w)) {
        return 1;
    }
    std::printf("title=%s\n", w.title.c_str());
    std::printf("client=%ldx%ld\n", w.client.cx, w.client.cy);
    std::printf("style=0x%08lX\n", static_cast<unsigned long>(w.style));
    std::printf("exstyle=0x%08lX\n", static_cast<unsigned long>(w.exStyle));
    std::printf("topmost=%d\n", w.topmost ? 1 : 0);
    std::printf("rect=%ld,%ld,%ld,%ld\n", w.frame.left, w.frame.top, w.frame.right, w.frame.bottom);
    std::printf("outer=%ldx%ld\n", w.frame.right - w.frame.left, w.frame.bottom - w.frame.top);
    std::printf("adjusted=%ldx%ld\n", w.adjusted.cx, w.adjusted.cy);
    std::printf("dpi=%u\n", w.dpi);
    std::printf("clientorigin=%ld,%ld\n", w.clientOrigin.x, w.clientOrigin.y);
    std::printf("pid=%lX\n", static_cast<unsigned long>(w.pid));
    return 0;
}

// The zero size is ignored because of SWP_NOSIZE; the other flags keep the window's place in the
// stacking order and leave the focus where it is.
bool moveWindowTo(HWND window, int x, int y) {
    return SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) !=
           0;
}

// The flood goes first, so the close has to wait its turn behind those messages in the window's
// queue. The result tells whether the close was posted, not whether the window has closed.
bool postClose(HWND window, bool systemMenu, int flood) {
    for (int i = 0; i < flood; ++i) {
        PostMessageA(window, WM_APP + 7, static_cast<WPARAM>(i), 0);
    }
    if (systemMenu) {
        return PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0) != 0;
    }
    return PostMessageA(window, WM_CLOSE, 0, 0) != 0;
}

int closeWindow(const char* name, bool systemMenu, int flood) {
    HWND window = windowOrSay(name, 5000);
    if (window == nullptr) {
        return 1;
    }
    postClose(window, systemMenu, flood);
    std::printf("closed\n");
    return 0;
}

// Hidden windows count too: the wait ends when no top-level window of that title or class exists
// at all.
bool waitNoWindow(const char* title, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    const bool byClass = std::strncmp(title, "class:", 6) == 0;
    while (FindWindowA(byClass ? title + 6 : nullptr, byClass ? nullptr : title) != nullptr) {
        if (GetTickCount() - start >= timeoutMs) {
            return false;
        }
        Sleep(20);
    }
    return true;
}

// All facts are gathered before OK is pressed, because the box and its children go away after
// that. False means that no visible box came up in time.
bool answerMessageBox(const char* title, DWORD timeoutMs, MessageBoxFacts* out) {
    *out = MessageBoxFacts();
    HWND box = nullptr;
    DWORD start = GetTickCount();
    for (;;) {
        box = FindWindowA("#32770", title);
        if (box != nullptr && IsWindowVisible(box)) {
            break;
        }
        if (GetTickCount() - start >= timeoutMs) {
            return false;
        }
        Sleep(20);
    }
    char text[256] = {};
    EnumChildWindows(box, findStaticText, reinterpret_cast<LPARAM>(text));
    out->text = text;
    HWND owner = GetWindow(box, GW_OWNER);
    char ownerTitle[256] = {};
    if (owner != nullptr) {
        GetWindowTextA(owner, ownerTitle, sizeof ownerTitle);
    }
    // "none" marks a box without an owner; an owner that has no title gives an empty text.
    out->owner = owner != nullptr ? ownerTitle : "none";
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        char className[32] = {};
        GetClassNameA(child, className, sizeof className);
        if (lstrcmpiA(className, "Button") == 0 && IsWindowVisible(child)) {
            ++out->buttons;
        }
    }
    // A box without an OK button is still reported, with pressedOk left false, and stays open.
    HWND ok = GetDlgItem(box, IDOK);
    if (ok != nullptr) {
        // Posted and not sent, so this call does not wait for the box's own thread to act on it.
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
        out->pressedOk = true;
    }
    return true;
}

std::vector<std::string> childTexts(HWND window) {
    std::vector<std::string> texts;
    EnumChildWindows(window, addChildText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}
