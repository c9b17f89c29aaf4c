// Serving one request block against the module's 64 KiB offset space, on plain memory.
// The block is whatever a client put in its mapping: nothing in it is trusted, and no byte
// outside [view, view + viewSize) is ever read or written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module_wire.h"

struct ModuleSpace {
    uint8_t bytes[MODULE_SPACE_SIZE];
    uint8_t libraryVersion[2]; // what the client wrote at 0x330A, kept apart from 0x3308
    bool libraryVersionWritten;
};

enum class ModuleStop : uint8_t {
    endMarker,     // a kind of 0: the normal end
    unknownKind,   // a kind that is neither read nor write
    headerPastEnd, // the record's header does not fit in the view
    dataPastEnd,   // the record's size runs past the view; it is not served
    viewEnd,       // the view ended where the next kind would start: no end marker
};

const uint32_t MODULE_REPORT_RECORDS = 64; // records kept for the log and for corruptions
const uint32_t MODULE_REPORT_BYTES = 8;    // data bytes kept of each

struct ModuleRecordSeen {
    uint64_t position;
    uint32_t kind;
    uint32_t offset;
    uint32_t size;
    uint32_t destination;
    uint8_t sent[MODULE_REPORT_BYTES];   // data as received
    uint8_t answer[MODULE_REPORT_BYTES]; // data as served (reads)
};

struct ModuleServeReport {
    uint64_t recordCount; // records served, all of them
    ModuleRecordSeen records[MODULE_REPORT_RECORDS];
    ModuleStop stop;
    uint64_t stopPosition;      // where the end marker or the offending record sits
    uint32_t stopKind;          // the kind found there
    bool libraryVersionWritten; // this block wrote into 0x330A..0x330B
};

enum class ModuleCorruptField : uint8_t {
    kind,
    offset,
    size,
    destination
};

struct ModuleCorruption {
    ModuleCorruptField field;
    uint32_t record; // index in block order; for kind, the record count means the end marker
    uint32_t value;
};

void moduleSpaceRead(const ModuleSpace* space, uint32_t offset, uint8_t* out, size_t size);
// A write record's bytes: the version words stay, 0x330A..0x330B go to libraryVersion.
// Returns true when it touched the library version.
bool moduleSpaceWriteRecord(ModuleSpace* space, uint32_t offset, const uint8_t* data, size_t size);
// The double's own setting of a value (options, control, flight): no area is protected.
bool moduleSpaceSet(ModuleSpace* space, uint32_t offset, uint64_t value, uint32_t size);
uint32_t moduleSpaceGet32(const ModuleSpace* space, uint32_t offset);

void moduleServeBlock(uint8_t* view, size_t viewSize, ModuleSpace* space,
                      ModuleServeReport* report);

// Applies one corruption to a block just served. False when the record does not exist (or
// has no such field), in which case the block is left as it is.
bool moduleCorruptBlock(uint8_t* view, size_t viewSize, const ModuleServeReport* report,
                        const ModuleCorruption* corruption);

// What to do to the nth block served while mangling (the block has records): each header
// field of each record in turn, set to a value the client did not write there. A write has no
// destination field: in its place the write is turned into a read.
ModuleCorruption moduleMangling(const ModuleServeReport* report, uint64_t n);

const char* moduleStopName(ModuleStop stop);
