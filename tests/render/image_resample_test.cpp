// The area filter that brings an image to its size at the display's scale.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image_resample.h"
#include "png_image.h"
#include "png_writer.h"

namespace {

using Pixels = std::vector<uint8_t>; // RGBA, top row first

Pixels resampled(const Pixels& from, int fw, int fh, int tw, int th) {
    Pixels to(static_cast<size_t>(tw) * th * 4, 0xAB);
    resampleRgbaArea(from.data(), fw, fh, to.data(), tw, th);
    return to;
}

TEST(ResampleRgbaArea, SmallCasesWorkedByHand) {
    struct Case {
        const char* name;
        int fw, fh;
        Pixels from;
        int tw, th;
        Pixels want;
    };
    const Case cases[] = {
        {"same size copies",
         2,
         1,
         {1, 2, 3, 4, 250, 251, 252, 253},
         2,
         1,
         {1, 2, 3, 4, 250, 251, 252, 253}},
        {"2 x 2 to 1 averages",
         2,
         2,
         {0, 0, 0, 255, 255, 255, 255, 255, 100, 0, 0, 255, 0, 100, 0, 255},
         1,
         1,
         {89, 89, 64, 255}},
        // Transparent texels lend no colour: an opaque red beside a transparent black stays red.
        {"colour weighted by alpha", 2, 1, {255, 0, 0, 255, 0, 0, 0, 0}, 1, 1, {255, 0, 0, 128}},
        {"alpha-weighted mean", 2, 1, {200, 0, 0, 192, 0, 200, 0, 64}, 1, 1, {150, 50, 0, 128}},
        // Wholly transparent: the colour its texels had, so a later bilinear edge mixes the same.
        {"transparent keeps its colour",
         2,
         1,
         {240, 160, 12, 0, 240, 160, 12, 0},
         1,
         1,
         {240, 160, 12, 0}},
        // Three texels into two pixels: each pixel is one texel and a half.
        {"3 to 2 with shared texel",
         3,
         1,
         {0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255},
         2,
         1,
         {30, 30, 30, 255, 150, 150, 150, 255}},
        {"1 to 3 repeats", 1, 1, {7, 8, 9, 10}, 3, 1, {7, 8, 9, 10, 7, 8, 9, 10, 7, 8, 9, 10}},
        // Two texels into three pixels: the middle one straddles both.
        {"2 to 3 mixes only the middle",
         2,
         1,
         {0, 0, 0, 255, 255, 255, 255, 255},
         3,
         1,
         {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}},
        {"columns and rows alike",
         1,
         2,
         {10, 10, 10, 255, 30, 30, 30, 255},
         1,
         1,
         {20, 20, 20, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resampled(c.from, c.fw, c.fh, c.tw, c.th), c.want);
    }
}

// The gauge's own ratios on an image of one colour and alpha: nothing but that value anywhere,
// so no tap is lost or counted twice at any size.
TEST(ResampleRgbaArea, UniformImagesStayUniformAtTheGaugesSizes) {
    struct Case {
        int from, to;
    };
    const Case cases[] = {{246, 308}, {369, 338}, {738, 615}, {738, 861},
                          {30, 38},   {90, 75},   {45, 41}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        Pixels from(static_cast<size_t>(c.from) * c.from * 4);
        for (size_t i = 0; i < from.size(); i += 4) {
            from[i] = 37;
            from[i + 1] = 200;
            from[i + 2] = 91;
            from[i + 3] = 173;
        }
        const Pixels to = resampled(from, c.from, c.from, c.to, c.to);
        size_t wrong = 0;
        for (size_t i = 0; i < to.size(); i += 4) {
            if (to[i] != 37 || to[i + 1] != 200 || to[i + 2] != 91 || to[i + 3] != 173) {
                ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(DecodePngImageAt, KeepsThePngsSizeOrBringsItToTheOneAskedFor) {
    Pixels rgba(4 * 4 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) {
        rgba[i] = static_cast<uint8_t>(i * 7);
    }
    const std::vector<uint8_t> png = writeRgbaPng(4, 4, rgba);
    struct Case {
        const char* name;
        int askW, askH, wantW, wantH;
    };
    const Case cases[] = {{"its own size", 4, 4, 4, 4},
                          {"none asked", 0, 0, 4, 4},
                          {"reduced", 2, 2, 2, 2},
                          {"enlarged", 6, 5, 6, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t w = 0, h = 0;
        uint8_t* pixels = nullptr;
        ASSERT_TRUE(decodePngImageAt(png.data(), png.size(), c.askW, c.askH, &w, &h, &pixels));
        EXPECT_EQ(w, c.wantW);
        EXPECT_EQ(h, c.wantH);
        const Pixels want = c.wantW == 4 ? rgba : resampled(rgba, 4, 4, c.wantW, c.wantH);
        EXPECT_EQ(std::memcmp(pixels, want.data(), want.size()), 0);
        freePngPixels(pixels);
    }
    int32_t w = 0, h = 0;
    uint8_t* pixels = nullptr;
    EXPECT_FALSE(decodePngImageAt(png.data(), png.size() / 2, 2, 2, &w, &h, &pixels));
}

} // namespace
