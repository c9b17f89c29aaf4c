// What the proof drivers need to ask Windows about a running gauge, from another process:
//
//   proof_probe list TITLE                   every visible top-level window with that title:
//                                            "pid=HEX clientorigin=X,Y rect=L,T,R,B", then count=N
//   proof_probe window PID TIMEOUT_MS        wait for the visible top-level window of process PID
//                                            and print the same line for it
//   proof_probe close PID                    post WM_CLOSE to that window
//   proof_probe sample PID                   handles=N threads=N private=BYTES pagefile=BYTES
//                                            workingset=BYTES committed=BYTES mapped=BYTES
//   proof_probe pixels X,Y...                the screen's colour at each point, as rrggbb
//   proof_probe until MS X,Y:near|far:RRGGBB:D...
//                                            wait up to MS until every point is within (near) or
//                                            beyond (far) D of the colour in its largest channel
//                                            difference; exit 0 once they all hold, 1 if not
//   proof_probe atoms NAME...                NAME=present|absent for each, then present=N
//   proof_probe hold PATH SHARE RELEASE MS   open PATH sharing none|read|readwrite with others,
//                                            print held (or failed), keep it open until the file
//                                            RELEASE exists or MS have passed
//
// Process ids are hexadecimal, as the gauge writes them into its block names.
#include <windows.h>
#include <psapi.h>
#include <winternl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct WindowSearch {
    DWORD pid;        // 0: any process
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
    if (!IsWindowVisible(window)) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (search->pid != 0 && pid != search->pid) return TRUE;
    if (search->title) {
        char text[256] = {};
        GetWindowTextA(window, text, sizeof text);
        if (std::strcmp(text, search->title) != 0) return TRUE;
    }
    // A process's message box is a visible top-level window too; the gauge's own comes first
    // only by luck, so skip dialogs.
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::strcmp(className, "#32770") == 0) return TRUE;
    ++search->count;
    if (!search->found) search->found = window;
    if (search->print) printWindowLine(window);
    return TRUE;
}

DWORD parsePid(const char* text) { return std::strtoul(text, nullptr, 16); }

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
        if (search.found) return search.found;
        if (GetTickCount() - start >= timeoutMs) return nullptr;
        Sleep(20);
    }
}

int showWindow(DWORD pid, DWORD timeoutMs) {
    HWND window = waitForWindow(pid, timeoutMs);
    if (!window) {
        std::printf("window=none\n");
        return 1;
    }
    printWindowLine(window);
    return 0;
}

int closeWindow(DWORD pid) {
    HWND window = waitForWindow(pid, 5000);
    if (!window) {
        std::printf("window=none\n");
        return 1;
    }
    PostMessageA(window, WM_CLOSE, 0, 0);
    std::printf("closed\n");
    return 0;
}

// The system's process list: the handle and thread counts of any process. Wine answers
// GetProcessHandleCount for another process with 0, and this list with the real count.
bool listedCounts(DWORD pid, DWORD* handles, DWORD* threads) {
    typedef NTSTATUS(WINAPI * QueryFn)(SYSTEM_INFORMATION_CLASS, void*, ULONG, ULONG*);
    QueryFn query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"),
                                               "NtQuerySystemInformation")));
    if (!query) return false;
    ULONG size = 1 << 16;
    for (int attempt = 0; attempt < 8; ++attempt, size *= 2) {
        char* buffer = static_cast<char*>(std::malloc(size));
        if (!buffer) return false;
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
                if (entry->NextEntryOffset == 0) break;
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
            if (region.Type == MEM_PRIVATE) *privateBytes += region.RegionSize;
            if (region.Type == MEM_MAPPED) *mappedBytes += region.RegionSize;
        }
        char* next = static_cast<char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;
        at = next;
    }
}

int sampleProcess(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) {
        std::printf("error=open %lu\n", GetLastError());
        return 1;
    }
    DWORD handles = 0, listedHandles = 0, threads = 0;
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof memory;
    bool ok = GetProcessHandleCount(process, &handles) &&
              GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                   sizeof memory);
    unsigned long long committed = 0, mapped = 0;
    if (ok) walkAddressSpace(process, &committed, &mapped);
    CloseHandle(process);
    if (!ok) {
        std::printf("error=query %lu\n", GetLastError());
        return 1;
    }
    if (!listedCounts(pid, &listedHandles, &threads)) {
        std::printf("error=not listed\n");
        return 1;
    }
    if (handles == 0) handles = listedHandles;
    std::printf("handles=%lu threads=%lu private=%llu pagefile=%llu workingset=%llu "
                "committed=%llu mapped=%llu\n",
                static_cast<unsigned long>(handles), static_cast<unsigned long>(threads),
                static_cast<unsigned long long>(memory.PrivateUsage),
                static_cast<unsigned long long>(memory.PagefileUsage),
                static_cast<unsigned long long>(memory.WorkingSetSize), committed, mapped);
    return 0;
}

