/*
 * Answers a block of chained read and write records in place against a simulated memory space, and
 * can then spoil a served block on purpose. moduleServeBlock walks the records, copies bytes
 * between the view and the space, and fills a report of where each record lay and why the walk
 * stopped. moduleCorruptBlock depends on that report to find the header word to overwrite, so it
 * has to run after serving, on the same view. moduleMangling derives such a corruption from the
 * report and a counter.
 */
#include "module_serve.h"

#include <cstring>

namespace {

// Keeps at most the first MODULE_REPORT_BYTES of a record's data; shorter data is padded with
// zeros, so the record's size is needed to tell padding from content.
void keepBytes(uint8_t* keep, const uint8_t* data, uint32_t size) {
    memset(keep, 0, MODULE_REPORT_BYTES);
    memcpy(keep, data, size < MODULE_REPORT_BYTES ? size : MODULE_REPORT_BYTES);
}

} // namespace

// Bytes past the end of the space read as zero, so out is always filled completely. For example, 4
// bytes read from MODULE_SPACE_SIZE - 2 give two stored bytes and two zeros.
void moduleSpaceRead(const ModuleSpace* space, uint32_t offset, uint8_t* out, size_t size) {
    size_t inside = 0;
    if (offset < MODULE_SPACE_SIZE) {
        inside = MODULE_SPACE_SIZE - offset;
        if (inside > size) {
            inside = size;
        }
        memcpy(out, space->bytes + offset, inside);
    }
    memset(out + inside, 0, size - inside);
}

// Returns true when at least one byte landed in the library version. Bytes beyond the space are
// dropped, while those before the end are still stored.
bool moduleSpaceWriteRecord(ModuleSpace* space, uint32_t offset, const uint8_t* data, size_t size) {
    bool library = false;
    for (size_t i = 0; i < size; ++i) {
        // Widened to 64 bits so that an offset near the top of the 32-bit range cannot wrap round
        // to the start of the space.
        uint64_t at = static_cast<uint64_t>(offset) + i;
        if (at >= MODULE_SPACE_SIZE) {
            break;
        }
        // Writes to the version area never reach space->bytes, so later reads there are
        // unaffected. The part from MODULE_OFFSET_LIBRARY_VERSION on is kept separately; the part
        // before it is discarded.
        if (at >= MODULE_OFFSET_MODULE_VERSION && at < MODULE_VERSION_AREA_END) {
            if (at >= MODULE_OFFSET_LIBRARY_VERSION) {
                space->libraryVersion[at - MODULE_OFFSET_LIBRARY_VERSION] = data[i];
                space->libraryVersionWritten = true;
                library = true;
            }
            continue;
        }
        space->bytes[at] = data[i];
    }
    return library;
}

