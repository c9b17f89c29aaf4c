// Whatever the module, or any process that opens the block, leaves in the block: the walk must
// not read outside it and must not write anywhere but into the reads queued for this exchange,
// never more than each asked for, and only the bytes at that record's place.
//
// Input: byte 0 picks how many reads to queue (1 to 8), the next eight bytes their sizes
// (0 to 31), the next byte which of them get no destination; the rest is laid over the block
// after the module has served it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ipc_client.h"
#include "ipc_platform.h"
#include "module_double_inproc.h"

namespace {

constexpr int MAX_READS = 8;
constexpr size_t GUARD = 16;
constexpr uint8_t GUARD_BYTE = 0xA5;
constexpr uint8_t UNTOUCHED = 0x5A;

const uint8_t* overlay;
size_t overlaySize;

void layOverlay(uint8_t* block) {
    std::memcpy(block, overlay, overlaySize);
}

bool opened;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10) {
        return 0;
    }
    if (!opened) {
        inprocReset();
        inprocModule.recording = false;
        ipcUsePlatform(&ipcInprocModulePlatform);
        IpcResult result;
        if (!ipcOpen(0, &result)) {
            std::abort();
        }
        opened = true;
    }

    int count = 1 + data[0] % MAX_READS;
    uint32_t sizes[MAX_READS];
    uint8_t* areas[MAX_READS];
    uint32_t positions[MAX_READS];
    uint32_t position = 0;
    for (int i = 0; i < count; ++i) {
        sizes[i] = data[1 + i] % 32;
        // Each destination sits between guards in an allocation of its own, so a stray write
        // shows in the guards or trips AddressSanitizer.
        areas[i] = static_cast<uint8_t*>(std::malloc(sizes[i] + 2 * GUARD));
        std::memset(areas[i], GUARD_BYTE, GUARD);
        std::memset(areas[i] + GUARD, UNTOUCHED, sizes[i]);
        std::memset(areas[i] + GUARD + sizes[i], GUARD_BYTE, GUARD);
        bool noDestination = (data[9] >> i) & 1;
        IpcResult result;
        if (!ipcRead(0x1000 + i, sizes[i], noDestination ? nullptr : areas[i] + GUARD, &result)) {
            std::abort();
        }
        positions[i] = position;
        position += 16 + sizes[i];
    }

    overlay = data + 10;
    overlaySize = size - 10 < 32768 ? size - 10 : 32768;
    inprocModule.afterServe = layOverlay;
    IpcResult result;
    ipcProcess(&result);
    inprocModule.afterServe = nullptr;

    const uint8_t* block = inprocModule.mappings.back()->bytes.data();
    for (int i = 0; i < count; ++i) {
        for (size_t g = 0; g < GUARD; ++g) {
            if (areas[i][g] != GUARD_BYTE || areas[i][GUARD + sizes[i] + g] != GUARD_BYTE) {
                std::abort();
            }
        }
        // A delivered answer is exactly the data at its own record's place in the block.
        const uint8_t* got = areas[i] + GUARD;
        bool untouched = true;
        for (uint32_t b = 0; b < sizes[i]; ++b) {
            untouched = untouched && got[b] == UNTOUCHED;
        }
        if (!untouched && std::memcmp(got, block + positions[i] + 16, sizes[i]) != 0) {
            std::abort();
        }
        std::free(areas[i]);
    }
    return 0;
}
