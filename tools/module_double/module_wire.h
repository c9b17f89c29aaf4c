// The module side's own view of the wire: names, record kinds and the offsets it presents.
// Kept apart from the gauge's client on purpose, so a slip in one cannot hide in the other.
#pragma once

#include <cstdint>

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
