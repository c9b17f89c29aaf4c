// The double's small text forms: numbers, value assignments, control commands and script lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "module_serve.h"

// A value put into the offset space: OFFSET VALUE [SIZE].
// VALUE is decimal (may be negative), 0x-hex, or knots with a "kt" suffix (stored x 128, 4 bytes).
// Without SIZE: 4 bytes at 0x02BC, 0x3304 and 0x3308 and for knots, else 1 byte; a value that
// does not fit its size is refused.
struct ModuleAssignment {
    uint32_t offset;
    uint32_t size;
    uint64_t value; // the low size bytes are stored, little-endian
};

enum class ModuleCommandKind : uint8_t {
    set,
    reply,
    hang,
    slow,
    vanish,
    corrupt,
    mangle,
    flightStop,
    flightDemo,
    flightScript,
    note,
};

struct ModuleCommand {
    ModuleCommandKind kind;
    ModuleAssignment assignment; // set
    uint32_t number;             // reply value, hang/slow milliseconds, vanish count, mangle 1/0
    bool hasNumber;              // vanish: a count was given
    ModuleCorruption corruption; // corrupt
    std::string text;            // flight script path, note text
};

struct ModuleScriptLine {
    double time; // seconds from the start of the script
    ModuleAssignment assignment;
};

bool moduleParseNumber(const std::string& text, uint64_t* value);
bool moduleParseAssignment(const std::vector<std::string>& words, size_t first,
                           ModuleAssignment* out, std::string* error);
std::vector<std::string> moduleSplitWords(const std::string& line);

// Blank lines and lines starting with '#' give false with an empty error.
bool moduleParseCommand(const std::string& line, ModuleCommand* out, std::string* error);

// Whole script text. Lines are ordered by time (stable), blank and '#' lines skipped.
// A line "TIME loop" sets the length of one round when the script is looped (0: none given).
bool moduleParseScript(const std::string& text, std::vector<ModuleScriptLine>* out,
                       double* roundLength, std::string* error);
