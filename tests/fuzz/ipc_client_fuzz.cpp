// The IPC client through whole connections against the in-process module: the input decides
// which system call fails, the version words, how each try of the exchange message ends, and a
// run of reads, writes, exchanges, closes and reopens, up to a full block; after an exchange it
// may lay bytes over the block as another process could. Whatever happens, no destination is
// written but by an exchange that succeeded, and then with exactly its record's data; nothing
// is written around a destination; every handle, atom and view is given back on close.
//
// Input, read front to back (missing bytes read as 0):
//   setup byte: 1 no "UIPCMAIN" window, 2 a "FS98MAIN" window, 4 no message, 8 no atom,
//     16 the block's name taken, 32 no mapping, 64 no view, 128 a requested simulator follows
//   module version (u32 LE), simulator word (u32 LE), [requested simulator (u16 LE)]
//   try count (byte, % 32), then per try a byte: 1 not answered, 2 with an error code,
//     4 answer 0, 8 answer 2
//   then operations until the input ends, each a byte (% 8) and its operands; see run().
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ipc_client.h"
#include "ipc_platform.h"
#include "module_double_inproc.h"

namespace {

IpcConnection connection; // the client's one record, closed at start

constexpr size_t GUARD = 16;
constexpr uint8_t GUARD_BYTE = 0xA5;
constexpr uint8_t UNTOUCHED = 0x5A;

struct Input {
    const uint8_t* at;
    size_t left;

