// What a process holds: handles, threads and memory.
#include "wine_probe.h"

#include <psapi.h>
#include <winternl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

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

} // namespace

// private: PrivateUsage, or where Wine gives 0 for another process, the committed private bytes
// of its address space; resident: PagefileUsage, under Wine the Linux process's resident
// anonymous memory (the software renderer's included).
bool sampleProcessFacts(DWORD pid, ProcessSample* out, std::string* error) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process == nullptr) {
        *error = "open " + std::to_string(GetLastError());
        return false;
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
    const DWORD queryError = GetLastError();
    CloseHandle(process);
    if (!ok) {
        *error = "query " + std::to_string(queryError);
        return false;
    }
    if (!listedCounts(pid, &listedHandles, &threads)) {
        *error = "not listed";
        return false;
    }
    out->handles = handles != 0 ? handles : listedHandles;
    out->threads = threads;
    out->privateBytes = memory.PrivateUsage != 0 ? memory.PrivateUsage : committed;
    out->mappedBytes = mapped;
    out->residentBytes = memory.PagefileUsage;
    return true;
}
