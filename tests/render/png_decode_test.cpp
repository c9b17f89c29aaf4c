// PNG decoding from memory: the expansion rules, and broken files giving none.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "png_image.h"
#include "png_writer.h"
#include "software_sprite_layer.h"

// Fixtures embedded from tests/render/fixtures (made by tests/render/make_fixtures.py).
#define FIXTURE(name)                                                                              \
    extern const unsigned char name[];                                                             \
    extern const std::size_t name##_SIZE;
// Each line declares an array and its length, such as TRUNCATED_PNG and TRUNCATED_PNG_SIZE. They
// stand outside the unnamed namespace, where they would get internal linkage and not match
// definitions in another source file.
FIXTURE(TRUNCATED_PNG)
FIXTURE(NO_IEND_PNG)
FIXTURE(BAD_SIGNATURE_PNG)
FIXTURE(BAD_IHDR_CRC_PNG)
FIXTURE(BAD_ZLIB_PNG)
FIXTURE(SHORT_IMAGE_DATA_PNG)
FIXTURE(NO_IDAT_PNG)
FIXTURE(HUGE_PNG)
FIXTURE(HUGE_TEXT_CHUNK_PNG)
FIXTURE(ANCILLARY_CHUNKS_PNG)

namespace {

// What one decode gave, with the pixels copied into a vector so that the decoder's buffer can be
// freed before any check runs. When ok is false, rgba stays empty.
struct Decoded {
    bool ok = false;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
};

// The buffer is read and freed only after a success. Freeing it here means that an ASSERT that
// ends a test early leaks no pixels.
Decoded decode(const uint8_t* data, size_t size) {
    Decoded d;
    uint8_t* pixels = nullptr;
    d.ok = decodePngImage(data, size, &d.width, &d.height, &pixels);
    if (d.ok) {
        d.rgba.assign(pixels, pixels + static_cast<size_t>(d.width) * d.height * 4);
        freePngPixels(pixels);
    }
    return d;
}

Decoded decode(const std::vector<uint8_t>& png) {
    return decode(png.data(), png.size());
}

struct ExpansionCase {
    const char* name;
    PngLayout layout;
    std::vector<uint8_t> expected; // RGBA, 8 bits
};

// Splits each value into two bytes, high byte first, as PNG stores 16-bit samples and the key
// colour of a tRNS chunk: 0x12FF gives 0x12, 0xFF. Bits above the low 16 are dropped by the casts.
std::vector<uint8_t> be16(std::initializer_list<unsigned> values) {
    std::vector<uint8_t> out;
    for (unsigned v : values) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// A 13 x 11 RGBA pattern: odd sizes leave some Adam7 passes short.
std::vector<uint8_t> pattern(int w, int h) {
    std::vector<uint8_t> p;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The casts wrap modulo 256: at 30 x 30 the red of column 14 is 266 - 256 = 10. Alpha
            // goes no lower there than 255 - 203 - 29 = 23.
            p.insert(p.end(), {static_cast<uint8_t>(x * 19), static_cast<uint8_t>(y * 23),
                               static_cast<uint8_t>(x * y), static_cast<uint8_t>(255 - x * 7 - y)});
        }
    }
    return p;
}

