// The text of "Tarnwick.ini" without any file: every rule of reading it and of writing it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings.h"
#include "settings_text.h"

namespace {

// The text goes in without a length, so each row ends at its terminator; value is 64 bits wide so
// that the wrapping rows can be stated exactly.
struct NumberCase {
    const char* text;
    int64_t value;
};

// "$" starts hex, "%" binary, anything else is decimal, with blanks and then at most one sign
// allowed in front. Reading stops at the first character that is no digit of the base: "%102"
// takes 1 and 0 and gives 2, "0x9000" takes only the 0. Text without a digit in its place is no
// error but 0, as with "- 5" or "$g".
TEST(ParseSettingsNumber, FollowsTheNumberRule) {
    // Overflow wraps modulo 2^64 here, so 18446744073709551617 (2^64 + 1) gives 1 and sixteen F
    // digits give -1. parseSettingsInteger differs: it stops at the 32-bit limits.
    const NumberCase cases[] = {
        {"$9000", 0x9000},
        {"$66c0", 0x66C0},
        {"$66C0", 0x66C0},
        {"9000", 9000},
        {"0x9000", 0},
        {"$", 0},
        {"", 0},
        {"%101", 5},
        {"%102", 2},
        {"-$10", -16},
        {"+$10", 16},
        {"- 5", 0},
        {"--5", 0},
        {"+-5", 0},
        {"$9000 ; ring", 0x9000},
        {" \t $9000", 0x9000},
        {"-1", -1},
        {"$12345", 0x12345},
        {"12px", 12},
        {"$FFFFFFFFFFFFFFFF", -1},
        {"$10000000000000000", 0}, // 2^64 wraps to 0
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MIN}, // wraps
        {"-9223372036854775808", INT64_MIN},
        {"18446744073709551617", 1}, // 2^64 + 1
        {"$g", 0},
        {"%", 0},
    };
    for (const NumberCase& c : cases) {
        EXPECT_EQ(parseSettingsNumber(c.text), c.value) << c.text;
    }
}

struct FormatCase {
    int64_t value;
    const char* text;
};

// Bits above the low sixteen are dropped, so 0x12345 becomes "$2345" and 0x10000 becomes "$0".
// There is no zero fill, but at least one digit is written. Reading keeps all 64 bits, so an
// offset beyond 0xFFFF does not survive being written and read back.
TEST(FormatOffsetText, WritesTheLowSixteenBitsInUpperCaseHex) {
    const FormatCase cases[] = {
        {0x9000, "$9000"}, {0x00BC, "$BC"},   {0, "$0"},         {0x12345, "$2345"},
        {-1, "$FFFF"},     {0x10000, "$0"},   {0x66c0, "$66C0"}, {0xF, "$F"},
        {0x100, "$100"},   {INT64_MIN, "$0"}, {0x2328, "$2328"},
    };
    for (const FormatCase& c : cases) {
        // The longest result, "$FFFF", needs six bytes with its terminator.
        char out[8];
        // The fill holds no zero byte, so the terminator that EXPECT_STREQ depends on has to come
        // from formatOffsetText and not from a buffer that happened to be clear.
        std::memset(out, 'x', sizeof out);
        formatOffsetText(c.value, out);
        EXPECT_STREQ(out, c.text) << c.value;
    }
}

struct IntegerCase {
    const char* text;
    int32_t value;
};

// Only decimal counts: "$1" and "0x10" both give 0, unlike under the number rule for offsets.
// Values past the range hold at the limit instead of wrapping, so 2147483648 gives INT32_MAX and
// -2147483649 gives INT32_MIN.
TEST(ParseSettingsInteger, ReadsTheLeadingDecimalAndHoldsItToThirtyTwoBits) {
    const IntegerCase cases[] = {
        {"1", 1},
        {"-8", -8},
        {"+12", 12},
        {"on", 0},
        {"12px", 12},
        {"0x10", 0},
        {"$1", 0},
        {"", 0},
        {"- 5", 0},
        {" \t\v\f7", 7},
        {"007", 7},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"-99999999999999999999999", INT32_MIN},
    };
    for (const IntegerCase& c : cases) {
        EXPECT_EQ(parseSettingsInteger(c.text, std::strlen(c.text)), c.value) << c.text;
    }
}