int readPixels(int count, char** points) {
    HDC screen = GetDC(nullptr);
    for (int i = 0; i < count; ++i) {
        int x = 0, y = 0;
        if (std::sscanf(points[i], "%d,%d", &x, &y) != 2) return 2;
        COLORREF c = GetPixel(screen, x, y);
        std::printf("%d,%d=%02x%02x%02x\n", x, y, GetRValue(c), GetGValue(c), GetBValue(c));
    }
    ReleaseDC(nullptr, screen);
    return 0;
}

struct PixelCondition {
    int x, y;
    bool within; // near, else far
    int r, g, b, distance;
};

bool parseCondition(const char* text, PixelCondition* c) {
    char mode[8] = {};
    unsigned colour = 0;
    if (std::sscanf(text, "%d,%d:%4[a-z]:%x:%d", &c->x, &c->y, mode, &colour, &c->distance) != 5)
        return false;
    if (std::strcmp(mode, "near") != 0 && std::strcmp(mode, "far") != 0) return false;
    c->within = mode[0] == 'n';
    c->r = (colour >> 16) & 0xFF;
    c->g = (colour >> 8) & 0xFF;
    c->b = colour & 0xFF;
    return true;
}

int channelDistance(COLORREF c, const PixelCondition& want) {
    int d = std::abs(int(GetRValue(c)) - want.r);
    int dg = std::abs(int(GetGValue(c)) - want.g);
    int db = std::abs(int(GetBValue(c)) - want.b);
    if (dg > d) d = dg;
    if (db > d) d = db;
    return d;
}

int waitForPixels(DWORD timeoutMs, int count, char** texts) {
    PixelCondition conditions[16];
    if (count < 1 || count > 16) return 2;
    for (int i = 0; i < count; ++i)
        if (!parseCondition(texts[i], &conditions[i])) return 2;
    HDC screen = GetDC(nullptr);
    DWORD start = GetTickCount();
    COLORREF seen[16];
    bool all = false;
    for (;;) {
        all = true;
        for (int i = 0; i < count; ++i) {
            seen[i] = GetPixel(screen, conditions[i].x, conditions[i].y);
            bool close = channelDistance(seen[i], conditions[i]) <= conditions[i].distance;
            if (close != conditions[i].within) all = false;
        }
        if (all || GetTickCount() - start >= timeoutMs) break;
        Sleep(20);
    }
    ReleaseDC(nullptr, screen);
    for (int i = 0; i < count; ++i)
        std::printf("%d,%d=%02x%02x%02x\n", conditions[i].x, conditions[i].y, GetRValue(seen[i]),
                    GetGValue(seen[i]), GetBValue(seen[i]));
    std::printf("reached=%d ms=%lu\n", all ? 1 : 0,
                static_cast<unsigned long>(GetTickCount() - start));
    return all ? 0 : 1;
}

int findAtoms(int count, char** names) {
    int present = 0;
    for (int i = 0; i < count; ++i) {
        bool there = GlobalFindAtomA(names[i]) != 0;
        if (there) ++present;
        std::printf("%s=%s\n", names[i], there ? "present" : "absent");
    }
    std::printf("present=%d\n", present);
    return 0;
}

int holdFile(const char* path, const char* shareName, const char* release, DWORD maxMs) {
    DWORD share = 0;
    if (std::strcmp(shareName, "read") == 0) share = FILE_SHARE_READ;
    else if (std::strcmp(shareName, "readwrite") == 0) share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    else if (std::strcmp(shareName, "none") != 0) return 2;
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("failed=%lu\n", GetLastError());
        std::fflush(stdout);
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    DWORD start = GetTickCount();
    while (GetFileAttributesA(release) == INVALID_FILE_ATTRIBUTES &&
           GetTickCount() - start < maxMs)
        Sleep(20);
    CloseHandle(file);
    std::printf("released\n");
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: proof_probe list TITLE | window PID MS | close PID | sample PID |\n"
                 "       pixels X,Y... | until MS X,Y:near|far:RRGGBB:D... | atoms NAME... | hold PATH none|read|readwrite RELEASE MS\n"
                 "(process ids in hexadecimal)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const char* command = argv[1];
    if (!std::strcmp(command, "list") && argc == 3) return listWindows(argv[2]);
    if (!std::strcmp(command, "window") && argc == 4)
        return showWindow(parsePid(argv[2]), std::strtoul(argv[3], nullptr, 10));
    if (!std::strcmp(command, "close") && argc == 3) return closeWindow(parsePid(argv[2]));
    if (!std::strcmp(command, "sample") && argc == 3) return sampleProcess(parsePid(argv[2]));
    if (!std::strcmp(command, "pixels") && argc >= 3) return readPixels(argc - 2, argv + 2);
    if (!std::strcmp(command, "until") && argc >= 4)
        return waitForPixels(std::strtoul(argv[2], nullptr, 10), argc - 3, argv + 3);
    if (!std::strcmp(command, "atoms") && argc >= 3) return findAtoms(argc - 2, argv + 2);
    if (!std::strcmp(command, "hold") && argc == 6)
        return holdFile(argv[2], argv[3], argv[4], std::strtoul(argv[5], nullptr, 10));
    return usage();
}
