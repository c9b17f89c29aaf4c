// What a careless or hostile client may hand the module, and where serving must stop. One table
// for both levels: the serving logic gets every block in a buffer of exactly its size; the real
// program under Wine gets those that fill a whole mapping, in a mapping of that size, and shows
// in its log where it stopped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module_wire.h"

// The mapping the Wine test hands over: whole pages, so its view ends where the block does.
const size_t HOSTILE_MAPPING_SIZE = 32768;

struct HostileBlock {
    const char* name;
    size_t size;                                // the view, the block's whole length
    void (*build)(uint8_t* block, size_t size); // over zeros, never past size
    const char* stop;                           // how the walk ends, as the log names it
    uint64_t position;                          // of the end marker or the offending record
    uint64_t served;                            // records served before it
    const char* logged;                         // for a whole mapping: what its log line shows
};

const HostileBlock HOSTILE_BLOCKS[] = {
    {"empty view", 0, [](uint8_t*, size_t) {}, "no-end-marker", 0, 0, nullptr},
    {"view shorter than a kind", 3, [](uint8_t* b, size_t) { b[0] = 1; }, "no-end-marker", 0, 0,
     nullptr},
    {"read header cut", 15, [](uint8_t* b, size_t) { b[0] = 1; }, "header-past-end", 0, 0, nullptr},
    {"write header cut", 11, [](uint8_t* b, size_t) { b[0] = 2; }, "header-past-end", 0, 0,
     nullptr},
    {"write header fits, size 0", 12,
     [](uint8_t* b, size_t) { moduleWirePutWrite(b, 0, 0x4000, nullptr, 0); }, "no-end-marker", 12,
     1, nullptr},
    {"read data one past", 20,
     [](uint8_t* b, size_t) {
         moduleWirePutRead(b, 0, 0x3304, 0);
         moduleWirePut32(b + 8, 5);
     },
     "data-past-end", 0, 0, nullptr},
    {"read data exactly fits", 20, [](uint8_t* b, size_t) { moduleWirePutRead(b, 0, 0x3304, 4); },
     "no-end-marker", 20, 1, nullptr},
    {"huge read size", HOSTILE_MAPPING_SIZE,
     [](uint8_t* b, size_t) {
         moduleWirePutRead(b, 0, 0x3304, 0);
         moduleWirePut32(b + 8, 0xFFFFFFFFu);
     },
     "data-past-end", 0, 0, " view=32768 stop=data-past-end@0"},
    {"size that wraps 32 bits with the header", HOSTILE_MAPPING_SIZE,
     [](uint8_t* b, size_t) {
         moduleWirePutRead(b, 0, 0x3304, 0);
         moduleWirePut32(b + 8, 0xFFFFFFF0u);
     },
     "data-past-end", 0, 0, " view=32768 stop=data-past-end@0"},
    {"huge write size", HOSTILE_MAPPING_SIZE,
     [](uint8_t* b, size_t) {
         moduleWirePutWrite(b, 0, 0x4000, nullptr, 0);
         moduleWirePut32(b + 8, 0xFFFFFFF4u);
     },
     "data-past-end", 0, 0, " view=32768 stop=data-past-end@0"},
    {"unknown kind after a good record", HOSTILE_MAPPING_SIZE,
     [](uint8_t* b, size_t) { moduleWirePut32(b + moduleWirePutRead(b, 0, 0x3304, 4), 7); },
     "unknown-kind", 20, 1,
     " rec=0:read:0x3304:4:0x00000000:00000000>05009819 stop=unknown-kind@20:kind=0x7"},
    {"kind with high bits", HOSTILE_MAPPING_SIZE,
     [](uint8_t* b, size_t) { moduleWirePut32(b, 0x80000001u); }, "unknown-kind", 0, 0,
     " view=32768 stop=unknown-kind@0:kind=0x80000001"},
    {"no end marker: size-0 reads fill the view", HOSTILE_MAPPING_SIZE,
     [](uint8_t* b, size_t size) {
         for (size_t at = 0; at < size;) {
             at = moduleWirePutRead(b, at, 0x3304, 0);
         }
     },
     "no-end-marker", HOSTILE_MAPPING_SIZE, 2048, " more=1984 stop=no-end-marker@32768"},
    {"last record one byte past the view's end", HOSTILE_MAPPING_SIZE,
     [](uint8_t* b, size_t size) {
         size_t at = moduleWirePutRead(b, 0, 0x3304, 4);
         moduleWirePutRead(b, at, 0x3304, 0);
         moduleWirePut32(b + at + 8, static_cast<uint32_t>(size - at - MODULE_READ_HEADER + 1));
     },
     "data-past-end", 20, 1,
     " rec=0:read:0x3304:4:0x00000000:00000000>05009819 stop=data-past-end@20"},
    {"header cut by the view's end behind many records", HOSTILE_MAPPING_SIZE,
     [](uint8_t* b, size_t size) {
         size_t at = 0;
         while (at + MODULE_READ_HEADER + 20 <= size) {
             at = moduleWirePutRead(b, at, 0x02BC, 20);
         }
         moduleWirePut32(b + at, MODULE_RECORD_READ);
         moduleWirePut32(b + at + 4, 0x02BC);
     },
     "header-past-end", 32760, 910, " more=846 stop=header-past-end@32760"},
};