// Stores value lowest byte first: 0x1234 with size 2 puts 0x34 at offset and 0x12 after it. A
// range that does not fit is refused whole, unlike a record write, and the version area gets no
// special treatment here.
bool moduleSpaceSet(ModuleSpace* space, uint32_t offset, uint64_t value, uint32_t size) {
    if (size == 0 || size > 8 || static_cast<uint64_t>(offset) + size > MODULE_SPACE_SIZE) {
        return false;
    }
    for (uint32_t i = 0; i < size; ++i) {
        space->bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return true;
}

uint32_t moduleSpaceGet32(const ModuleSpace* space, uint32_t offset) {
    uint8_t b[4];
    moduleSpaceRead(space, offset, b, 4);
    return moduleWireGet32(b);
}

// The block lives in memory the client can change at any moment: every header word is read
// exactly once (moduleWireGet32), and all bounds are decided on that local copy.
void moduleServeBlock(uint8_t* view, size_t viewSize, ModuleSpace* space,
                      ModuleServeReport* report) {
    memset(report, 0, sizeof(*report));
    size_t pos = 0;
    for (;;) {
        report->stopPosition = pos;
        // pos never exceeds viewSize, because header and data are both checked before it advances,
        // so this subtraction cannot wrap.
        if (viewSize - pos < 4) {
            report->stop = ModuleStop::viewEnd;
            return;
        }
        uint32_t kind = moduleWireGet32(view + pos);
        report->stopKind = kind;
        if (kind == MODULE_RECORD_END) {
            report->stop = ModuleStop::endMarker;
            return;
        }
        size_t header;
        if (kind == MODULE_RECORD_READ) {
            header = MODULE_READ_HEADER;
        } else if (kind == MODULE_RECORD_WRITE) {
            header = MODULE_WRITE_HEADER;
        } else {
            report->stop = ModuleStop::unknownKind;
            return;
        }
        if (viewSize - pos < header) {
            report->stop = ModuleStop::headerPastEnd;
            return;
        }
        uint32_t offset = moduleWireGet32(view + pos + 4);
        uint32_t size = moduleWireGet32(view + pos + 8);
        uint32_t destination = kind == MODULE_RECORD_READ ? moduleWireGet32(view + pos + 12) : 0;
        // Compared by subtraction rather than by adding to pos, so a huge size cannot overflow the
        // check.
        if (size > viewSize - pos - header) {
            report->stop = ModuleStop::dataPastEnd;
            return;
        }
        uint8_t* data = view + pos + header;
        ModuleRecordSeen* seen = nullptr;
        if (report->recordCount < MODULE_REPORT_RECORDS) {
            seen = &report->records[report->recordCount];
            seen->position = pos;
            seen->kind = kind;
            seen->offset = offset;
            seen->size = size;
            seen->destination = destination;
            // Must come before the read below, which overwrites the client's bytes in the same
            // place.
            keepBytes(seen->sent, data, size);
        }
        if (kind == MODULE_RECORD_READ) {
            moduleSpaceRead(space, offset, data, size);
            if (seen) {
                keepBytes(seen->answer, data, size);
            }
        } else if (moduleSpaceWriteRecord(space, offset, data, size)) {
            report->libraryVersionWritten = true;
        }
        // Counts records beyond the MODULE_REPORT_RECORDS kept in detail too; they are served all
        // the same.
        report->recordCount++;
        pos += header + size;
    }
}

// Overwrites one header word and returns false, leaving the view alone, if the target does not
// exist. Positions and kinds come from the report, not from the view.
bool moduleCorruptBlock(uint8_t* view, size_t viewSize, const ModuleServeReport* report,
                        const ModuleCorruption* corruption) {
    uint64_t position;
    uint32_t kind;
    uint32_t shown = report->recordCount < MODULE_REPORT_RECORDS
                         ? static_cast<uint32_t>(report->recordCount)
                         : MODULE_REPORT_RECORDS;
    if (corruption->record < shown) {
        position = report->records[corruption->record].position;
        kind = report->records[corruption->record].kind;
    } else if (corruption->record == report->recordCount && report->stop == ModuleStop::endMarker &&
               corruption->field == ModuleCorruptField::kind) {
        position = report->stopPosition;
        kind = MODULE_RECORD_END;
    } else {
        return false;
    }
    uint64_t field = 0;
    switch (corruption->field) {
    case ModuleCorruptField::kind:
        field = 0;
        break;
    case ModuleCorruptField::offset:
        if (kind == MODULE_RECORD_END) {
            return false;
        }
        field = 4;
        break;
    case ModuleCorruptField::size:
        field = 8;
        break;
    case ModuleCorruptField::destination:
        if (kind != MODULE_RECORD_READ) {
            return false;
        }
        field = 12;
        break;
    }
    if (position + field + 4 > viewSize) {
        return false;
    }
    moduleWirePut32(view + position + field, corruption->value);
    return true;
}

// Steps through four alterations per record, then moves on to the next, wrapping at the last one
// kept. With two or more kept, n = 6 picks record 1 and raises its size by one. The report must
// hold at least one record, as shown is the divisor.
ModuleCorruption moduleMangling(const ModuleServeReport* report, uint64_t n) {
    uint64_t shown =
        report->recordCount < MODULE_REPORT_RECORDS ? report->recordCount : MODULE_REPORT_RECORDS;
    ModuleCorruption c;
    c.record = static_cast<uint32_t>((n / 4) % shown);
    const ModuleRecordSeen& r = report->records[c.record];
    switch (n % 4) {
    case 0:
        c.field = ModuleCorruptField::kind;
        c.value = 7;
        break;
    case 1:
        c.field = ModuleCorruptField::offset;
        c.value = r.offset + 1;
        break;
    case 2:
        c.field = ModuleCorruptField::size;
        c.value = r.size + 1;
        break;
    default:
        if (r.kind == MODULE_RECORD_READ) {
            c.field = ModuleCorruptField::destination;
            c.value = r.destination + 1;
        } else {
            // A write record has no destination word, so its kind is turned into a read instead.
            c.field = ModuleCorruptField::kind;
            c.value = MODULE_RECORD_READ;
        }
        break;
    }
    return c;
}

const char* moduleStopName(ModuleStop stop) {
    switch (stop) {
    case ModuleStop::endMarker:
        return "end";
    case ModuleStop::unknownKind:
        return "unknown-kind";
    case ModuleStop::headerPastEnd:
        return "header-past-end";
    case ModuleStop::dataPastEnd:
        return "data-past-end";
    case ModuleStop::viewEnd:
        return "no-end-marker";
    }
    return "?";
}