    uint8_t byte() {
        if (left == 0) {
            return 0;
        }
        --left;
        return *at++;
    }
    uint16_t u16() {
        uint16_t v = byte();
        return static_cast<uint16_t>(v | byte() << 8);
    }
    uint32_t u32() {
        uint32_t v = u16();
        return v | static_cast<uint32_t>(u16()) << 16;
    }
};

// A read waiting for its exchange: its destination between guards in an allocation of its
// own, so that a stray write shows in the guards or trips AddressSanitizer.
struct PendingRead {
    uint8_t* area; // null: queued without a destination
    uint32_t size;
    uint32_t position; // of the record in the block, as the client lays them
};

struct Run {
    std::vector<PendingRead> pending;
    uint32_t cursor; // where the client's next record goes, by our own count
    std::vector<uint8_t> overlay;
    uint32_t overlayAt;
};

Run* current;

void layOverlay(uint8_t* block) {
    const Run& r = *current;
    if (r.overlay.empty()) {
        return;
    }
    size_t room = IPC_BLOCK_SIZE - r.overlayAt;
    std::memcpy(block + r.overlayAt, r.overlay.data(),
                r.overlay.size() < room ? r.overlay.size() : room);
}

uint8_t* newArea(uint32_t size) {
    uint8_t* area = static_cast<uint8_t*>(std::malloc(size + 2 * GUARD));
    std::memset(area, GUARD_BYTE, GUARD);
    std::memset(area + GUARD, UNTOUCHED, size);
    std::memset(area + GUARD + size, GUARD_BYTE, GUARD);
    return area;
}

// Checks and frees the pending reads: delivered means each destination holds its record's
// data from the block, otherwise each is as it was.
void settle(Run* r, bool delivered) {
    for (const PendingRead& p : r->pending) {
        if (p.area == nullptr) {
            continue;
        }
        for (size_t g = 0; g < GUARD; ++g) {
            if (p.area[g] != GUARD_BYTE || p.area[GUARD + p.size + g] != GUARD_BYTE) {
                std::abort();
            }
        }
        const uint8_t* got = p.area + GUARD;
        if (delivered) {
            const uint8_t* data = connection.view + p.position + IPC_READ_HEADER;
            if (std::memcmp(got, data, p.size) != 0) {
                std::abort();
            }
        } else {
            for (uint32_t b = 0; b < p.size; ++b) {
                if (got[b] != UNTOUCHED) {
                    std::abort();
                }
            }
        }
        std::free(p.area);
    }
    r->pending.clear();
    r->cursor = 0;
}

// A record's size: mostly small, now and then up to the block's size.
uint32_t recordSize(Input* in) {
    uint8_t b = in->byte();
    return (b & 0x80) ? in->u16() % (IPC_BLOCK_SIZE + 1) : b;
}

void queueRead(Run* r, uint32_t offset, uint32_t size, bool withDestination) {
    uint8_t* area = withDestination ? newArea(size) : nullptr;
    IpcResult result;
    if (ipcRead(&connection, offset, size, area ? area + GUARD : nullptr, &result)) {
        r->pending.push_back({area, size, r->cursor});
        r->cursor += IPC_READ_HEADER + size;
    } else {
        std::free(area);
        if (result != IpcResult::blockFull && result != IpcResult::notOpen) {
            std::abort();
        }
    }
}

bool queueWrite(Run* r, uint32_t offset, uint32_t size, Input* in) {
    std::vector<uint8_t> source(size);
    for (uint32_t b = 0; b < size && in->left > 0; ++b) {
        source[b] = in->byte();
    }
    IpcResult result;
    if (ipcWrite(&connection, offset, size, source.data(), &result)) {
        r->cursor += IPC_WRITE_HEADER + size;
        return true;
    }
    if (result != IpcResult::blockFull && result != IpcResult::notOpen) {
        std::abort();
    }
    return false;
}

void exchange(Run* r) {
    IpcResult result;
    bool ok = ipcProcess(&connection, &result);
    inprocModule.afterServe = nullptr;
    settle(r, ok);
}

void run(Input* in, uint32_t requestedSim) {
    Run r = {};
    current = &r;
    IpcResult result;
    ipcOpen(&connection, requestedSim, &result);
    while (in->left > 0) {
        uint8_t op = in->byte() % 8;
        if (op == 0 || op == 1) { // a read; 1: without a destination
            uint16_t offset = in->u16();
            queueRead(&r, offset, recordSize(in), op == 0);
        } else if (op == 2) { // a write, its bytes from the input
            uint16_t offset = in->u16();
            queueWrite(&r, offset, recordSize(in), in);
        } else if (op == 3) {
            exchange(&r);
        } else if (op == 4) { // an exchange whose block is then overlaid: position, length, bytes
            r.overlayAt = in->u16() % IPC_BLOCK_SIZE;
            r.overlay.resize(in->byte());
            for (uint8_t& b : r.overlay) {
                b = in->byte();
            }
            inprocModule.afterServe = layOverlay;
            exchange(&r);
        } else if (op ==
                   5) { // records of one size, reads and writes by turn, until the block is full
            uint32_t size = in->byte() % 16;
            for (uint32_t n = 0; n < IPC_MAX_RECORDS; ++n) {
                size_t before = r.pending.size();
                uint32_t cursor = r.cursor;
                if (n % 2) {
                    queueRead(&r, 0x1000 + n, size, true);
                } else {
                    Input none = {nullptr, 0};
                    queueWrite(&r, 0x2000 + n, size, &none);
                }
                if (r.cursor == cursor && r.pending.size() == before) {
                    break;
                }
            }
        } else if (op == 6) { // a size no block holds
            queueRead(&r, in->u16(), in->u32() | 0x80000000u, false);
        } else if (in->byte() & 1) {
            ipcClose(&connection); // drops the queue
            settle(&r, false);
        } else {
            // Refused while open, the queue kept; when closed nothing is pending.
            ipcOpen(&connection, requestedSim, &result);
        }
    }
    settle(&r, false);
    current = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in = {data, size};
    // A fresh client and module for every input: nothing carries over.
    connection = {};
    inprocReset();
    InprocModule& m = inprocModule;
    m.recording = false;
    ipcUsePlatform(&ipcInprocModulePlatform);

    uint8_t setup = in.byte();
    if (setup & 1) {
        m.mainWindow = nullptr;
    }
    if (setup & 2) {
        m.fallbackWindow = reinterpret_cast<void*>(0x10020);
    }
    if (setup & 4) {
        m.messageId = 0;
    }
    m.failAtom = (setup & 8) != 0;
    if (setup & 16) {
        inprocTakeName("FsasmLib:IPC:5C0:1");
    }
    m.failMapping = (setup & 32) != 0;
    m.failView = (setup & 64) != 0;
    inprocSetU32(IPC_OFFSET_MODULE_VERSION, in.u32());
    inprocSetU32(IPC_OFFSET_SIM_VERSION, in.u32());
    uint32_t requestedSim = (setup & 128) ? in.u16() : 0;
    uint8_t tries = in.byte() % 32;
    for (uint8_t t = 0; t < tries; ++t) {
        uint8_t how = in.byte();
        DoubleTry d = {(how & 1) ? 0u : 1u,
                       (how & 4)   ? 0u
                       : (how & 8) ? 2u
                                   : 1u,
                       (how & 2) ? 1460u : 0u};
        m.tries.push_back(d);
    }

    run(&in, requestedSim);
    ipcClose(&connection);
    if (inprocHeldResources() != 0) {
        std::abort();
    }
    return 0;
}
