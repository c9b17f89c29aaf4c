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
//   gauge_probe texts TITLE                  the texts of the window's child controls, in order
//
// A TITLE of the form class:NAME names the window by its class instead (the demo's window,
// whose title is not ASCII).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    RECT adjusted = {0, 0, 266, 266};
    AdjustWindowRectEx(&adjusted, WS_CAPTION | WS_SYSMENU, FALSE, 0);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    std::printf("title=%s\n", text);
    std::printf("client=%ldx%ld\n", client.right - client.left, client.bottom - client.top);
    std::printf("style=0x%08lX\n", static_cast<unsigned long>(style));
    std::printf("exstyle=0x%08lX\n", static_cast<unsigned long>(exStyle));
    std::printf("topmost=%d\n", (exStyle & WS_EX_TOPMOST) != 0 ? 1 : 0);
    std::printf("rect=%ld,%ld,%ld,%ld\n", frame.left, frame.top, frame.right, frame.bottom);
    std::printf("outer=%ldx%ld\n", frame.right - frame.left, frame.bottom - frame.top);
    std::printf("adjusted=%ldx%ld\n", adjusted.right - adjusted.left,
                adjusted.bottom - adjusted.top);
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
    if (argc >= 3 && std::strcmp(argv[1], "texts") == 0) {
        return printTexts(argv[2]);
    }
    std::fprintf(stderr, "usage: gauge_probe window|move|close|sysclose|gone|message|atoms|texts ...\n");
    return 2;
}
