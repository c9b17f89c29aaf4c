// The client's own work per exchange: the gauge's three reads, the end marker, the message
// through the platform table (answered at once, nothing served) and the scatter. Prints the
// median nanoseconds per exchange over several runs and the heap allocations per exchange,
// counted by hooks on operator new and malloc.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "ipc_client.h"
#include "ipc_platform.h"
#include "module_wire.h"

// Times the client with a platform table whose calls answer at once from one static block, so that
// little but the client's own work is left in the figure. main first proves the hooks live,
// installs the table, opens with benchServe on, turns it off, and then times the loops. The hooks
// add to this counter and main takes differences of it around each run. The constant initialiser
// matters: malloc may be called before any constructor has run.
static std::atomic<unsigned long> heapAllocations{0};

// A size of 0 is raised to 1 because malloc(0) may return null, which would be thrown here as
// bad_alloc. With glibc the malloc called here is the counting one below, so one new adds 2 to the
// counter.
void* operator new(size_t size) {
    ++heapAllocations;
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}

#if defined(__GLIBC__)
// glibc lets the program supply malloc itself; these count and hand on to glibc's own.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
// Hands on to __libc_malloc by name, since a call to malloc from here would come straight back and
// recurse without end.
extern "C" void* malloc(size_t size) {
    ++heapAllocations;
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
    ++heapAllocations;
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, size_t size) {
    ++heapAllocations;
    return __libc_realloc(p, size);
}
extern "C" void free(void* p) {
    __libc_free(p);
}
#endif

static uint8_t benchBlock[IPC_BLOCK_SIZE];
static bool benchServe; // true while opening: the handshake needs its two version words

namespace {

IpcConnection connection; // the client's one record, closed at start

void* benchWindow(const char*) {
    return benchBlock;
}
uint32_t benchMessage(const char*) {
    return 0xC0DE;
}
uint32_t benchProcessId() {
    return 0x5C0;
}
// The buffer must hold 64 bytes, as snprintf is told that bound whatever the caller has.
int benchFormat(char* buffer, const char* format, uint32_t processId, uint32_t count) {
    return std::snprintf(buffer, 64, format, static_cast<unsigned>(processId),
                         static_cast<unsigned>(count));
}
uint16_t benchAtom(const char*) {
    return 0xC001;
}
void benchDeleteAtom(uint16_t) {}
// Mapping and view are both benchBlock, so the client's records land directly where benchSend
// looks for them.
void* benchMapping(uint32_t, uint32_t, uint32_t, const char*, uint32_t* lastError) {
    *lastError = 0;
    return benchBlock;
}
void* benchView(void*, uint32_t, uint32_t, uint32_t, size_t) {
    return benchBlock;
}
void benchUnmap(void*) {}
void benchClose(void*) {}
uintptr_t benchSend(void*, uint32_t, uintptr_t, intptr_t, uint32_t, uint32_t, uintptr_t* reply) {
    if (benchServe) {
        // The handshake's first two reads are 4 bytes each: the first has its offset word at 4 and
        // its data at 16, the second starts at 16 + 4 = 20, with its offset at 24 and data at 36.
        if (moduleWireGet32(benchBlock + 4) == IPC_OFFSET_MODULE_VERSION) {
            moduleWirePut32(benchBlock + 16, 0x39990000);
        }
        if (moduleWireGet32(benchBlock + 24) == IPC_OFFSET_SIM_VERSION) {
            moduleWirePut32(benchBlock + 36, 0xFADE0009);
        }
    }
    *reply = 1;
    // Answered with reply 1 on the first try, so no exchange pauses or asks for the last error.
    // The queued headers stay as they were, which lets the scatter run to its end.
    return 1;
}
uint32_t benchLastError() {
    return 0;
}
void benchSleep(uint32_t) {}

const IpcPlatform ipcBenchPlatform = {
    .findWindow = benchWindow,
    .registerMessage = benchMessage,
    .currentProcessId = benchProcessId,
    .formatName = benchFormat,
    .addAtom = benchAtom,
    .deleteAtom = benchDeleteAtom,
    .createMapping = benchMapping,
    .mapView = benchView,
    .unmapView = benchUnmap,
    .closeHandle = benchClose,
    .sendMessageTimeout = benchSend,
    .lastError = benchLastError,
    .sleep = benchSleep,
};

// Shows that both hooks see allocations, so that a count of 0 below means something.
bool hooksCount() {
    // Storing both pointers in a volatile keeps the compiler from dropping the unused allocations.
    static void* volatile keep;
    unsigned long before = heapAllocations.load();
    keep = std::malloc(16);
    std::free(keep);
    int* volatile object = new int(1);
    keep = object;
    delete object;
    unsigned long seen = heapAllocations.load() - before;
#if defined(__GLIBC__)
    // With glibc the malloc adds 1 and the new adds 2, making 3; elsewhere only operator new is
    // hooked and 1 is all there is.
    return seen >= 2;
#else
    return seen >= 1;
#endif
}

} // namespace

int main() {
    if (!hooksCount()) {
        std::printf("allocation hooks not live\n");
        return 1;
    }
    ipcUsePlatform(&ipcBenchPlatform);
    benchServe = true;
    IpcResult r;
    if (!ipcOpen(&connection, 0, &r)) {
        std::printf("open failed: %u\n", static_cast<unsigned>(r));
        return 1;
    }
    benchServe = false;

    static int32_t ias;
    static int8_t ring;
    static uint8_t lights;
    const int runs = 9;
    const long exchanges = 2000000;
    std::vector<double> nsPerExchange;
    unsigned long allocationsInLoops = 0;
    long failures = 0;
    for (int run = 0; run < runs; ++run) {
        unsigned long allocationsBefore = heapAllocations.load();
        auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < exchanges; ++i) {
            ipcRead(&connection, 0x02BC, 4, &ias, &r);
            ipcRead(&connection, 0x9000, 1, &ring, &r);
            ipcRead(&connection, 0x0280, 1, &lights, &r);
            if (!ipcProcess(&connection, &r)) {
                ++failures;
            }
        }
        auto elapsed = std::chrono::steady_clock::now() - start;
        // Read before the push_back below, whose growth of the vector would otherwise count
        // against the client.
        allocationsInLoops += heapAllocations.load() - allocationsBefore;
        nsPerExchange.push_back(std::chrono::duration<double, std::nano>(elapsed).count() /
                                exchanges);
    }
    ipcClose(&connection);
    std::sort(nsPerExchange.begin(), nsPerExchange.end());
    std::printf("ipc client, native: %d runs of %ld exchanges (3 reads each)\n", runs, exchanges);
    // An odd number of runs has a true middle: with 9 sorted values it is index 4.
    std::printf("  ns per exchange: median %.1f (min %.1f, max %.1f)\n", nsPerExchange[runs / 2],
                nsPerExchange.front(), nsPerExchange.back());
    std::printf("  heap allocations per exchange: %.6f (%lu in %ld exchanges)\n",
                static_cast<double>(allocationsInLoops) / (static_cast<double>(runs) * exchanges),
                allocationsInLoops, runs * exchanges);
    std::printf("  failed exchanges: %ld\n", failures);
    // Speed never fails the run; one failed exchange or one allocation in the loops does.
    return failures == 0 && allocationsInLoops == 0 ? 0 : 1;
}
