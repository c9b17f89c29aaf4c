// Whole frames on the software layer, with the synthetic images and with the built-in ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calibration.h"
#include "gauge_frame.h"
#include "gauge_images.h"
#include "gauge_render.h"
#include "png_image.h"
#include "software_sprite_layer.h"
#include "synthetic_gauge.h"

namespace {

struct Frame {
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const {
        return &rgb[(y * SURFACE_SIZE + x) * 3];
    }
};

Frame renderAt(const GaugePngSet& pngs, const FrameInputs& in, int dpi);

Frame render(const GaugePngSet& pngs, const FrameInputs& in) {
    return renderAt(pngs, in, 96);
}

Frame renderAt(const GaugePngSet& pngs, const FrameInputs& in, int dpi) {
    spriteLayerUsePlatform(&spriteLayerSoftwarePlatform);
    initDrawingLayer();
    EXPECT_TRUE(openDrawingSurface(nullptr, dpiScale(dpi)));
    loadGaugeSpritesFrom(pngs);
    composeFrame(in);
    Frame f;
    const size_t side = static_cast<size_t>(softwareSurfaceSide());
    f.rgb.assign(softwarePresentedFrame(), softwarePresentedFrame() + side * side * 3);
    releaseGaugeSprites();
    closeDrawingSurface();
    return f;
}

struct Decoded {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const {
        return &rgba[(y * w + x) * 4];
    }
};

Decoded decoded(const EmbeddedPng& png) {
    Decoded d;
    uint8_t* pixels = nullptr;
    if (decodePngImage(png.data, png.size, &d.w, &d.h, &pixels)) {
        d.rgba.assign(pixels, pixels + static_cast<size_t>(d.w) * d.h * 4);
        freePngPixels(pixels);
    }
    return d;
}

int shadowed(int v) {
    return static_cast<int>(std::floor(v * 155.0 / 255.0 + 0.5));
}

const FrameInputs PLAIN = {0.0f, 0, false, false};
const FrameInputs EVERYTHING = {90.0f, -10, true, true};

enum class ImageSet {
    Synthetic,
    BuiltIn
};

class GaugeFrame : public ::testing::TestWithParam<ImageSet> {
protected:
    void SetUp() override {
        if (GetParam() == ImageSet::Synthetic) {
            pngs = syntheticGaugePngs();
            return;
        }
        pngs = embeddedGaugePngsForDpi(GAUGE_BASE_DPI);
    }
    GaugePngSet pngs{};
};

TEST_P(GaugeFrame, AllSixImagesDecode) {
    const EmbeddedPng all[6] = {pngs.face,    pngs.needle, pngs.ring,
                                pngs.lampDot, pngs.glow,   pngs.lampHalo};
    const int sides[6] = {246, 246, 246, 30, 246, 30};
    for (int i = 0; i < 6; ++i) {
        const Decoded d = decoded(all[i]);
        EXPECT_EQ(d.w, sides[i]) << i;
        EXPECT_EQ(d.h, sides[i]) << i;
    }
}

// Outside the 246 x 246 square at (10, 0) only the background shows, but for the face's shadow
// strips: 12 where the shadowing face texel is opaque. The TAS window reaches the face's bottom
// edge around six o'clock, so there the bottom strip keeps the background's 20.
// A turned ring's quad reaches past the square, and a disc that fills its image puts its
// filtered rim on the pixels right next to the square; beyond that one-pixel band nothing
// drawn at (10, 0) ever shows.
TEST_P(GaugeFrame, OutsideTheDialOnlyBackgroundAndShadowStrips) {
    const Decoded face = decoded(pngs.face);
    ASSERT_EQ(face.w, 246);
    const FrameInputs inputs[] = {PLAIN,
                                  {90.0f, 0, true, true},
                                  {331.0f, 0, false, true},
                                  EVERYTHING,
                                  {0.0f, 100, false, false}};
    for (const FrameInputs& in : inputs) {
        const Frame f = render(pngs, in);
        int wrong = 0, strip = 0, darkStrip = 0;
        const int band = in.ringAngle != 0 ? 1 : 0;
        for (int y = 0; y < SURFACE_SIZE; ++y) {
            for (int x = 0; x < SURFACE_SIZE; ++x) {
                if (x >= 10 - band && x <= 255 + band && y <= 245 + band) {
                    continue;
                }
                const bool inStrip = (x >= 256 && x <= 260 && y >= 5 && y <= 250) ||
                                     (y >= 246 && y <= 250 && x >= 15 && x <= 260);
                int want = 20;
                if (inStrip) {
                    const int alpha = face.at(x - 15, y - 5)[3];
                    want = static_cast<int>(std::floor(
                        20 * (1.0 - alpha / 255.0 * 100.0 / 255.0) / 255.0 * 255.0 + 0.5));
                    ++strip;
                    if (f.at(x, y)[0] == 12) {
                        ++darkStrip;
                    }
                }
                for (int c = 0; c < 3; ++c) {
                    if (f.at(x, y)[c] != want) {
                        ++wrong;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "needle " << in.needleAngle << " ring " << in.ringAngle;
        EXPECT_GT(darkStrip, strip * 85 / 100)
            << "needle " << in.needleAngle << " ring " << in.ringAngle;
    }
}

TEST_P(GaugeFrame, GlowOnlyWhenLightsByteAndOptionAreBothNonZero) {
    struct Case {
        uint8_t lights;
        int8_t option;
        bool glow;
    };
    const Case cases[] = {
        {0, 0, false}, {1, 0, false}, {0, 1, false}, {1, 1, true}, {0xFF, -128, true}};
    const Frame dark = render(pngs, PLAIN);
    for (const Case& c : cases) {
        const Frame f = render(pngs, {0.0f, 0, false, glowShown(c.lights, c.option)});
        if (c.glow) {
            EXPECT_NE(f.rgb, dark.rgb)
                << static_cast<int>(c.lights) << " " << static_cast<int>(c.option);
        } else {
            EXPECT_EQ(f.rgb, dark.rgb)
                << static_cast<int>(c.lights) << " " << static_cast<int>(c.option);
        }
    }
}

// The face's corners lie outside the glow's disc, where the glow only squares them: 20 -> 2.
TEST_P(GaugeFrame, FaceCornersDarkenToAbout2UnderTheGlow) {
    const Frame f = render(pngs, {0.0f, 0, false, true});
    const int corners[4][2] = {{11, 1}, {254, 1}, {11, 244}, {254, 244}};
    for (const auto& p : corners) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(f.at(p[0], p[1])[c], 2, 1) << p[0] << "," << p[1];
        }
    }
}

// The glow comes last: the frame with it is the frame without it, glow-blended pixel by pixel,
// so it tints the lamp too.
TEST_P(GaugeFrame, GlowIsBlendedOverTheWholeFrameLampIncluded) {
    const Frame without = render(pngs, {90.0f, -10, true, false});
    const Frame with = render(pngs, {90.0f, -10, true, true});
    const Decoded glow = decoded(pngs.glow);
    ASSERT_EQ(glow.w, 246);
    int wrong = 0;
    for (int y = 0; y < SURFACE_SIZE; ++y) {
        for (int x = 0; x < SURFACE_SIZE; ++x) {
            for (int c = 0; c < 3; ++c) {
                const double d = without.at(x, y)[c] / 255.0;
                double v = d;
                if (x >= 10 && x < 256 && y < 246) {
                    const uint8_t* g = glow.at(x - 10, y);
                    v = g[c] / 255.0 * (g[3] / 255.0 * 200.0 / 255.0) + d * d;
                }
                const int want = static_cast<int>(std::floor(std::fmin(v, 1.0) * 255.0 + 0.5));
                if (with.at(x, y)[c] != want) {
                    ++wrong;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // The lamp's centre, at (60, 50), is red without the glow and warmer with it.
    EXPECT_GT(without.at(60, 50)[0], 200);
    EXPECT_EQ(without.at(60, 50)[1], 0);
    EXPECT_GT(with.at(60, 50)[1], without.at(60, 50)[1]);
}

TEST_P(GaugeFrame, LampOnlyWhenAsked) {
    const Frame off = render(pngs, PLAIN);
    const Frame on = render(pngs, {0.0f, 0, true, false});
    GaugePngSet noLamp = pngs;
    noLamp.lampDot = {nullptr, 0};
    noLamp.lampHalo = {nullptr, 0};
    EXPECT_EQ(off.rgb, render(noLamp, {0.0f, 0, true, false}).rgb) << "a lamp not asked for";
    EXPECT_GT(on.at(60, 50)[0], 200);
    EXPECT_LT(on.at(60, 50)[1], 60);
    for (int y = 0; y < SURFACE_SIZE; ++y) {
        for (int x = 0; x < SURFACE_SIZE; ++x) {
            if (x < 45 || x >= 75 || y < 35 || y >= 65) {
                ASSERT_EQ(std::memcmp(on.at(x, y), off.at(x, y), 3), 0) << x << "," << y;
            }
        }
    }
}

// At 90 degrees the needle lies along the three o'clock radius: every opaque needle texel
// (column c, row r) shows at (255 - r, c), and its shadow at (258 - r, c + 3).
TEST_P(GaugeFrame, NeedleAt90PointsToThreeOClockWithItsShadowOffsetBy3And3) {
    GaugePngSet noNeedle = pngs;
    noNeedle.needle = {nullptr, 0};
    const Frame base = render(noNeedle, {90.0f, 0, false, false});
    const Frame f = render(pngs, {90.0f, 0, false, false});
    const Decoded needle = decoded(pngs.needle);
    ASSERT_EQ(needle.w, 246);
    auto needleAlphaAt = [&](int x, int y) { // texel under surface pixel (x, y), at 90 degrees
        const int c = y, r = 255 - x;
        return (c < 0 || c >= 246 || r < 0 || r >= 246) ? 0 : needle.at(c, r)[3];
    };
    int shaft = 0, shadow = 0, wrongShaft = 0, wrongShadow = 0;
    for (int y = 0; y < SURFACE_SIZE; ++y) {
        for (int x = 0; x < SURFACE_SIZE; ++x) {
            if (needleAlphaAt(x, y) == 255) {
                const uint8_t* t = needle.at(y, 255 - x);
                ++shaft;
                for (int k = 0; k < 3; ++k) {
                    if (std::abs(f.at(x, y)[k] - t[k]) > 1) {
                        ++wrongShaft;
                    }
                }
            } else if (needleAlphaAt(x, y) == 0 && needleAlphaAt(x - 3, y - 3) == 255) {
                ++shadow;
                for (int k = 0; k < 3; ++k) {
                    if (std::abs(f.at(x, y)[k] - shadowed(base.at(x, y)[k])) > 1) {
                        ++wrongShadow;
                    }
                }
            }
        }
    }
    EXPECT_GT(shaft, 500);
    EXPECT_GT(shadow, 200);
    EXPECT_EQ(wrongShaft, 0);
    EXPECT_EQ(wrongShadow, 0);
    // Three o'clock, 80 pixels out, is needle; twelve o'clock is untouched.
    EXPECT_EQ(needleAlphaAt(133 + 80, 123), 255);
    EXPECT_EQ(std::memcmp(f.at(133, 123 - 80), base.at(133, 123 - 80), 3), 0);
}

// The ring and the needle take each frame's angles whatever the frame before showed: frames
// composed one after another on the same sprites are the frames composed afresh.
TEST_P(GaugeFrame, EachFrameTakesItsOwnAngles) {
    const FrameInputs sequence[] = {EVERYTHING, PLAIN, {331.0f, 100, false, true}, EVERYTHING};
    spriteLayerUsePlatform(&spriteLayerSoftwarePlatform);
    initDrawingLayer();
    ASSERT_TRUE(openDrawingSurface(nullptr, dpiScale(GAUGE_BASE_DPI)));
    loadGaugeSpritesFrom(pngs);
    std::vector<std::vector<uint8_t>> composed;
    const size_t bytes = static_cast<size_t>(SURFACE_SIZE) * SURFACE_SIZE * 3;
    for (const FrameInputs& in : sequence) {
        composeFrame(in);
        composed.emplace_back(softwarePresentedFrame(), softwarePresentedFrame() + bytes);
    }
    releaseGaugeSprites();
    closeDrawingSurface();
    for (size_t i = 0; i < composed.size(); ++i) {
        EXPECT_EQ(composed[i], render(pngs, sequence[i]).rgb) << "frame " << i;
    }
}

// A missing image leaves the frame as if that image were fully transparent (the glow: as if
// the lights were off); nothing else changes.
TEST_P(GaugeFrame, MissingImageChangesNothingElse) {
    const FrameInputs in = {37.5f, -10, true, true};
    const Frame full = render(pngs, in);
    for (int i = 0; i < 6; ++i) {
        GaugePngSet missing = pngs, transparent = pngs;
        EmbeddedPng* m[6] = {&missing.face,    &missing.needle, &missing.ring,
                             &missing.lampDot, &missing.glow,   &missing.lampHalo};
        EmbeddedPng* t[6] = {&transparent.face,    &transparent.needle, &transparent.ring,
                             &transparent.lampDot, &transparent.glow,   &transparent.lampHalo};
        const int side = (i == 3 || i == 5) ? 30 : 246;
        const std::vector<uint8_t>& clear = transparentPng(side);
        *m[i] = {clear.data(), clear.size() / 2}; // cut short: it does not decode
        *t[i] = {clear.data(), clear.size()};
        FrameInputs reference = in;
        if (i == 4) {
            reference.glow = false;
        }
        const Frame without = render(missing, in);
        const Frame expected = render(i == 4 ? pngs : transparent, reference);
        EXPECT_EQ(without.rgb, expected.rgb) << "image " << i;
        EXPECT_NE(without.rgb, full.rgb) << "image " << i;
    }
}

// At two and three times 96 dpi every length is a whole multiple and the images are enlarged
// texel by texel: an unturned frame is the 100 % frame with each pixel made a square.
TEST(GaugeFrameAtScale, AtWholeMultiplesAnUnturnedFrameIsTheSmallOneEnlarged) {
    const FrameInputs inputs[] = {PLAIN, {0.0f, 0, true, true}};
    for (const FrameInputs& in : inputs) {
        const Frame small = render(syntheticGaugePngs(), in);
        for (int times = 2; times <= 3; ++times) {
            SCOPED_TRACE(std::string("x") + std::to_string(times) +
                         (in.lamp ? " with lamp and glow" : ""));
            const int side = SURFACE_SIZE * times;
            const Frame big = renderAt(syntheticGaugePngs(), in, 96 * times);
            ASSERT_EQ(big.rgb.size(), static_cast<size_t>(side) * side * 3);
            int wrong = 0;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    if (std::memcmp(big.rgb.data() + (static_cast<size_t>(y) * side + x) * 3,
                                    small.at(x / times, y / times), 3) != 0) {
                        ++wrong;
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// At any scale the lamp shows at its scaled place and the surface's corners keep the background.
TEST(GaugeFrameAtScale, LampAtItsScaledPlaceAndBackgroundInTheCorners) {
    const int dpis[] = {120, 144, 168, 240, 336};
    for (int dpi : dpis) {
        SCOPED_TRACE("dpi " + std::to_string(dpi));
        spriteLayerUsePlatform(&spriteLayerSoftwarePlatform);
        initDrawingLayer();
        ASSERT_TRUE(openDrawingSurface(nullptr, dpiScale(dpi)));
        loadGaugeSprites();
        composeFrame({0.0f, 0, true, false});
        const int side = scaledLength(SURFACE_SIZE, dpi);
        ASSERT_EQ(softwareSurfaceSide(), side);
        const uint8_t* frame = softwarePresentedFrame();
        auto at = [&](int x, int y) { return frame + (static_cast<size_t>(y) * side + x) * 3; };
        const uint8_t* lamp = at(scaledLength(60, dpi), scaledLength(50, dpi));
        EXPECT_GT(lamp[0], 200);
        EXPECT_LT(lamp[1], 60);
        const int corners[4][2] = {{0, 0}, {side - 1, 0}, {0, side - 1}, {side - 1, side - 1}};
        for (const auto& p : corners) {
            EXPECT_EQ(at(p[0], p[1])[0], 20) << p[0] << "," << p[1];
        }
        releaseGaugeSprites();
        closeDrawingSurface();
    }
}

INSTANTIATE_TEST_SUITE_P(Images, GaugeFrame,
                         ::testing::Values(ImageSet::Synthetic, ImageSet::BuiltIn),
                         [](const ::testing::TestParamInfo<ImageSet>& info) {
                             return std::string(info.param == ImageSet::Synthetic ? "Synthetic"
                                                                                  : "BuiltIn");
                         });

} // namespace
