// Looks at a running gauge from another process, for every Wine test, the soak and the bench.
// A window is named by its process's id (hexadecimal, as the gauge writes it into its block
// names), or as class:NAME by its class.
//
//   wine_probe list TITLE                  every visible top-level window with that title (dialogs
//                                          left out): "pid=HEX clientorigin=X,Y rect=L,T,R,B"
//                                          a line, then count=N
//   wine_probe window WINDOW MS            wait for the window; its facts, one a line
//   wine_probe move WINDOW X Y             move the outer frame's top-left corner
//   wine_probe close WINDOW [N]            post WM_CLOSE (behind N messages of no meaning)
//   wine_probe sysclose WINDOW             the system menu's close command (WM_SYSCOMMAND)
//   wine_probe texts WINDOW                the texts of its child controls, text=... one a line
//   wine_probe gone TITLE MS               wait until no window with that title (or class:NAME)
//                                          is left
//   wine_probe message TITLE MS            wait for a message box, print it, press OK
//   wine_probe atoms NAME...               NAME=present|absent for each, then present=N
//   wine_probe sample PID                  handles, threads and memory of the process, one a line
//   wine_probe hold PATH SHARE RELEASE MS  open PATH sharing none|read|readwrite with others
//                                          (SHARE+del: asking for delete access too), print
//                                          held (or failed=CODE), keep it open until the file
//                                          RELEASE exists or MS have passed
//   wine_probe look WHERE MS FACT=on|off...
//                                          wait up to MS until every picture fact is as given;
//                                          exit 0 once they all are, 1 if not
//   wine_probe watch WHERE MS INTERVAL_US FACT...
//                                          for MS, every INTERVAL_US: "<realtime us> <index>
//                                          <fact> on|off rrggbb" at the start and on each change
//   wine_probe needle WHERE                angle=DEG, the needle's angle in whole degrees as the
//                                          screen shows it, or angle=none
//   wine_probe dpichange WINDOW DPI SIDE [X Y]
//                                          what the system does when the window is dragged onto
//                                          a monitor of DPI: asks the size (WM_GETDPISCALEDSIZE),
//                                          prints it beside the system's outer size for a client
//                                          area of SIDE, and sends WM_DPICHANGED with a rectangle
//                                          of the size asked at X, Y (else where it is)
//   wine_probe frame WINDOW DPI NEEDLE_DEG RING LIGHTS OPTION LAMP [OUT]
//                                          the client area on the screen against the software
//                                          layer's frame at DPI with the needle at NEEDLE_DEG
//                                          and those readings (LAMP 0/1):
//                                          exit 0 when they are as close as the two layers may
//                                          be; OUT-screen.png and OUT-reference.png when given
//
// WHERE is a WINDOW, whose client area is the gauge's surface, or @X,Y, the screen point where
// a surface at 100 % will stand. The probe is per-monitor DPI aware like the gauge, so
// every figure is in the screen's own pixels.
//
// Picture facts, read from the screen as the pilot sees it:
//   lamp          the red lamp, at its centre
//   glow          the warm glow over the face, at the lamp's centre while the lamp is off
//   needle:DEG    the needle's shaft at DEG degrees (clockwise from twelve o'clock)
//   bare:X,Y      nothing drawn over the background at surface point (X, Y)
//
// The screen is read through GDI's screen device context: Wine composes it from what the X
// server shows, so it is what a pilot sees, in the same coordinates the window reports, with no
// screenshot files and no second program; one process waits for a whole condition.
#include <windows.h>
#include <psapi.h>
#include <winternl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame_difference.h"
#include "gauge_frame.h"
#include "gauge_render.h"
#include "gauge_state.h"
#include "png_writer.h"
#include "software_sprite_layer.h"
#include "win32_test_window.h"

namespace {

// ---- windows ----------------------------------------------------------------------------------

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
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    RECT frame = {};
    GetWindowRect(window, &frame);
    std::printf("pid=%lX clientorigin=%ld,%ld rect=%ld,%ld,%ld,%ld\n",
                static_cast<unsigned long>(pid), origin.x, origin.y, frame.left, frame.top,
                frame.right, frame.bottom);
}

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
    ++search->count;
    if (search->found == nullptr) {
        search->found = window;
    }
    if (search->print) {
        printWindowLine(window);
    }
    return TRUE;
}

