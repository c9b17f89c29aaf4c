/*
 * Turns text into the structures the double works with: plain numbers, value assignments, control
 * commands and whole scripts. Commands and script lines are first cut into words by
 * moduleSplitWords, and both hand their OFFSET VALUE [SIZE] part to moduleParseAssignment, so the
 * two accept the same values. Every number except seconds and knots ends in moduleParseNumber.
 * Failure is reported by a false return, and the command, script and assignment parsers also give
 * a message for the user. No state is kept between calls.
 */
#include "module_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// A minus sign is cut off and the magnitude parsed alone, so "-0x10" gives -16 and "--5" is
// refused. Without a minus, values above INT64_MAX keep their bit pattern and come out negative:
// the caller has to look at the text, not the result, to tell them from real negatives.
bool parseSigned(const std::string& text, int64_t* value) {
    if (text.empty() || text[0] != '-') {
        uint64_t u;
        if (!moduleParseNumber(text, &u)) {
            return false;
        }
        *value = static_cast<int64_t>(u);
        return true;
    }
    uint64_t u;
    if (!moduleParseNumber(text.substr(1), &u) || u > static_cast<uint64_t>(INT64_MAX)) {
        return false;
    }
    *value = -static_cast<int64_t>(u);
    return true;
}

// The end check refuses trailing characters such as "5s"; errno catches overflow, and isfinite the
// words "inf" and "nan", which strtod accepts.
bool parseSeconds(const std::string& text, double* seconds) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    double v = strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v) || v < 0) {
        return false;
    }
    *seconds = v;
    return true;
}

// One byte takes -128 to 255: negatives are held to the signed range, everything else to the
// unsigned one. Sizes of 8 return early because shifting a 64-bit value by 64 is undefined.
bool fits(int64_t value, bool negative, uint32_t size) {
    if (size >= 8) {
        return true;
    }
    int bits = static_cast<int>(size) * 8;
    if (negative) {
        return value >= -(static_cast<int64_t>(1) << (bits - 1));
    }
    return static_cast<uint64_t>(value) < (static_cast<uint64_t>(1) << bits);
}

// Used only when no SIZE was given. The result also limits the value, so 300 without a size is
// refused at an offset not listed here.
uint32_t knownWidth(uint32_t offset) {
    if (offset == MODULE_OFFSET_IAS || offset == MODULE_OFFSET_MODULE_VERSION ||
        offset == MODULE_OFFSET_SIM_WORD) {
        return 4;
    }
    return 1;
}

// The range is checked before narrowing, so 0x100000000 is refused instead of becoming 0.
bool parseWord32(const std::string& text, uint32_t* value) {
    uint64_t v;
    if (!moduleParseNumber(text, &v) || v > 0xFFFFFFFFu) {
        return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

} // namespace

bool moduleParseNumber(const std::string& text, uint64_t* value) {
    // strtoull would take a leading minus and wrap the value round, so it is stopped here.
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        return false;
    }
    // The base is chosen here and not by strtoull, which with base 0 would read "010" as octal 8;
    // here it is 10. A bare "0x" stays decimal and fails at the x.
    int base = 10;
    size_t start = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        start = 2;
    }
    const char* begin = text.c_str() + start;
    // strtoull skips leading white space, which would let " 5" through.
    if (!*begin || std::isspace(static_cast<unsigned char>(*begin))) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(begin, &end, base);
    if (errno != 0 || end != text.c_str() + text.size()) {
        return false;
    }
    *value = v;
    return true;
}

std::vector<std::string> moduleSplitWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        }
        size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        }
        // Trailing white space leaves an empty run, which is dropped. No word is ever empty, so
        // callers may look at a word's first character unchecked.
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

