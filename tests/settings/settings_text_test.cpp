#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings.h"
#include "settings_text.h"

namespace {

struct NumberCase {
    const char* text;
    int64_t value;
};

TEST(ParseSettingsNumber, FollowsTheNumberRule) {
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
        {"$10000000000000000", 0},                       // 2^64 wraps to 0
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MIN},              // wraps
        {"-9223372036854775808", INT64_MIN},
        {"18446744073709551617", 1},                     // 2^64 + 1
        {"$g", 0},
        {"%", 0},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(parseSettingsNumber(c.text), c.value) << c.text;
}

struct FormatCase {
    int64_t value;
    const char* text;
};

TEST(FormatOffsetText, WritesTheLowSixteenBitsInUpperCaseHex) {
    const FormatCase cases[] = {
        {0x9000, "$9000"}, {0x00BC, "$BC"},  {0, "$0"},        {0x12345, "$2345"},
        {-1, "$FFFF"},     {0x10000, "$0"},  {0x66c0, "$66C0"}, {0xF, "$F"},
        {0x100, "$100"},   {INT64_MIN, "$0"}, {0x2328, "$2328"},
    };
    for (const FormatCase& c : cases) {
        char out[8];
        std::memset(out, 'x', sizeof out);
        formatOffsetText(c.value, out);
        EXPECT_STREQ(out, c.text) << c.value;
    }
}

struct IntegerCase {
    const char* text;
    int32_t value;
};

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
    for (const IntegerCase& c : cases)
        EXPECT_EQ(parseSettingsInteger(c.text, std::strlen(c.text)), c.value) << c.text;
}

TEST(ParseSettingsInteger, StopsAtTheGivenLength) {
    EXPECT_EQ(parseSettingsInteger("1234", 2), 12);
}

struct LookupCase {
    const char* text;
    const char* key;
    const char* value; // nullptr: missing
};

TEST(FindSettingsValue, SplitsLinesAndKeysTheWayHandEditedFilesNeed) {
    const LookupCase cases[] = {
        {"[system]\r\nlight = 1\r\n", "light", "1"},
        {"[system]\nLIGHT=0\n", "light", "0"},
        {"[SyStEm]\rlight\t=\t 7", "light", "7"},
        {"[system]\r\n\r\n\n\r  \t\r\nlight = 2", "light", "2"},
        {"[system]\nlight", "light", ""},                       // no "=": empty value
        {"[system]\nlight =", "light", ""},
        {"[system]\nlight = 1 \t", "light", "1 \t"},            // blanks at the end stay
        {"[system]\nOffset = $9000 ; ring = x", "Offset", "$9000 ; ring = x"},
        {"[system]\n  \tlight = 3", "light", "3"},               // leading blanks skipped
        {"[system]\nlig ht = 3", "light", nullptr},             // inner blank is part of the key
        {"[system]\n;light = 3", "light", nullptr},
        {"[system]\n ; light = 3\nlight = 4", "light", "4"},
        {"[system\nlight = 5", "light", "5"},                   // header without "]"
        {"[system] trailing words\nlight = 6", "light", "6"},
        {"[ system ]\nlight = 6", "light", nullptr},
        {"[system ]\nlight = 6", "light", nullptr},
        {"[systems]\nlight = 6", "light", nullptr},
        {"[syst]\nlight = 6", "light", nullptr},
        {"light = 0\n[system]\n", "light", nullptr},            // ahead of every header
        {"[other]\nlight = 0\n[system]\nlight = 9", "light", "9"},
        {"[system]\nlight = 1\nlight = 2", "light", "1"},       // first match wins
        {"[system]\n[other]\nlight = 1", "light", nullptr},
        {"[system]\nx = 1\n[system]\nlight = 1", "light", nullptr}, // second header never seen
        {"[system]\nlightx = 1", "light", nullptr},
        {"[system]\nligh = 1", "light", nullptr},
        {"", "light", nullptr},
    };
    for (const LookupCase& c : cases) {
        const char* value = nullptr;
        size_t size = 0;
        bool found = findSettingsValue(c.text, std::strlen(c.text), c.key, &value, &size);
        if (!c.value) {
            EXPECT_FALSE(found) << c.text;
        } else {
            ASSERT_TRUE(found) << c.text;
            EXPECT_EQ(std::string(value, size), c.value) << c.text;
        }
    }
}

TEST(FindSettingsValue, TakesBytesByLengthNotByTerminator) {
    const char text[] = "[system]\nlight = 1\0\nPosWindowX = 5";
    const char* value;
    size_t size;
    ASSERT_TRUE(findSettingsValue(text, sizeof text - 1, "PosWindowX", &value, &size));
    EXPECT_EQ(std::string(value, size), "5");
    EXPECT_FALSE(findSettingsValue(text, 12, "light", &value, &size)); // "[system]\nlig"
}

TEST(BuildSettingsText, WritesDecimalWithoutFillAndStaysWithinItsBuffer) {
    Settings extreme{-128, INT32_MIN, INT32_MAX, INT64_MIN};
    char out[SETTINGS_TEXT_MAX];
    size_t size = buildSettingsText(extreme, out);
    EXPECT_EQ(std::string(out, size),
              "[system]\r\nlight = -128\r\nPosWindowX = -2147483648\r\n"
              "PosWindowY = 2147483647\r\nOffset = $0\r\n");
    EXPECT_LT(size, size_t(SETTINGS_TEXT_MAX));
}

TEST(ReadSettingsText, ReadsTheWrittenTextBack) {
    const Settings values[] = {
        {1, 0, 0, 0x9000}, {-1, -8, 1040, 0xBC}, {-128, INT32_MIN, INT32_MAX, 0xFFFF}};
    for (const Settings& in : values) {
        char text[SETTINGS_TEXT_MAX];
        size_t size = buildSettingsText(in, text);
        Settings out{};
        readSettingsText(text, size, &out);
        EXPECT_EQ(out.light, in.light);
        EXPECT_EQ(out.windowX, in.windowX);
        EXPECT_EQ(out.windowY, in.windowY);
        EXPECT_EQ(out.ringOffset, in.ringOffset);
    }
}

} // namespace