DWORD parsePid(const char* text) {
    return std::strtoul(text, nullptr, 16);
}

DWORD parseMs(const char* text) {
    return std::strtoul(text, nullptr, 10);
}

int listWindows(const char* title) {
    WindowSearch search = {0, title, nullptr, 0, true};
    EnumWindows(visitWindow, reinterpret_cast<LPARAM>(&search));
    std::printf("count=%d\n", search.count);
    return 0;
}

HWND waitForWindow(DWORD pid, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        WindowSearch search = {pid, nullptr, nullptr, 0, false};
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

// The window a command names: a process id (its visible top-level window) or class:NAME (the
// visible top-level window of that class). Says so when there is none after timeoutMs.
HWND windowOrSay(const char* name, DWORD timeoutMs) {
    HWND window = nullptr;
    if (std::strncmp(name, "class:", 6) == 0) {
        DWORD start = GetTickCount();
        for (;;) {
            window = FindWindowA(name + 6, nullptr);
            if ((window != nullptr && IsWindowVisible(window)) ||
                GetTickCount() - start >= timeoutMs) {
                break;
            }
            Sleep(20);
        }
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

template <typename Proc>
Proc user32Function(const char* name) {
    return reinterpret_cast<Proc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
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
        r = {0, 0, side, side};
        AdjustWindowRectEx(&r, style, FALSE, 0);
    }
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
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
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
    for (int i = 0; i < flood; ++i) {
        PostMessageA(window, WM_APP + 7, static_cast<WPARAM>(i), 0);
    }
    if (systemMenu) {
        PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
    std::printf("closed\n");
    return 0;
}

int waitGone(const char* title, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        bool byClass = std::strncmp(title, "class:", 6) == 0;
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

BOOL CALLBACK findStaticText(HWND child, LPARAM out) {
    char className[32] = {};
    GetClassNameA(child, className, sizeof className);
    if (lstrcmpiA(className, "Static") == 0 && GetWindowTextLengthA(child) > 0) {
        GetWindowTextA(child, reinterpret_cast<char*>(out), 256);
        return FALSE;
    }
    return TRUE;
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
    EnumChildWindows(box, findStaticText, reinterpret_cast<LPARAM>(text));
    // In hex: the text's bytes as the code page gives them.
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

BOOL CALLBACK printChildText(HWND child, LPARAM) {
    char text[256] = {};
    GetWindowTextA(child, text, sizeof text);
    std::printf("text=%s\n", text);
    return TRUE;
}

int printTexts(const char* name) {
    HWND window = windowOrSay(name, 5000);
    if (window == nullptr) {
        return 1;
    }
    EnumChildWindows(window, printChildText, 0);
    return 0;
}

// ---- atoms, files -----------------------------------------------------------------------------

int findAtoms(int count, char** names) {
    int present = 0;
    for (int i = 0; i < count; ++i) {
        bool there = GlobalFindAtomA(names[i]) != 0;
        if (there) {
            ++present;
        }
        std::printf("%s=%s\n", names[i], there ? "present" : "absent");
    }
    std::printf("present=%d\n", present);
    return 0;
}

int holdFile(const char* path, const char* shareOption, const char* release, DWORD maxMs) {
    DWORD share = 0;
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    std::string shareText = shareOption;
    const std::string withDelete = "+del";
    if (shareText.size() > withDelete.size() &&
        shareText.compare(shareText.size() - withDelete.size(), withDelete.size(), withDelete) ==
            0) {
        access |= DELETE;
        shareText.resize(shareText.size() - withDelete.size());
    }
    const char* shareName = shareText.c_str();
    if (std::strcmp(shareName, "read") == 0) {
        share = FILE_SHARE_READ;
    } else if (std::strcmp(shareName, "readwrite") == 0) {
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    } else if (std::strcmp(shareName, "none") != 0) {
        return 2;
    }
    HANDLE file =
        CreateFileA(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("failed=%lu\n", GetLastError());
        std::fflush(stdout);
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    DWORD start = GetTickCount();
    while (GetFileAttributesA(release) == INVALID_FILE_ATTRIBUTES &&
           GetTickCount() - start < maxMs) {
        Sleep(20);
    }
    CloseHandle(file);
    std::printf("released\n");
    return 0;
}

// ---- the process ------------------------------------------------------------------------------

// The system's process list: the handle and thread counts of any process. Wine answers
// GetProcessHandleCount for another process with 0, and this list with the real count.
bool listedCounts(DWORD pid, DWORD* handles, DWORD* threads) {
    using QueryFn = NTSTATUS(WINAPI*)(SYSTEM_INFORMATION_CLASS, void*, ULONG, ULONG*);
    QueryFn query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) {
        return false;
    }
    ULONG size = 1 << 16;
    for (int attempt = 0; attempt < 8; ++attempt, size *= 2) {
        char* buffer = static_cast<char*>(std::malloc(size));
        if (buffer == nullptr) {
            return false;
        }
        ULONG needed = 0;
        NTSTATUS status = query(SystemProcessInformation, buffer, size, &needed);
        if (status == 0) {
            bool found = false;
            for (char* at = buffer;;) {
                SYSTEM_PROCESS_INFORMATION* entry =
                    reinterpret_cast<SYSTEM_PROCESS_INFORMATION*>(at);
                if (reinterpret_cast<ULONG_PTR>(entry->UniqueProcessId) == pid) {
                    *handles = entry->HandleCount;
                    *threads = entry->NumberOfThreads;
                    found = true;
                    break;
                }
                if (entry->NextEntryOffset == 0) {
                    break;
                }
                at += entry->NextEntryOffset;
            }
            std::free(buffer);
            return found;
        }
        std::free(buffer);
    }
    return false;
}

// The process's address space as Windows keeps it: committed private bytes (what PrivateUsage
// counts on Windows) and committed bytes of mapped views (a view left mapped would show here).
// Wine gives PrivateUsage of another process as 0, but answers this walk.
void walkAddressSpace(HANDLE process, unsigned long long* privateBytes,
                      unsigned long long* mappedBytes) {
    *privateBytes = 0;
    *mappedBytes = 0;
    MEMORY_BASIC_INFORMATION region;
    char* at = nullptr;
    while (VirtualQueryEx(process, at, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT) {
            if (region.Type == MEM_PRIVATE) {
                *privateBytes += region.RegionSize;
            }
            if (region.Type == MEM_MAPPED) {
                *mappedBytes += region.RegionSize;
            }
        }
        char* next = static_cast<char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) {
            break;
        }
        at = next;
    }
}

// private: PrivateUsage, or where Wine gives 0 for another process, the committed private bytes
// of its address space; resident: PagefileUsage, under Wine the Linux process's resident
// anonymous memory (the software renderer's included).
int sampleProcess(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process == nullptr) {
        std::printf("error=open %lu\n", GetLastError());
        return 1;
    }
    DWORD handles = 0;
    DWORD listedHandles = 0;
    DWORD threads = 0;
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof memory;
    bool ok = GetProcessHandleCount(process, &handles) &&
              GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                   sizeof memory);
    unsigned long long committed = 0;
    unsigned long long mapped = 0;
    if (ok) {
        walkAddressSpace(process, &committed, &mapped);
    }
    CloseHandle(process);
    if (!ok) {
        std::printf("error=query %lu\n", GetLastError());
        return 1;
    }
    if (!listedCounts(pid, &listedHandles, &threads)) {
        std::printf("error=not listed\n");
        return 1;
    }
    if (handles == 0) {
        handles = listedHandles;
    }
    unsigned long long privateBytes = memory.PrivateUsage != 0 ? memory.PrivateUsage : committed;
    std::printf("handles=%lu\nthreads=%lu\nprivate=%llu\nmapped=%llu\nresident=%llu\n",
                static_cast<unsigned long>(handles), static_cast<unsigned long>(threads),
                privateBytes, mapped, static_cast<unsigned long long>(memory.PagefileUsage));
    return 0;
}

// ---- picture facts ----------------------------------------------------------------------------

// Facts are placed on the surface at 100 % (96 dpi); at another DPI of the window a pixel's
// index is scaled by the gauge's rule (times dpi / 96, a half rounded up), a position on pixel
// edges by the same ratio, rounded down to the pixel it falls in.
constexpr int BASE_DPI = 96;
// The lamp's centre pixel; the glow is looked for there too, where the face is plain.
constexpr double LAMP_X = 60;
constexpr double LAMP_Y = 50;
// The needle's pivot on pixel edges, and the radius on its shaft where it is looked for.
constexpr double PIVOT_X = 133;
constexpr double PIVOT_Y = 123;
constexpr double NEEDLE_RADIUS = 60;
constexpr double PI = 3.14159265358979323846;

// Each colour and how near a pixel must be to it, in its largest channel difference. Drawn
// under Wine: the lamp is #FF0000 (#FF3003 under the glow), the needle's shaft #E6E6E6 (up to
// #FFFFD6 under the glow), the background #141414 (#4A3205 under the glow at the lamp's centre).
constexpr COLORREF LAMP_COLOUR = RGB(0xFF, 0x00, 0x00);
constexpr int LAMP_NEAR = 90;
constexpr COLORREF NEEDLE_COLOUR = RGB(0xE6, 0xE6, 0xE6);
constexpr int NEEDLE_NEAR = 48;
constexpr COLORREF BACKGROUND_COLOUR = RGB(0x14, 0x14, 0x14);
constexpr int BACKGROUND_NEAR = 12;

enum FactKind {
    FACT_LAMP,
    FACT_GLOW,
    FACT_NEEDLE,
    FACT_BARE
};

struct Fact {
    const char* text;
    FactKind kind;
    double x, y;  // surface point at 100 %
    bool onEdges; // a position on pixel edges, else a pixel's index
    bool wanted;
    int screenX, screenY;
};

int scaledOffset(double v, bool onEdges, int dpi) {
    if (onEdges) {
        return static_cast<int>(std::floor(v * dpi / BASE_DPI));
    }
    return (static_cast<int>(v) * dpi + BASE_DPI / 2) / BASE_DPI;
}

int colourDistance(COLORREF a, COLORREF b) {
    int d = std::abs(static_cast<int>(GetRValue(a)) - static_cast<int>(GetRValue(b)));
    int dg = std::abs(static_cast<int>(GetGValue(a)) - static_cast<int>(GetGValue(b)));
    int db = std::abs(static_cast<int>(GetBValue(a)) - static_cast<int>(GetBValue(b)));
    if (dg > d) {
        d = dg;
    }
    if (db > d) {
        d = db;
    }
    return d;
}

bool factHolds(FactKind kind, COLORREF seen) {
    switch (kind) {
    case FACT_LAMP:
        return colourDistance(seen, LAMP_COLOUR) <= LAMP_NEAR;
    case FACT_GLOW:
        return colourDistance(seen, BACKGROUND_COLOUR) > BACKGROUND_NEAR &&
               colourDistance(seen, LAMP_COLOUR) > LAMP_NEAR;
    case FACT_NEEDLE:
        return colourDistance(seen, NEEDLE_COLOUR) <= NEEDLE_NEAR;
    case FACT_BARE:
        return colourDistance(seen, BACKGROUND_COLOUR) <= BACKGROUND_NEAR;
    }
    return false;
}

// "lamp", "glow", "needle:DEG" or "bare:X,Y", with "=on" or "=off" when withState.
bool parseFact(char* text, bool withState, Fact* fact) {
    fact->text = text;
    fact->wanted = true;
    if (withState) {
        char* equals = std::strrchr(text, '=');
        if (equals == nullptr) {
            return false;
        }
        *equals = 0;
        if (std::strcmp(equals + 1, "on") == 0) {
            fact->wanted = true;
        } else if (std::strcmp(equals + 1, "off") == 0) {
            fact->wanted = false;
        } else {
            return false;
        }
    }
    double degrees = 0;
    int x = 0;
    int y = 0;
    fact->onEdges = false;
    if (std::strcmp(text, "lamp") == 0 || std::strcmp(text, "glow") == 0) {
        fact->kind = text[0] == 'l' ? FACT_LAMP : FACT_GLOW;
        fact->x = LAMP_X;
        fact->y = LAMP_Y;
        return true;
    }
    if (std::sscanf(text, "needle:%lf", &degrees) == 1) {
        double radians = degrees * PI / 180.0;
        fact->kind = FACT_NEEDLE;
        fact->onEdges = true;
        fact->x = PIVOT_X + NEEDLE_RADIUS * std::sin(radians);
        fact->y = PIVOT_Y - NEEDLE_RADIUS * std::cos(radians);
        return true;
    }
    if (std::sscanf(text, "bare:%d,%d", &x, &y) == 2) {
        fact->kind = FACT_BARE;
        fact->x = x;
        fact->y = y;
        return true;
    }
    return false;
}

// The screen point of the surface's origin and its DPI, from a window or "@X,Y" (at 100 %).
bool findSurface(const char* where, POINT* origin, int* dpi) {
    *dpi = BASE_DPI;
    if (where[0] == '@') {
        long x = 0;
        long y = 0;
        if (std::sscanf(where + 1, "%ld,%ld", &x, &y) != 2) {
            return false;
        }
        origin->x = x;
        origin->y = y;
        return true;
    }
    HWND window = windowOrSay(where, 5000);
    if (window == nullptr) {
        return false;
    }
    origin->x = 0;
    origin->y = 0;
    ClientToScreen(window, origin);
    const UINT windowDpi = dpiOfWindow(window);
    if (windowDpi != 0) {
        *dpi = static_cast<int>(windowDpi);
    }
    return true;
}

int parseFacts(const char* where, int count, char** texts, bool withState, Fact* facts) {
    POINT origin = {};
    int dpi = BASE_DPI;
    if (count < 1 || count > 16) {
        return 2;
    }
    for (int i = 0; i < count; ++i) {
        if (!parseFact(texts[i], withState, &facts[i])) {
            std::fprintf(stderr, "wine_probe: no such fact: %s\n", texts[i]);
            return 2;
        }
    }
    if (!findSurface(where, &origin, &dpi)) {
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        facts[i].screenX = origin.x + scaledOffset(facts[i].x, facts[i].onEdges, dpi);
        facts[i].screenY = origin.y + scaledOffset(facts[i].y, facts[i].onEdges, dpi);
    }
    return 0;
}

void printColour(COLORREF c) {
    std::printf("%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
}

int lookFor(const char* where, DWORD timeoutMs, int count, char** texts) {
    Fact facts[16];
    int rc = parseFacts(where, count, texts, true, facts);
    if (rc != 0) {
        return rc;
    }
    HDC screen = GetDC(nullptr);
    DWORD start = GetTickCount();
    COLORREF seen[16];
    bool all = false;
    for (;;) {
        all = true;
        for (int i = 0; i < count; ++i) {
            seen[i] = GetPixel(screen, facts[i].screenX, facts[i].screenY);
            if (factHolds(facts[i].kind, seen[i]) != facts[i].wanted) {
                all = false;
            }
        }
        if (all || GetTickCount() - start >= timeoutMs) {
            break;
        }
        Sleep(20);
    }
    ReleaseDC(nullptr, screen);
    for (int i = 0; i < count; ++i) {
        std::printf("%s=%s at %d,%d: ", facts[i].text,
                    factHolds(facts[i].kind, seen[i]) ? "on" : "off", facts[i].screenX,
                    facts[i].screenY);
        printColour(seen[i]);
        std::printf("\n");
    }
    std::printf("reached=%d\nms=%lu\n", all ? 1 : 0,
                static_cast<unsigned long>(GetTickCount() - start));
    return all ? 0 : 1;
}

// The needle's angle as the screen shows it, in whole degrees: the mean direction of the points
// of the circle its shaft is looked for on that show the shaft.
int measureNeedle(const char* where) {
    char text[] = "needle:0";
    Fact fact;
    POINT origin = {};
    int dpi = BASE_DPI;
    if (!parseFact(text, false, &fact) || !findSurface(where, &origin, &dpi)) {
        return 1;
    }
    HDC screen = GetDC(nullptr);
    double sumX = 0;
    double sumY = 0;
    int seen = 0;
    for (int degrees = 0; degrees < 360; ++degrees) {
        double radians = degrees * PI / 180.0;
        double x = PIVOT_X + NEEDLE_RADIUS * std::sin(radians);
        double y = PIVOT_Y - NEEDLE_RADIUS * std::cos(radians);
        COLORREF c = GetPixel(screen, origin.x + scaledOffset(x, true, dpi),
                              origin.y + scaledOffset(y, true, dpi));
        if (factHolds(FACT_NEEDLE, c)) {
            sumX += std::sin(radians);
            sumY += std::cos(radians);
            ++seen;
        }
    }
    ReleaseDC(nullptr, screen);
    if (seen == 0) {
        std::printf("angle=none\n");
        return 0;
    }
    double mean = std::atan2(sumX, sumY) * 180.0 / PI;
    if (mean < 0) {
        mean += 360.0;
    }
    std::printf("angle=%d\n", static_cast<int>(mean + 0.5) % 360);
    return 0;
}

// Microseconds since 1970 on the realtime clock, the one Linux programs and Wine's read.
long long realtimeMicros() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    return static_cast<long long>(t.QuadPart / 10) - 11644473600LL * 1000000;
}

// A pause shorter than Sleep's millisecond.
void pause(DWORD micros) {
    using DelayFn = LONG(WINAPI*)(BOOLEAN, LARGE_INTEGER*);
    static DelayFn delay = reinterpret_cast<DelayFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDelayExecution")));
    LARGE_INTEGER interval;
    interval.QuadPart = -static_cast<LONGLONG>(micros) * 10;
    if (delay == nullptr || delay(FALSE, &interval) != 0) {
        Sleep(micros / 1000);
    }
}

int watchFacts(const char* where, DWORD ms, DWORD intervalUs, int count, char** texts) {
    Fact facts[16];
    int rc = parseFacts(where, count, texts, false, facts);
    if (rc != 0) {
        return rc;
    }
    COLORREF last[16];
    bool seen = false;
    HDC screen = GetDC(nullptr);
    long long end = realtimeMicros() + static_cast<long long>(ms) * 1000;
    for (long long now = realtimeMicros(); now < end; now = realtimeMicros()) {
        for (int i = 0; i < count; ++i) {
            COLORREF c = GetPixel(screen, facts[i].screenX, facts[i].screenY);
            if (!seen || c != last[i]) {
                std::printf("%lld %d %s %s ", now, i, facts[i].text,
                            factHolds(facts[i].kind, c) ? "on" : "off");
                printColour(c);
                std::printf("\n");
                last[i] = c;
            }
        }
        seen = true;
        std::fflush(stdout);
        pause(intervalUs);
    }
    ReleaseDC(nullptr, screen);
    return 0;
}

// ---- display scale, whole frames ---------------------------------------------------------------

// Under Wine a message's pointer reaches the other process as it is, so the data it points to
// is put into the gauge's memory; and at the same address in the probe's own, should the system
// copy it across the way Windows does for some messages.
struct SharedBlock {
    HANDLE process;
    void* remote;
    void* local;
};

bool shareBlock(HWND window, const void* data, SIZE_T size, SharedBlock* block) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    block->process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (block->process == nullptr) {
        return false;
    }
    block->remote =
        VirtualAllocEx(block->process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (block->remote == nullptr ||
        !WriteProcessMemory(block->process, block->remote, data, size, nullptr)) {
        return false;
    }
    block->local = VirtualAlloc(block->remote, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (block->local != nullptr) {
        std::memcpy(block->local, data, size);
    }
    return true;
}

void releaseBlock(SharedBlock* block) {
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

LRESULT sendWithBlock(HWND window, UINT message, WPARAM wParam, void* data, SIZE_T size) {
    SharedBlock block = {};
    DWORD_PTR result = 0;
    if (shareBlock(window, data, size, &block)) {
        SendMessageTimeoutA(window, message, wParam, reinterpret_cast<LPARAM>(block.remote),
                            SMTO_BLOCK, 5000, &result);
        ReadProcessMemory(block.process, block.remote, data, size, nullptr);
    }
    releaseBlock(&block);
    return static_cast<LRESULT>(result);
}

// What the system does when the window is dragged onto a monitor of another DPI: asks the size
// (WM_GETDPISCALEDSIZE) and sends WM_DPICHANGED with a rectangle of that size at `corner` (else
// where the window is). adjusted is the system's outer size for a client area of `side`.
int changeDpi(const char* name, UINT dpi, int side, const POINT* corner) {
    HWND window = windowOrSay(name, 5000);
    if (window == nullptr) {
        return 1;
    }
    const UINT WM_GETDPISCALEDSIZE_ = 0x02E4;
    SIZE asked = {0, 0};
    const LRESULT answered = sendWithBlock(window, WM_GETDPISCALEDSIZE_, dpi, &asked, sizeof asked);
    const SIZE rule = outerSizeFor(side, dpi);
    std::printf("scaledsize=%ldx%ld\nanswered=%d\n", asked.cx, asked.cy, answered != 0 ? 1 : 0);
    std::printf("adjusted=%ldx%ld\n", rule.cx, rule.cy);
    RECT frame = {};
    GetWindowRect(window, &frame);
    const SIZE size = answered != 0 ? asked : rule;
    const POINT at = corner != nullptr ? *corner : POINT{frame.left, frame.top};
    RECT suggested = {at.x, at.y, at.x + size.cx, at.y + size.cy};
    sendWithBlock(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), &suggested, sizeof suggested);
    std::printf("suggested=%ld,%ld,%ld,%ld\n", suggested.left, suggested.top, suggested.right,
                suggested.bottom);
    return 0;
}

void writeRgbAsPng(const std::string& path, const std::vector<uint8_t>& rgb, int side) {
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

// The client area on the screen against the software layer's frame (the reference picture) at
// DPI for the readings given, the needle at the angle the caller expects (not the one the
// gauge's calibration gives); OUT-screen.png and OUT-reference.png when out is given.
int compareFrame(const char* name, int dpi, double needleDegrees, int ring, int lights, int option,
                 bool lamp, const char* out) {
    HWND window = windowOrSay(name, 5000);
    if (window == nullptr) {
        return 1;
    }
    const int side = scaledLength(SURFACE_SIZE, dpi);

    // The ring turns against its byte: a byte of +1 is one degree anticlockwise.
    needleAngle = static_cast<float>(needleDegrees);
    ringAngle = -ring;
    gaugeReadings.lightsByte = static_cast<uint8_t>(lights);
    settings.light = static_cast<int8_t>(option);
    spriteLayerUse(&spriteLayerSoftware);
    initDrawingLayer();
    if (!openDrawingSurface(nullptr, dpi)) {
        std::printf("reference=none\n");
        return 1;
    }
    loadGaugeSprites();
    composeFrame(lamp);
    const std::vector<uint8_t> reference(
        softwarePresentedFrame(), softwarePresentedFrame() + static_cast<size_t>(side) * side * 3);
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
    std::printf("side=%d\nneedle=%g\nmax=%d\nover1=%d\nover8=%d\nclose=%d\n", side, needleAngle,
                d.maxLevels, d.pixelsOver1, d.pixelsOver8, close ? 1 : 0);
    if (out != nullptr) {
        writeRgbAsPng(std::string(out) + "-screen.png", screen, side);
        writeRgbAsPng(std::string(out) + "-reference.png", reference, side);
    }
    return close ? 0 : 1;
}

// Screen coordinates in physical pixels, whatever the display's scale.
void becomeDpiAware() {
    using SetContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    SetContextFn setContext = reinterpret_cast<SetContextFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("user32.dll"), "SetProcessDpiAwarenessContext")));
    if (setContext == nullptr || !setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
        SetProcessDPIAware();
    }
}

int usage() {
    std::fprintf(
        stderr, "usage: wine_probe list TITLE | window WINDOW MS | move WINDOW X Y |\n"
                "       close WINDOW | sysclose WINDOW | texts WINDOW | gone TITLE MS |\n"
                "       message TITLE MS | atoms NAME... | sample PID |\n"
                "       hold PATH none|read|readwrite RELEASE MS | look WHERE MS FACT=on|off... |\n"
                "       watch WHERE MS INTERVAL_US FACT... | needle WHERE |\n"
                "       dpichange WINDOW DPI SIDE [X Y] |\n"
                "       frame WINDOW DPI NEEDLE_DEG RING LIGHTS OPTION LAMP [OUT]\n"
                "WINDOW: PID (hexadecimal) or class:NAME; WHERE: WINDOW or @X,Y;\n"
                "facts: lamp glow needle:DEG bare:X,Y\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    becomeDpiAware();
    const char* command = argv[1];
    if (std::strcmp(command, "list") == 0 && argc == 3) {
        return listWindows(argv[2]);
    }
    if (std::strcmp(command, "window") == 0 && argc == 4) {
        return printWindow(argv[2], parseMs(argv[3]));
    }
    if (std::strcmp(command, "move") == 0 && argc == 5) {
        return moveWindow(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    }
    if (std::strcmp(command, "close") == 0 && (argc == 3 || argc == 4)) {
        return closeWindow(argv[2], false, argc == 4 ? std::atoi(argv[3]) : 0);
    }
    if (std::strcmp(command, "sysclose") == 0 && argc == 3) {
        return closeWindow(argv[2], true, 0);
    }
    if (std::strcmp(command, "gone") == 0 && argc == 4) {
        return waitGone(argv[2], parseMs(argv[3]));
    }
    if (std::strcmp(command, "message") == 0 && argc == 4) {
        return answerMessage(argv[2], parseMs(argv[3]));
    }
    if (std::strcmp(command, "atoms") == 0 && argc >= 3) {
        return findAtoms(argc - 2, argv + 2);
    }
    if (std::strcmp(command, "sample") == 0 && argc == 3) {
        return sampleProcess(parsePid(argv[2]));
    }
    if (std::strcmp(command, "hold") == 0 && argc == 6) {
        return holdFile(argv[2], argv[3], argv[4], parseMs(argv[5]));
    }
    if (std::strcmp(command, "texts") == 0 && argc == 3) {
        return printTexts(argv[2]);
    }
    if (std::strcmp(command, "needle") == 0 && argc == 3) {
        return measureNeedle(argv[2]);
    }
    if (std::strcmp(command, "dpichange") == 0 && (argc == 5 || argc == 7)) {
        const POINT corner = {argc == 7 ? std::atoi(argv[5]) : 0,
                              argc == 7 ? std::atoi(argv[6]) : 0};
        return changeDpi(argv[2], static_cast<UINT>(std::atoi(argv[3])), std::atoi(argv[4]),
                         argc == 7 ? &corner : nullptr);
    }
    if (std::strcmp(command, "frame") == 0 && (argc == 9 || argc == 10)) {
        return compareFrame(argv[2], std::atoi(argv[3]), std::atof(argv[4]), std::atoi(argv[5]),
                            std::atoi(argv[6]), std::atoi(argv[7]), std::atoi(argv[8]) != 0,
                            argc == 10 ? argv[9] : nullptr);
    }
    if (std::strcmp(command, "look") == 0 && argc >= 5) {
        return lookFor(argv[2], parseMs(argv[3]), argc - 4, argv + 4);
    }
    if (std::strcmp(command, "watch") == 0 && argc >= 6) {
        return watchFacts(argv[2], parseMs(argv[3]), parseMs(argv[4]), argc - 5, argv + 5);
    }
    return usage();
}
