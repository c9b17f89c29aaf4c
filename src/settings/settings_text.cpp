#include "settings_text.h"

#include <charconv>
#include <cstring>

#include "settings.h"

namespace {

enum LineKind {
    LINE_COMMENT,
    LINE_HEADER,
    LINE_KEY
};

struct SettingsLine {
    LineKind kind;
    const char* name; // group name or key
    size_t nameSize;
    const char* value;
    size_t valueSize;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsAsciiNoCase(const char* a, size_t size, const char* b) {
    if (std::strlen(b) != size) {
        return false;
    }
    for (size_t i = 0; i < size; ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

size_t bytesBetween(const char* from, const char* to) {
    return static_cast<size_t>(to - from);
}

// Steps to the next line that holds something; false at the end of the text.
bool nextLine(const char*& cursor, const char* end, SettingsLine* line) {
    for (;;) {
        while (cursor < end && (isLineEnd(*cursor) || isBlank(*cursor))) {
            ++cursor;
        }
        if (cursor == end) {
            return false;
        }
        const char* start = cursor;
        while (cursor < end && !isLineEnd(*cursor)) {
            ++cursor;
        }
        const char* stop = cursor;

        if (*start == ';') {
            line->kind = LINE_COMMENT;
            return true;
        }
        if (*start == '[') {
            const char* name = start + 1;
            const char* close =
                static_cast<const char*>(std::memchr(name, ']', bytesBetween(name, stop)));
            line->kind = LINE_HEADER;
            line->name = name;
            line->nameSize = bytesBetween(name, close ? close : stop);
            return true;
        }
        const char* equals =
            static_cast<const char*>(std::memchr(start, '=', bytesBetween(start, stop)));
        const char* keyEnd = equals ? equals : stop;
        while (keyEnd > start && isBlank(keyEnd[-1])) {
            --keyEnd;
        }
        const char* value = equals ? equals + 1 : stop;
        while (value < stop && isBlank(*value)) {
            ++value;
        }
        line->kind = LINE_KEY;
        line->name = start;
        line->nameSize = bytesBetween(start, keyEnd);
        line->value = value;
        line->valueSize = bytesBetween(value, stop);
        return true;
    }
}

// Finds `key` under the first "system" header. `value` points into `bytes`; false when missing.
bool findSettingsValue(const char* bytes, size_t size, const char* key, const char** value,
                       size_t* valueSize) {
    const char* cursor = bytes;
    const char* end = bytes + size;
    bool inGroup = false;
    SettingsLine line;
    while (nextLine(cursor, end, &line)) {
        if (line.kind == LINE_HEADER) {
            if (inGroup) {
                return false;
            }
            inGroup = equalsAsciiNoCase(line.name, line.nameSize, SETTINGS_GROUP);
        } else if (line.kind == LINE_KEY && inGroup &&
                   equalsAsciiNoCase(line.name, line.nameSize, key)) {
            *value = line.value;
            *valueSize = line.valueSize;
            return true;
        }
    }
    return false;
}

} // namespace

int32_t parseSettingsInteger(const char* value, size_t size) {
    const char* cursor = value;
    const char* end = value + size;
    while (cursor < end && (isBlank(*cursor) || *cursor == '\v' || *cursor == '\f')) {
        ++cursor;
    }
    bool negative = false;
    if (cursor < end && (*cursor == '+' || *cursor == '-')) {
        negative = *cursor == '-';
        ++cursor;
    }
    // Out-of-range values stop at the nearest end of the 32-bit range.
    const uint64_t limit = static_cast<uint64_t>(INT32_MAX) + 1;
    uint64_t magnitude = 0;
    for (; cursor < end && *cursor >= '0' && *cursor <= '9'; ++cursor) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(*cursor - '0');
        if (magnitude > limit) {
            magnitude = limit;
        }
    }
    if (negative) {
        return magnitude >= limit ? INT32_MIN : -static_cast<int32_t>(magnitude);
    }
    return magnitude >= limit ? INT32_MAX : static_cast<int32_t>(magnitude);
}

namespace {

// The number rule over [text, end).
int64_t parseNumber(const char* text, const char* end) {
    while (text < end && isBlank(*text)) {
        ++text;
    }
    bool negative = false;
    if (text < end && (*text == '-' || *text == '+')) {
        negative = *text == '-';
        ++text;
    }
    unsigned base = 10;
    if (text < end && *text == '$') {
        base = 16;
        ++text;
    } else if (text < end && *text == '%') {
        base = 2;
        ++text;
    }
    uint64_t value = 0; // unsigned, so overflow wraps as two's complement
    for (; text < end; ++text) {
        unsigned digit;
        char c = *text;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else {
            break;
        }
        if (digit >= base) {
            break;
        }
        value = value * base + digit;
    }
    if (negative) {
        value = 0 - value;
    }
    return static_cast<int64_t>(value);
}

// A file saved as UTF-16 (known by its byte order mark) becomes one byte a code unit, in place:
// ASCII as it is, anything beyond it 0x80, which no key, header or number holds; an odd last
// byte is dropped. A UTF-8 byte order mark is stepped over. Returns where the text starts.
char* decodeSettingsText(char* bytes, size_t* size) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    if (*size >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF) {
        *size -= 3;
        return bytes + 3;
    }
    bool little = *size >= 2 && in[0] == 0xFF && in[1] == 0xFE;
    bool big = *size >= 2 && in[0] == 0xFE && in[1] == 0xFF;
    if (!little && !big) {
        return bytes;
    }
    size_t units = *size / 2 - 1;
    for (size_t i = 0; i < units; ++i) {
        // Unit i + 1 lies at or beyond byte 2 * i + 2, so writing byte i overwrites none unread.
        const unsigned char* unit = in + 2 * i + 2;
        unsigned value = little ? unit[0] | unit[1] << 8 : unit[0] << 8 | unit[1];
        bytes[i] = value > 0x7F ? static_cast<char>(0x80) : static_cast<char>(value);
    }
    *size = units;
    return bytes;
}

} // namespace

int64_t parseSettingsNumber(const char* text) {
    if (!text) {
        return 0;
    }
    return parseNumber(text, text + std::strlen(text));
}

void formatOffsetText(int64_t value, char* out) {
    static const char digits[] = "0123456789ABCDEF";
    unsigned low = static_cast<unsigned>(static_cast<uint64_t>(value) & 0xFFFF);
    char* cursor = out;
    *cursor++ = '$';
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        unsigned digit = (low >> shift) & 0xF;
        if (digit || started || shift == 0) {
            *cursor++ = digits[digit];
            started = true;
        }
    }
    *cursor = '\0';
}