// The length bounds the digits even when more follow: two bytes of "1234" give 12. A value inside
// a larger text has no terminator of its own, so reading on would take in bytes that belong to
// something else.
TEST(ParseSettingsInteger, StopsAtTheGivenLength) {
    EXPECT_EQ(parseSettingsInteger("1234", 2), 12);
}

// Two bytes a character, as an editor that saves "Unicode" writes, behind its byte order mark.
std::string utf16(const std::u16string& text, bool bigEndian, bool withMark = true) {
    // Neither mark contains a zero byte, so building the string from a plain literal keeps both
    // bytes.
    std::string bytes = withMark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char16_t unit : text) {
        // U+015B splits into 0x01 and 0x5B, and 0x5B alone is "[". The rows beyond ASCII use this
        // to catch a reader that looks at one byte of the pair and ignores the other.
        char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        // The braces build a string of exactly two characters, so the zero high byte of an ASCII
        // letter is kept: "[" becomes 5B 00 in little-endian order. Appending through a char
        // pointer would stop at that zero.
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// The text is a std::string and not a char pointer because the UTF-16 rows hold zero bytes, which
// count as part of the file.
struct TextCase {
    const char* name;
    std::string text;
    // Signed and eight bits wide, so 255 in the file is expected as -1, and 300 as 300 - 256 = 44.
    int8_t light;
    int32_t windowX;
    int32_t windowY;
    int64_t ringOffset;
};

// A whole file's text -> the fields read from it. Every row starts from a record that holds
// none of the defaults, so a field the text does not set shows whether it was set again.
const TextCase TEXT_CASES[] = {
    // Lines, blanks and comments.
    {"empty file", "", 1, 0, 0, 0x9000},
    {"one key", "[system]\r\nlight = 0\r\n", 0, 0, 0, 0x9000},
    {"one key of four, the others their defaults", "[system]\r\nPosWindowY = 9\r\n", 1, 0, 9,
     0x9000},
    {"LF lines, no blanks around the equals sign", "[system]\nLIGHT=0\n", 0, 0, 0, 0x9000},
    {"CR lines, tabs around the equals sign", "[SyStEm]\rlight\t=\t 7", 7, 0, 0, 0x9000},
    {"empty and blank lines of every kind", "[system]\r\n\r\n\n\r  \t\r\nlight = 2", 2, 0, 0,
     0x9000},
    {"blanks ahead of the key", "[system]\n  \tlight = 3", 3, 0, 0, 0x9000},
    {"blanks after the value", "[system]\nlight = 3 \t", 3, 0, 0, 0x9000},
    {"a blank inside the key", "[system]\nlig ht = 3", 1, 0, 0, 0x9000},
    {"a commented key", "[system]\n;light = 3", 1, 0, 0, 0x9000},
    {"an indented comment", "[system]\n ; light = 3\nlight = 4", 4, 0, 0, 0x9000},
    {"comments and blank lines",
     "; top\r\n\r\n[system]\r\n  ; light = 0\r\n\r\n\t light = 0 \r\n;x\r\nOffset = $BC\r\n", 0, 0,
     0, 0xBC},
    // Keys.
    {"upper-case group and key", "[SYSTEM]\r\nLIGHT=0\r\n", 0, 0, 0, 0x9000},
    {"all four keys, other cases",
     "[system]\r\nposwindowy = 7\r\nOFFSET = $66c0\r\nposWINDOWx = 5\r\nLight = 2\r\n", 2, 5, 7,
     0x66C0},
    {"bare key", "[system]\r\nlight\r\n", 0, 0, 0, 0x9000},
    {"bare key at the end of the text", "[system]\nlight", 0, 0, 0, 0x9000},
    {"nothing after the equals sign", "[system]\nlight =", 0, 0, 0, 0x9000},
    {"two light lines", "[system]\r\nlight = 0\r\nlight = 1\r\n", 0, 0, 0, 0x9000},
    {"the first of two lines wins", "[system]\nlight = 3\nlight = 2", 3, 0, 0, 0x9000},
    {"a key that only begins with the name", "[system]\nlightx = 0", 1, 0, 0, 0x9000},
    {"a key short of the name", "[system]\nligh = 0", 1, 0, 0, 0x9000},
    {"an equals sign inside the value", "[system]\nOffset = $BC ; ring = x", 1, 0, 0, 0xBC},
    // Groups.
    {"key ahead of the first header", "light = 0\r\n[system]\r\n", 1, 0, 0, 0x9000},
    {"LF key ahead of the first header", "light = 0\n[system]\n", 1, 0, 0, 0x9000},
    {"no header", "light = 0\r\nPosWindowX = 3\r\n", 1, 0, 0, 0x9000},
    {"key under another group", "[other]\r\nlight = 0\r\n[system]\r\nPosWindowX = 3\r\n", 1, 3, 0,
     0x9000},
    {"the same key under another group first", "[other]\nlight = 0\n[system]\nlight = 9", 9, 0, 0,
     0x9000},
    {"another group right after the header", "[system]\n[other]\nlight = 0", 1, 0, 0, 0x9000},
    {"a second system header is never reached", "[system]\nx = 1\n[system]\nlight = 0", 1, 0, 0,
     0x9000},
    {"blanks inside the brackets", "[ system ]\r\nlight = 0\r\nPosWindowX = 3\r\nOffset = $BC\r\n",
     1, 0, 0, 0x9000},
    {"a blank inside the brackets", "[ system ]\nlight = 6", 1, 0, 0, 0x9000},
    {"a blank before the bracket", "[system ]\nlight = 6", 1, 0, 0, 0x9000},
    {"a longer group name", "[systems]\nlight = 6", 1, 0, 0, 0x9000},
    {"a shorter group name", "[syst]\nlight = 6", 1, 0, 0, 0x9000},
    {"a header without its bracket", "[system\nlight = 5", 5, 0, 0, 0x9000},
    {"words after the header", "[system] trailing words\nlight = 6", 6, 0, 0, 0x9000},
    // light: the low byte of the integer.
    {"light 255", "[system]\r\nlight = 255\r\n", -1, 0, 0, 0x9000},
    {"light 256", "[system]\r\nlight = 256\r\n", 0, 0, 0, 0x9000},
    {"light 300", "[system]\r\nlight = 300\r\n", 44, 0, 0, 0x9000},
    {"light on", "[system]\r\nlight = on\r\n", 0, 0, 0, 0x9000},
    {"light beyond 32 bits", "[system]\r\nlight = 99999999999\r\n", -1, 0, 0, 0x9000},
    // The window position.
    {"negative position", "[system]\r\nPosWindowX = -8\r\nPosWindowY = 12px\r\n", 1, -8, 12,
     0x9000},
    {"position beyond 32 bits",
     "[system]\r\nPosWindowX = 5000000000\r\nPosWindowY = -5000000000\r\n", 1, INT32_MAX, INT32_MIN,
     0x9000},
    // Offset: the number rule, all 64 bits kept.
    {"decimal offset", "[system]\r\nOffset = 9000\r\n", 1, 0, 0, 9000},
    {"C-style hex offset", "[system]\r\nOffset = 0x9000\r\n", 1, 0, 0, 0},
    {"empty offset", "[system]\r\nOffset =\r\n", 1, 0, 0, 0},
    {"blank offset", "[system]\r\nOffset = \t \r\n", 1, 0, 0, 0},
    {"offset beyond 16 bits", "[system]\r\nOffset = $12345\r\n", 1, 0, 0, 0x12345},
    {"negative offset", "[system]\r\nOffset = -1\r\n", 1, 0, 0, -1},
    {"offset with a comment after it", "[system]\r\nOffset = $9000   ; ring\r\n", 1, 0, 0, 0x9000},
    {"binary offset", "[system]\r\nOffset = %1011\r\n", 1, 0, 0, 11},
    // Byte order marks and UTF-16.
    {"byte order mark", "\xEF\xBB\xBF[system]\r\nlight = 0\r\nOffset = $BC\r\n", 0, 0, 0, 0xBC},
    {"byte order mark only", "\xEF\xBB\xBF", 1, 0, 0, 0x9000},
    {"partial byte order mark", "\xEF\xBB[system]\r\nlight = 0\r\n", 1, 0, 0, 0x9000},
    {"byte order mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF[system]\r\nlight = 0\r\n", 1, 0, 0, 0x9000},
    {"UTF-16LE", utf16(u"[system]\r\nPosWindowX = 321\r\nPosWindowY = 45\r\n", false), 1, 321, 45,
     0x9000},
    {"UTF-16BE, LF line ends",
     utf16(u"; mine\n[System]\nlight = 0\nPosWindowY = -7\nOffset = $66c0\n", true), 0, 0, -7,
     0x66C0},
    {"UTF-16LE with an odd last byte", utf16(u"[system]\r\nPosWindowX = 12", false) + "3", 1, 12, 0,
     0x9000},
    {"UTF-16LE mark only", "\xFF\xFE", 1, 0, 0, 0x9000},
    {"UTF-16LE without its mark", utf16(u"[system]\r\nlight = 0\r\n", false, false), 1, 0, 0,
     0x9000},
    // U+0131, U+015B and U+0D0A end in the bytes of "1", "[" and LF: none of them may count so.
    {"UTF-16LE, characters beyond ASCII",
     utf16(u"[system]\r\nPosWindowX = 4\u0131\r\nl\u00efght = 0\r\n\u015bother]\r\n"
           u"PosWindowY = 6\u0d0aOffset = $BC\r\n",
           false),
     1, 4, 6, 0x9000},
    {"UTF-16BE, a character beyond ASCII in the header",
     utf16(u"[syst\u00e9m]\r\nlight = 0\r\n", true), 1, 0, 0, 0x9000},
};

// Leaves size out, so a caller that cares about it checks it separately. A failure is reported at
// the lines below, and only a SCOPED_TRACE in the caller tells which row it came from.
void expectFields(const Settings& out, int8_t light, int32_t windowX, int32_t windowY,
                  int64_t ringOffset) {
    EXPECT_EQ(out.light, light);
    EXPECT_EQ(out.windowX, windowX);
    EXPECT_EQ(out.windowY, windowY);
    EXPECT_EQ(out.ringOffset, ringOffset);
}

// A missing key gives its default (light 1, position 0 and 0, offset 0x9000), but a key that is
// present without a number gives 0: "light =" reads as 0, not 1. The first [system] group and the
// first line of a key in it decide; later ones are ignored.
TEST(ReadSettingsText, FollowsTheFileRules) {
    for (const TextCase& c : TEXT_CASES) {
        SCOPED_TRACE(c.name);
        // A writable copy for each row keeps the shared table unchanged, whatever the reader does
        // with its buffer.
        std::string bytes = c.text;
        // The values fill light, windowX, windowY, ringOffset and size by position. Reordering the
        // fields of Settings would change what each initializer here means, with no name to give
        // it away.
        Settings out{5, 6, 7, 8, 9};
        readSettingsText(bytes.data(), bytes.size(), &out);
        expectFields(out, c.light, c.windowX, c.windowY, c.ringOffset);
        // The record started with size 9, so the reader has to store the 0 itself.
        EXPECT_EQ(out.size, 0); // none of these files chooses a size
    }
}

struct SizeCase {
    const char* name;
    const char* text;
    int32_t size; // 0: absent, the display scale decides
};

// Both bounds are inclusive, and a number outside them is discarded, not moved to the nearest
// bound: 132 and 1065 both give 0, the same as no key at all. Trailing letters or a comment after
// the number do no harm.
TEST(ReadSettingsText, SizeCountsOnlyWithinItsBounds) {
    // The rows at the bounds spell 133 and 1064 in the text but expect the constants, so changing
    // either constant without this table makes the test fail.
    const SizeCase cases[] = {
        {"no key", "[system]\r\nlight = 1\r\n", 0},
        {"a size", "[system]\r\nSize = 400\r\n", 400},
        {"the least", "[system]\r\nSize = 133\r\n", SETTINGS_SIZE_MIN},
        {"below the least", "[system]\r\nSize = 132\r\n", 0},
        {"the most", "[system]\r\nSize = 1064\r\n", SETTINGS_SIZE_MAX},
        {"above the most", "[system]\r\nSize = 1065\r\n", 0},
        {"beyond 32 bits", "[system]\r\nSize = 99999999999\r\n", 0},
        {"negative", "[system]\r\nSize = -400\r\n", 0},
        {"zero", "[system]\r\nSize = 0\r\n", 0},
        {"not a number", "[system]\r\nSize = big\r\n", 0},
        {"empty", "[system]\r\nSize =\r\n", 0},
        {"key alone", "[system]\r\nSize\r\n", 0},
        {"letters after the number", "[system]\r\nSize = 400px\r\n", 400},
        {"a comment after it", "[system]\r\nSize = 400 ; bezel\r\n", 400},
        {"another letter case", "[SYSTEM]\nSIZE=512\n", 512},
        {"under another group", "[system]\r\nlight = 1\r\n[other]\r\nSize = 400\r\n", 0},
        {"the first of two", "[system]\r\nSize = 300\r\nSize = 500\r\n", 300},
        {"with the other keys", "[system]\r\nlight = 0\r\nSize = 700\r\nOffset = $BC\r\n", 700},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.text;
        Settings out{5, 6, 7, 8, 9};
        readSettingsText(bytes.data(), bytes.size(), &out);
        EXPECT_EQ(out.size, c.size);
    }
}

// Size 0 stands for "absent" in both directions: the reader stores it when no usable size is
// found, and the writer then leaves the line out.
TEST(BuildSettingsText, WritesSizeBackOnlyWhenTheFileChoseOne) {
    // Without a size the text is the one of every earlier build: the first save's 69 bytes.
    char text[SETTINGS_TEXT_MAX];
    // The returned byte count, not a terminator, tells where the text ends, and every use of the
    // buffer here goes by it.
    size_t size = buildSettingsText(Settings{1, 0, 0, 0x9000, 0}, text);
    EXPECT_EQ(std::string(text, size), "[system]\r\nlight = 1\r\nPosWindowX = 0\r\n"
                                       "PosWindowY = 0\r\nOffset = $9000\r\n");
    // The lines with their CR LF take 10 + 11 + 16 + 16 + 16 = 69 bytes.
    EXPECT_EQ(size, 69u);
    size = buildSettingsText(Settings{1, 0, 0, 0x9000, 400}, text);
    EXPECT_EQ(std::string(text, size), "[system]\r\nlight = 1\r\nPosWindowX = 0\r\n"
                                       "PosWindowY = 0\r\nOffset = $9000\r\nSize = 400\r\n");
    // An out-of-bounds size reads as none, so the save drops its line like any stray key.
    std::string stray = "[system]\r\nSize = 5000\r\n";
    Settings read{};
    readSettingsText(stray.data(), stray.size(), &read);
    size = buildSettingsText(read, text);
    EXPECT_EQ(std::string(text, size).find("Size"), std::string::npos);
}

// The text opens with a comment, so a line end that went unrecognized would turn everything after
// it into comment and leave the defaults 1, 0, 0 and 0x9000. Ends such as "\n\r" and "\r\r\n\n"
// may add empty lines, which change nothing.
TEST(ReadSettingsText, EveryLineEndReadsAlike) {
    const char* lines[] = {"; note",          "[system]",        "light = 0",
                           "PosWindowX = -8", "PosWindowY = 40", "Offset = $BC"};
    const char* ends[] = {"\r\n", "\n", "\r", "\n\r", "\r\r\n\n"};
    for (const char* end : ends) {
        // PrintToString escapes the control characters, so a failure names the line end legibly.
        SCOPED_TRACE(testing::PrintToString(end));
        std::string text;
        for (const char* line : lines) {
            text += std::string(line) + end;
        }
        text.resize(text.size() - std::string(end).size()); // the last line unended too
        Settings out{};
        readSettingsText(text.data(), text.size(), &out);
        expectFields(out, 0, -8, 40, 0xBC);
    }
}

TEST(ReadSettingsText, TakesBytesByLengthNotByTerminator) {
    // The zero byte after "light = 0" is part of the data. A reader that stopped there would never
    // reach PosWindowX, so the expected 5 shows that it went on.
    char text[] = "[system]\nlight = 0\0\nPosWindowX = 5";
    Settings out{};
    // One is taken off for the terminator the compiler adds to the literal; the zero inside the
    // text still counts.
    readSettingsText(text, sizeof text - 1, &out);
    expectFields(out, 0, 5, 0, 0x9000);
    char cut[] = "[system]\nlight = 0";
    // Twelve bytes are the 9 of the header line plus "lig", which is no known key. The same record
    // is used again, so light going from 0 to 1 and windowX from 5 to 0 also shows that old values
    // are replaced by defaults.
    readSettingsText(cut, 12, &out); // "[system]\nlig"
    expectFields(out, 1, 0, 0, 0x9000);
}

// INT64_MIN has its low sixteen bits clear, hence "$0", while light and the positions are written
// as signed decimals with every digit. The whole text comes to 101 bytes.
TEST(BuildSettingsText, WritesDecimalWithoutFillAndStaysWithinItsBuffer) {
    Settings extreme{-128, INT32_MIN, INT32_MAX, INT64_MIN, SETTINGS_SIZE_MAX};
    char out[SETTINGS_TEXT_MAX];
    size_t size = buildSettingsText(extreme, out);
    EXPECT_EQ(std::string(out, size), "[system]\r\nlight = -128\r\nPosWindowX = -2147483648\r\n"
                                      "PosWindowY = 2147483647\r\nOffset = $0\r\nSize = 1064\r\n");
    // The strict bound means that at least one byte of the buffer lies beyond the text.
    EXPECT_LT(size, static_cast<size_t>(SETTINGS_TEXT_MAX));
}

TEST(ReadSettingsText, ReadsTheWrittenTextBack) {
    // These values stay within what the text can carry: offsets of at most 0xFFFF, and sizes that
    // are 0 or within the bounds. An offset of 0x12345 would come back as 0x2345.
    const Settings values[] = {{1, 0, 0, 0x9000, 0},
                               {-1, -8, 1040, 0xBC, 400},
                               {-128, INT32_MIN, INT32_MAX, 0xFFFF, SETTINGS_SIZE_MIN}};
    for (const Settings& in : values) {
        char text[SETTINGS_TEXT_MAX];
        size_t size = buildSettingsText(in, text);
        Settings out{};
        readSettingsText(text, size, &out);
        expectFields(out, in.light, in.windowX, in.windowY, in.ringOffset);
        // For the first record the 0 comes back because no Size line was written.
        EXPECT_EQ(out.size, in.size);
    }
}

} // namespace