bool moduleParseAssignment(const std::vector<std::string>& words, size_t first,
                           ModuleAssignment* out, std::string* error) {
    if (words.size() < first + 2 || words.size() > first + 3) {
        *error = "want OFFSET VALUE [SIZE]";
        return false;
    }
    uint32_t offset;
    if (!parseWord32(words[first], &offset) || offset >= MODULE_SPACE_SIZE) {
        *error = "bad offset '" + words[first] + "' (0 to 0xFFFF)";
        return false;
    }
    const std::string& text = words[first + 1];
    int64_t value;
    // At least one character must stand before the suffix, so a bare "kt" falls through to
    // parseSigned and is refused there.
    bool knots = text.size() > 2 && text.compare(text.size() - 2, 2, "kt") == 0;
    if (knots) {
        double kt;
        std::string number = text.substr(0, text.size() - 2);
        char* end = nullptr;
        kt = strtod(number.c_str(), &end);
        // The scaled value must fit an int32. That also keeps lround in range where long has 32
        // bits, as on Windows.
        if (number.empty() || end != number.c_str() + number.size() || !std::isfinite(kt) ||
            std::fabs(kt) * MODULE_IAS_SCALE > 2147483647.0) {
            *error = "bad knots '" + text + "'";
            return false;
        }
        // 120kt is stored as 15360, and 0.5kt as 64.
        value = static_cast<int64_t>(std::lround(kt * MODULE_IAS_SCALE));
    } else if (!parseSigned(text, &value)) {
        *error = "bad value '" + text + "'";
        return false;
    }
    uint32_t size = knots ? 4 : knownWidth(offset);
    if (words.size() == first + 3) {
        uint64_t s;
        if (!moduleParseNumber(words[first + 2], &s) || (s != 1 && s != 2 && s != 4 && s != 8)) {
            *error = "bad size '" + words[first + 2] + "' (1, 2, 4 or 8)";
            return false;
        }
        size = static_cast<uint32_t>(s);
    }
    // The last byte must still lie in the space: 4 bytes at 0xFFFC fit, at 0xFFFD they do not.
    if (static_cast<uint64_t>(offset) + size > MODULE_SPACE_SIZE) {
        *error = "runs past offset 0xFFFF";
        return false;
    }
    // The sign is taken from the text because 0xFFFFFFFFFFFFFFFF is held as -1 in value. Judged by
    // value it would pass as a one-byte -1; judged by text it fits only 8 bytes.
    bool negative = knots ? value < 0 : text[0] == '-';
    if (!fits(value, negative, size)) {
        *error = "value '" + text + "' does not fit in " + std::to_string(size) + " byte(s)";
        return false;
    }
    out->offset = offset;
    out->size = size;
    out->value = static_cast<uint64_t>(value);
    return true;
}