std::vector<ExpansionCase> expansionCases() {
    std::vector<ExpansionCase> cases;
    cases.push_back({"rgba8",
                     {2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {}, {}, {1, 2, 3, 4, 0, 0, 0, 0}},
                     {1, 2, 3, 4, 0, 0, 0, 0}});
    // Without alpha: opaque, except exactly black.
    cases.push_back({"rgb8 black becomes transparent",
                     {3, 1, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, {0, 0, 0, 0, 0, 1, 200, 100, 50}},
                     {0, 0, 0, 0, 0, 0, 1, 255, 200, 100, 50, 255}});
    // With a transparency chunk the image has alpha, so black stays opaque.
    cases.push_back({"rgb8 tRNS key",
                     {3,
                      1,
                      PNG_COLOR_TYPE_RGB,
                      8,
                      false,
                      {},
                      be16({10, 20, 30}),
                      {10, 20, 30, 0, 0, 0, 10, 20, 31}},
                     {10, 20, 30, 0, 0, 0, 0, 255, 10, 20, 31, 255}});
    // The cut keeps the high byte: 0x12FF gives 0x12, where scaling with rounding would give 0x13.
    // The second pixel's blue of 0x00FF is not black at 16 bits but is after the cut, so that
    // pixel comes out transparent.
    cases.push_back({"rgb16 cut to 8 bits, black after the cut",
                     {2,
                      1,
                      PNG_COLOR_TYPE_RGB,
                      16,
                      false,
                      {},
                      {},
                      be16({0x12FF, 0xAB00, 0xFFFF, 0, 0, 0x00FF})},
                     {0x12, 0xAB, 0xFF, 255, 0, 0, 0, 0}});
    cases.push_back({"rgba16",
                     {1,
                      1,
                      PNG_COLOR_TYPE_RGB_ALPHA,
                      16,
                      false,
                      {},
                      {},
                      be16({0x8081, 0x0102, 0xFEFF, 0x7F00})},
                     {0x80, 0x01, 0xFE, 0x7F}});
    cases.push_back({"grey8",
                     {3, 1, PNG_COLOR_TYPE_GRAY, 8, false, {}, {}, {0, 1, 200}},
                     {0, 0, 0, 0, 1, 1, 1, 255, 200, 200, 200, 255}});
    // Samples fill a byte from its high bit: 0xA0 is 1010 0000, and the last five bits are
    // padding. A set bit widens to 255; a clear one is black and so transparent.
    cases.push_back({"grey1",
                     {3, 1, PNG_COLOR_TYPE_GRAY, 1, false, {}, {}, {0xA0}}, // 1 0 1
                     {255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255}});
    // The key is given at the file's own depth, 5 for a sample of 5, while the colour widens by
    // 17: 5 x 17 = 0x55. The matching pixel keeps that colour and loses only its alpha.
    cases.push_back({"grey4 tRNS key",
                     {2, 1, PNG_COLOR_TYPE_GRAY, 4, false, {}, be16({5}), {0x5F}}, // 5, 15
                     {0x55, 0x55, 0x55, 0, 255, 255, 255, 255}});
    cases.push_back({"grey alpha8",
                     {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {}, {}, {7, 128, 0, 255}},
                     {7, 7, 7, 128, 0, 0, 0, 255}});
    cases.push_back({"grey alpha16",
                     {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, {}, {}, be16({0x3456, 0xC0FF})},
                     {0x34, 0x34, 0x34, 0xC0}});
    // Index 0 names a red entry's neighbour, black, and without a tRNS chunk the black rule
    // applies to the looked-up colour, not to the index.
    cases.push_back(
        {"palette8",
         {3, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {0, 0, 0, 255, 0, 0, 9, 8, 7}, {}, {1, 0, 2}},
         {255, 0, 0, 255, 0, 0, 0, 0, 9, 8, 7, 255}});
    // A short alpha list: entries past its end are opaque.
    cases.push_back({"palette2 tRNS",
                     {4,
                      1,
                      PNG_COLOR_TYPE_PALETTE,
                      2,
                      false,
                      {0, 0, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90},
                      {0, 77},
                      {0x1B}}, // 0 1 2 3
                     {0, 0, 0, 0, 10, 20, 30, 77, 40, 50, 60, 255, 70, 80, 90, 255}});
    // The rows go in and come out in plain top-to-bottom order; libpng splits them into Adam7
    // passes on writing, so a match shows that the decoder put the passes together again.
    cases.push_back({"rgba8 interlaced",
                     {13, 11, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, {}, {}, pattern(13, 11)},
                     pattern(13, 11)});
    // Five 4-bit indices take 20 bits, so each row is three bytes and its last low nibble is
    // padding: 0x01, 0x01, 0x00 is 0 1 0 1 0. The alpha list covers entry 0 only, which leaves
    // entry 1 opaque.
    cases.push_back({"palette4 interlaced",
                     {5,
                      3,
                      PNG_COLOR_TYPE_PALETTE,
                      4,
                      true,
                      {1, 2, 3, 4, 5, 6},
                      {128},
                      {0x01, 0x01, 0x00, 0x10, 0x10, 0x10, 0x01, 0x01, 0x00}},
                     {}});
    // Expected pixels of the last case from its indices: 0 1 0 1 0 / 1 0 1 0 1 / 0 1 0 1 0.
    std::vector<uint8_t>& e = cases.back().expected;
    // e refers into the vector, so another push_back before the loop ends could leave it dangling.
    const int indices[15] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    for (int i : indices) {
        if (i == 0) {
            e.insert(e.end(), {1, 2, 3, 128});
        } else {
            e.insert(e.end(), {4, 5, 6, 255});
        }
    }
    return cases;
}

