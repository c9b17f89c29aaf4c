// The module side's own view of the wire: names, record kinds, the offsets it presents, and
// how words and records lie in a block. Kept apart from the gauge's client on purpose, so a
// slip in one cannot hide in the other; tests and the hand-written clients share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#define MODULE_MESSAGE_NAME "FsasmLib:IPC"
#define MODULE_CLASS_MAIN "UIPCMAIN"
#define MODULE_CLASS_FALLBACK "FS98MAIN"

const uint32_t MODULE_RECORD_END = 0;
const uint32_t MODULE_RECORD_READ = 1;
const uint32_t MODULE_RECORD_WRITE = 2;
const uint32_t MODULE_READ_HEADER = 16;  // kind, offset, size, destination
const uint32_t MODULE_WRITE_HEADER = 12; // kind, offset, size

const uint32_t MODULE_SPACE_SIZE = 0x10000; // offsets at and above read as zeros

const uint32_t MODULE_OFFSET_LIGHTS = 0x0280;
const uint32_t MODULE_OFFSET_IAS = 0x02BC; // int32, knots x 128
const uint32_t MODULE_OFFSET_MODULE_VERSION = 0x3304;
const uint32_t MODULE_OFFSET_SIM_WORD = 0x3308; // upper half 0xFADE, lower half the simulator
const uint32_t MODULE_OFFSET_LIBRARY_VERSION = 0x330A; // 2 bytes the client writes
const uint32_t MODULE_VERSION_AREA_END = 0x330C;       // 0x3304..0x330B refuse write records

const uint32_t MODULE_DEFAULT_RING_OFFSET = 0x9000;
const uint32_t MODULE_DEFAULT_VERSION = 0x19980005;
const uint32_t MODULE_DEFAULT_SIM_WORD = 0xFADE000B;
const uint32_t MODULE_DEFAULT_REPLY = 1;

const double MODULE_IAS_SCALE = 128.0;

// Words in a block are little-endian. A block lives in memory another process may change at
// any moment: through volatile, each word is read or written exactly once, where it is named.
inline uint32_t moduleWireGet32(const volatile uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

inline void moduleWirePut32(volatile uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

// Records as a client lays them out from byte `at` of its block; each returns where the next
// one starts. Nothing is bounds-checked: the block must have the room.
inline size_t moduleWirePutRead(uint8_t* block, size_t at, uint32_t offset, uint32_t size,
                                uint32_t destination = 0) {
    moduleWirePut32(block + at, MODULE_RECORD_READ);
    moduleWirePut32(block + at + 4, offset);
    moduleWirePut32(block + at + 8, size);
    moduleWirePut32(block + at + 12, destination);
    std::memset(block + at + MODULE_READ_HEADER, 0, size);
    return at + MODULE_READ_HEADER + size;
}

inline size_t moduleWirePutWrite(uint8_t* block, size_t at, uint32_t offset, const void* data,
                                 uint32_t size) {
    moduleWirePut32(block + at, MODULE_RECORD_WRITE);
    moduleWirePut32(block + at + 4, offset);
    moduleWirePut32(block + at + 8, size);
    if (size != 0) {
        std::memcpy(block + at + MODULE_WRITE_HEADER, data, size);
    }
    return at + MODULE_WRITE_HEADER + size;
}

inline size_t moduleWirePutEnd(uint8_t* block, size_t at) {
    moduleWirePut32(block + at, MODULE_RECORD_END);
    return at + 4;
}