bool moduleParseCommand(const std::string& line, ModuleCommand* out, std::string* error) {
    error->clear();
    std::vector<std::string> w = moduleSplitWords(line);
    if (w.empty() || w[0][0] == '#') {
        return false;
    }
    *out = ModuleCommand();
    const std::string& verb = w[0];
    // Reads word index as a 32-bit number; a missing word and a malformed one give the same error.
    auto number = [&](size_t index, uint32_t* value) {
        if (w.size() <= index || !parseWord32(w[index], value)) {
            *error = verb + ": bad or missing number";
            return false;
        }
        return true;
    };
    if (verb == "set") {
        out->kind = ModuleCommandKind::set;
        return moduleParseAssignment(w, 1, &out->assignment, error);
    }
    if (verb == "reply" || verb == "hang" || verb == "slow") {
        out->kind = verb == "reply"  ? ModuleCommandKind::reply
                    : verb == "hang" ? ModuleCommandKind::hang
                                     : ModuleCommandKind::slow;
        if (w.size() != 2) {
            *error = verb + ": want one number";
            return false;
        }
        return number(1, &out->number);
    }
    if (verb == "vanish") {
        out->kind = ModuleCommandKind::vanish;
        if (w.size() == 1) {
            return true;
        }
        if (w.size() != 2) {
            *error = "vanish: want [EXCHANGES]";
            return false;
        }
        // Set apart from the number so that "vanish 0" differs from "vanish" alone.
        out->hasNumber = true;
        return number(1, &out->number);
    }
    if (verb == "corrupt") {
        out->kind = ModuleCommandKind::corrupt;
        if (w.size() < 3 || w.size() > 4) {
            *error = "corrupt: want kind|offset|size|dest RECORD [VALUE]";
            return false;
        }
        ModuleCorruption& c = out->corruption;
        if (w[1] == "kind") {
            c.field = ModuleCorruptField::kind;
            // The default when no VALUE follows: 7 is none of the end, read and write kinds.
            c.value = 7;
        } else if (w[1] == "offset" || w[1] == "size" || w[1] == "dest") {
            c.field = w[1] == "offset" ? ModuleCorruptField::offset
                      : w[1] == "size" ? ModuleCorruptField::size
                                       : ModuleCorruptField::destination;
            if (w.size() != 4) {
                *error = "corrupt " + w[1] + ": want RECORD VALUE";
                return false;
            }
        } else {
            *error = "corrupt: field must be kind, offset, size or dest";
            return false;
        }
        if (!number(2, &c.record)) {
            return false;
        }
        // Only kind can get here with three words, and then keeps its 7.
        return w.size() == 3 || number(3, &c.value);
    }
    if (verb == "mangle") {
        out->kind = ModuleCommandKind::mangle;
        if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) {
            *error = "mangle: want on or off";
            return false;
        }
        out->number = w[1] == "on" ? 1 : 0;
        return true;
    }
    if (verb == "flight") {
        if (w.size() == 2 && w[1] == "stop") {
            out->kind = ModuleCommandKind::flightStop;
            return true;
        }
        if (w.size() == 2 && w[1] == "demo") {
            out->kind = ModuleCommandKind::flightDemo;
            return true;
        }
        size_t at = line.find("script");
        if (w.size() >= 3 && w[1] == "script" && at != std::string::npos) {
            out->kind = ModuleCommandKind::flightScript;
            // The path is cut from the raw line, not from the words, so spaces inside it survive:
            // "flight script my runs/a.txt" gives "my runs/a.txt". The word count above guarantees
            // that something follows "script".
            std::string path = line.substr(at + 6);
            size_t b = path.find_first_not_of(" \t");
            size_t e = path.find_last_not_of(" \t\r\n");
            out->text = path.substr(b, e - b + 1);
            return true;
        }
        *error = "flight: want stop, demo or script PATH";
        return false;
    }
    if (verb == "note") {
        out->kind = ModuleCommandKind::note;
        size_t at = line.find("note") + 4;
        size_t b = line.find_first_not_of(" \t", at);
        size_t e = line.find_last_not_of(" \t\r\n");
        // A note may be empty. For "note" followed by a space and a carriage return, b lands on
        // the return and e on the final e of "note", so the order test keeps the text empty.
        if (b != std::string::npos && e >= b) {
            out->text = line.substr(b, e - b + 1);
        }
        return true;
    }
    *error = "unknown command '" + verb + "'";
    return false;
}

bool moduleParseScript(const std::string& text, std::vector<ModuleScriptLine>* out,
                       double* roundLength, std::string* error) {
    out->clear();
    *roundLength = 0;
    size_t start = 0;
    int lineNumber = 0;
    // With <= the text after the last newline is handled too, even when empty; start then becomes
    // size + 1 and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Blank and '#' lines count too, so the number in an error matches the one in an editor.
        ++lineNumber;
        std::vector<std::string> w = moduleSplitWords(line);
        if (w.empty() || w[0][0] == '#') {
            continue;
        }
        ModuleScriptLine s;
        std::string why;
        if (!parseSeconds(w[0], &s.time)) {
            why = "bad time '" + w[0] + "'";
        } else if (w.size() == 2 && w[1] == "loop") {
            *roundLength = s.time;
            continue;
        } else if (!moduleParseAssignment(w, 1, &s.assignment, &why)) {
            // why already says it
        } else {
            out->push_back(s);
            continue;
        }
        *error = "line " + std::to_string(lineNumber) + ": " + why;
        return false;
    }
    // Lines may stand in any order in the script. Those with equal times keep their written order,
    // so for the same offset the later line still comes after the earlier one.
    std::stable_sort(
        out->begin(), out->end(),
        [](const ModuleScriptLine& a, const ModuleScriptLine& b) { return a.time < b.time; });
    return true;
}