namespace {

// The "Size" key: the client area's side in physical pixels, from SETTINGS_SIZE_MIN to
// SETTINGS_SIZE_MAX. 0 when it is missing, does not read as a number or lies out of bounds: the
// display scale then decides.
int32_t readChosenSize(const char* bytes, size_t size) {
    const char* value;
    size_t valueSize;
    if (!findSettingsValue(bytes, size, "Size", &value, &valueSize)) {
        return 0;
    }
    // What does not read as a number reads as 0, out of bounds like any other stray value.
    int32_t side = parseSettingsInteger(value, valueSize);
    return side >= SETTINGS_SIZE_MIN && side <= SETTINGS_SIZE_MAX ? side : 0;
}

} // namespace

void readSettingsText(char* bytes, size_t size, Settings* out) {
    bytes = decodeSettingsText(bytes, &size);
    const char* value;
    size_t valueSize;

    out->light = 1;
    if (findSettingsValue(bytes, size, "light", &value, &valueSize)) {
        uint32_t integer = static_cast<uint32_t>(parseSettingsInteger(value, valueSize));
        out->light = static_cast<int8_t>(static_cast<uint8_t>(integer & 0xFF));
    }
    out->windowX = 0;
    if (findSettingsValue(bytes, size, "PosWindowX", &value, &valueSize)) {
        out->windowX = parseSettingsInteger(value, valueSize);
    }
    out->windowY = 0;
    if (findSettingsValue(bytes, size, "PosWindowY", &value, &valueSize)) {
        out->windowY = parseSettingsInteger(value, valueSize);
    }
    // The blanks that end the value stop the number as its line end would, so it is read where
    // it lies: a value as long as the file costs no copy.
    out->ringOffset = 0x9000;
    if (findSettingsValue(bytes, size, "Offset", &value, &valueSize)) {
        out->ringOffset = parseNumber(value, value + valueSize);
    }
    out->size = readChosenSize(bytes, size);
}

namespace {

char* appendText(char* cursor, const char* text) {
    size_t size = std::strlen(text);
    std::memcpy(cursor, text, size);
    return cursor + size;
}

char* appendLine(char* cursor, const char* key, int32_t value) {
    cursor = appendText(cursor, key);
    cursor = appendText(cursor, " = ");
    cursor = std::to_chars(cursor, cursor + 12, value).ptr;
    return appendText(cursor, "\r\n");
}

} // namespace

size_t buildSettingsText(const Settings& in, char* out) {
    char offset[8];
    formatOffsetText(in.ringOffset, offset);
    char* cursor = appendText(out, "[" SETTINGS_GROUP "]\r\n");
    cursor = appendLine(cursor, "light", in.light);
    cursor = appendLine(cursor, "PosWindowX", in.windowX);
    cursor = appendLine(cursor, "PosWindowY", in.windowY);
    cursor = appendText(cursor, "Offset = ");
    cursor = appendText(cursor, offset);
    cursor = appendText(cursor, "\r\n");
    // Only a file that chose a size gets the line back, so one that did not stays as before.
    if (in.size != 0) {
        cursor = appendLine(cursor, "Size", in.size);
    }
    return bytesBetween(out, cursor);
}