TEST(PngDecode, ExpandsEveryFormatToRgba8) {
    for (const ExpansionCase& c : expansionCases()) {
        const Decoded d = decode(writePng(c.layout));
        ASSERT_TRUE(d.ok) << c.name;
        EXPECT_EQ(d.width, c.layout.width) << c.name;
        EXPECT_EQ(d.height, c.layout.height) << c.name;
        EXPECT_EQ(d.rgba, c.expected) << c.name;
    }
}

TEST(PngDecode, SkipsAncillaryChunks) {
    const Decoded d = decode(ANCILLARY_CHUNKS_PNG, ANCILLARY_CHUNKS_PNG_SIZE);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.width, 8);
    ASSERT_EQ(d.height, 8);
    // The pixel pattern of make_fixtures.py.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const uint8_t* p = &d.rgba[(y * 8 + x) * 4];
            EXPECT_EQ(p[0], x * 30 % 256);
            EXPECT_EQ(p[1], y * 30 % 256);
            EXPECT_EQ(p[2], (x + y) * 15 % 256);
            EXPECT_EQ(p[3], 255 - x * 10);
        }
    }
}

// Pointer and length are kept apart so that the table can hold what a vector can't: a real pointer
// with length 0, and a null pointer with length 100, which a check of the length alone would let
// through.
TEST(PngDecode, BrokenDataGivesNone) {
    struct Broken {
        const char* name;
        const unsigned char* data;
        size_t size;
    };
    const Broken broken[] = {
        {"truncated in the image data", TRUNCATED_PNG, TRUNCATED_PNG_SIZE},
        {"cut before the end chunk", NO_IEND_PNG, NO_IEND_PNG_SIZE},
        {"bad signature", BAD_SIGNATURE_PNG, BAD_SIGNATURE_PNG_SIZE},
        {"header checksum wrong", BAD_IHDR_CRC_PNG, BAD_IHDR_CRC_PNG_SIZE},
        {"image data not a zlib stream", BAD_ZLIB_PNG, BAD_ZLIB_PNG_SIZE},
        {"image data too short", SHORT_IMAGE_DATA_PNG, SHORT_IMAGE_DATA_PNG_SIZE},
        {"no image data", NO_IDAT_PNG, NO_IDAT_PNG_SIZE},
        {"60000 x 60000 header", HUGE_PNG, HUGE_PNG_SIZE},
        {"text chunk claiming 1.19 GB", HUGE_TEXT_CHUNK_PNG, HUGE_TEXT_CHUNK_PNG_SIZE},
        {"empty", ANCILLARY_CHUNKS_PNG, 0},
        {"signature only", ANCILLARY_CHUNKS_PNG, 8},
        {"null", nullptr, 100},
    };
    for (const Broken& b : broken) {
        EXPECT_FALSE(decode(b.data, b.size).ok) << b.name;
    }
}

// Tries each prefix from 0 bytes to one byte short of the file. The last 12 bytes are the IEND
// chunk, so even a file whose image data is complete must be refused.
TEST(PngDecode, EveryCutOfAGoodFileGivesNone) {
    const std::vector<uint8_t> good = writeRgbaPng(13, 11, pattern(13, 11));
    // Shows first that the whole file decodes, so the failures below come from the cut.
    ASSERT_TRUE(decode(good).ok);
    for (size_t cut = 0; cut < good.size(); ++cut) {
        EXPECT_FALSE(decode(good.data(), cut).ok) << cut;
    }
}

TEST(PngDecode, SoftwareLayerLoadsImageOrNone) {
    const std::vector<uint8_t> good = writeRgbaPng(30, 30, pattern(30, 30));
    // The size asked for is the PNG's own, so the pixels must come through unchanged and can be
    // compared exactly.
    SpriteImage* image =
        spriteLayerSoftwarePlatform.loadSpriteImage(good.data(), good.size(), 30, 30);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 30);
    EXPECT_EQ(image->height, 30);
    EXPECT_EQ(std::memcmp(image->pixels, pattern(30, 30).data(), 30 * 30 * 4), 0);
    SpriteView* view = createSpriteView(image);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->angle, 0.0f);
    releaseSpriteView(view);
    spriteLayerSoftwarePlatform.releaseSpriteImage(image);

    EXPECT_EQ(
        spriteLayerSoftwarePlatform.loadSpriteImage(TRUNCATED_PNG, TRUNCATED_PNG_SIZE, 30, 30),
        nullptr);
    // A failed load gives null, and passing that on gives no view.
    EXPECT_EQ(createSpriteView(nullptr), nullptr);
}

} // namespace
