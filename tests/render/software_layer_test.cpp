// The picture rules on the software layer: placement, rotation, sampling and blending.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "gauge_render.h"
#include "software_sprite_layer.h"

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

// Builds an image from a colour function called once per texel, row by row. The pixels go to
// newSpriteImage and are not freed here; the fixture releases only the image.
SpriteImage* makeImage(int w, int h, const std::function<Rgba(int, int)>& texel) {
    uint8_t* pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * h * 4));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgba t = texel(x, y);
            uint8_t* p = pixels + (y * w + x) * 4;
            p[0] = t.r;
            p[1] = t.g;
            p[2] = t.b;
            p[3] = t.a;
        }
    }
    return newSpriteImage(w, h, pixels);
}

const SpriteLayerPlatform& L = spriteLayerSoftwarePlatform;

// Three bytes per pixel, red first, in rows of SURFACE_SIZE pixels, so this fits only while the
// surface has that side; the resize test works out its own address.
const uint8_t* pixelAt(int x, int y) {
    return softwareBackBuffer() + (y * SURFACE_SIZE + x) * 3;
}

// Each test gets an open surface with bilinear filtering on. Images and views made through view()
// are collected and released at the end, also when an ASSERT has ended the test early.
class SoftwareLayer : public ::testing::Test {
protected:
    void SetUp() override {
        L.initLayer();
        ASSERT_TRUE(L.openSurface(nullptr, SURFACE_SIZE));
        L.setSpriteFiltering(true);
    }
    void TearDown() override {
        // Views go before the images they refer to, and both before the surface closes.
        for (SpriteView* v : views) {
            releaseSpriteView(v);
        }
        for (SpriteImage* i : images) {
            L.releaseSpriteImage(i);
        }
        L.closeSurface();
    }
    SpriteView* view(SpriteImage* image) {
        images.push_back(image);
        views.push_back(createSpriteView(image));
        return views.back();
    }
    // One batch with one draw on a surface cleared to `background`.
    void drawOnce(SpriteView* v, int x, int y, int opacity, uint32_t background,
                  int source = SPRITE_BLEND_SRCALPHA, int destination = SPRITE_BLEND_INVSRCALPHA) {
        L.clearSurface(background);
        L.beginSprites();
        L.setBlendFactors(source, destination);
        L.drawView(v, x, y, opacity);
        // Blend factors outlast the batch, so plain drawing is put back for draws that set none.
        L.setBlendFactors(SPRITE_BLEND_SRCALPHA, SPRITE_BLEND_INVSRCALPHA);
        L.endSprites();
    }
    std::vector<SpriteImage*> images;
    std::vector<SpriteView*> views;
};

// A colour worked out from the coordinates alone, so a test can compute again what a texel held.
// Neighbours differ widely, so a shift by one pixel or a trace of filtering shows as a mismatch.
// Unsigned arithmetic lets the products wrap.
Rgba noise(int x, int y) {
    const unsigned h = (x * 73856093u) ^ (y * 19349663u);
    return {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16),
            255};
}

// Without a turn, texel centres fall on pixel centres, so bilinear gives the one texel its full
// weight and its neighbours none.
TEST_F(SoftwareLayer, UnrotatedDrawReproducesTheImageExactlyDespiteBilinear) {
    struct Case {
        int size, x, y;
    };
    // The last case starts three pixels left of the surface: its columns 0 to 2 are cut, and
    // column 3 lands at x = 0, where i = 0 - (-3) = 3.
    const Case cases[] = {{246, 10, 0}, {30, 45, 35}, {30, 250, 250}, {7, -3, 100}};
    for (const Case& c : cases) {
        SpriteView* v = view(makeImage(c.size, c.size, noise));
        drawOnce(v, c.x, c.y, 255, 0x141414);
        int mismatches = 0;
        for (int y = 0; y < SURFACE_SIZE; ++y) {
            for (int x = 0; x < SURFACE_SIZE; ++x) {
                const int i = x - c.x, j = y - c.y;
                const bool inside = i >= 0 && j >= 0 && i < c.size && j < c.size;
                const Rgba want = inside ? noise(i, j) : Rgba{20, 20, 20, 255};
                const uint8_t* got = pixelAt(x, y);
                if (got[0] != want.r || got[1] != want.g || got[2] != want.b) {
                    ++mismatches;
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << c.size << " at " << c.x << "," << c.y;
    }
}

// A 6 x 6 red marker at columns 120-125, rows 10-15 of a transparent 246 x 246 image, drawn
// at (10, 0): it lands on the rectangle given for each angle.
TEST_F(SoftwareLayer, RightAnglesMoveAMarkerAboutTheCentreOnPixelEdges) {
    SpriteView* v = view(makeImage(246, 246, [](int x, int y) {
        return (x >= 120 && x <= 125 && y >= 10 && y <= 15) ? Rgba{255, 0, 0, 255}
                                                            : Rgba{0, 0, 0, 0};
    }));
    struct Case {
        float degrees;
        int left, top; // surface rectangle of 6 x 6 pixels
    };
    // The turn is about (10 + 123, 0 + 123) = (133, 123). The marker lies 107 to 113 pixels above
    // that, so 90 degrees clockwise takes its left edge to 133 + 107 = 240, and 180 degrees takes
    // its top to 123 + 107 = 230. 450 degrees must equal 90.
    const Case cases[] = {
        {0, 130, 10}, {90, 240, 120}, {180, 130, 230}, {-90, 20, 120}, {450, 240, 120}};
    for (const Case& c : cases) {
        setViewRotation(v, c.degrees);
        drawOnce(v, 10, 0, 255, 0x000000);
        int inside = 0, outside = 0;
        for (int y = 0; y < SURFACE_SIZE; ++y) {
            for (int x = 0; x < SURFACE_SIZE; ++x) {
                const bool in = x >= c.left && x < c.left + 6 && y >= c.top && y < c.top + 6;
                const int red = pixelAt(x, y)[0];
                // One level of slack, here and in the check for stray red, allows for rounding in
                // the turn.
                if (in && red >= 254) {
                    ++inside;
                }
                if (!in && red > 1) {
                    ++outside;
                }
            }
        }
        EXPECT_EQ(inside, 36) << c.degrees;
        EXPECT_EQ(outside, 0) << c.degrees;
    }
}

// The weighted centre of a small marker 101 pixels above the image centre follows the angle:
// negative turns counter-clockwise (the ring at -10 for a ring byte of 10), positive clockwise.
TEST_F(SoftwareLayer, MarkerCentreFollowsTheAngleClockwisePositive) {
    // Columns 121-124 and rows 20-23 have their centre at (123, 22), which is 123 - 22 = 101 above
    // the image centre.
    SpriteView* v = view(makeImage(246, 246, [](int x, int y) {
        return (x >= 121 && x <= 124 && y >= 20 && y <= 23) ? Rgba{255, 0, 0, 255}
                                                            : Rgba{0, 0, 0, 0};
    }));
    const float angles[] = {-10.0f, 10.0f, 30.0f, -135.0f};
    for (float degrees : angles) {
        setViewRotation(v, degrees);
        drawOnce(v, 10, 0, 255, 0x000000);
        // Sums for the mean position weighted by red; 0.5 is added to each coordinate because a
        // pixel's centre lies half a pixel in from its edge.
        double sum = 0, sx = 0, sy = 0;
        for (int y = 0; y < SURFACE_SIZE; ++y) {
            for (int x = 0; x < SURFACE_SIZE; ++x) {
                const double red = pixelAt(x, y)[0];
                sum += red;
                sx += red * (x + 0.5);
                sy += red * (y + 0.5);
            }
        }
        ASSERT_GT(sum, 0) << degrees;
        const double rad = degrees * 3.14159265358979323846 / 180.0;
        EXPECT_NEAR(sx / sum, 133 + 101 * std::sin(rad), 0.2) << degrees;
        EXPECT_NEAR(sy / sum, 123 - 101 * std::cos(rad), 0.2) << degrees;
        if (degrees == -10.0f) {
            // At -10 degrees the expected centre is 133 - 17.5 = 115.5, well left of 118; a turn
            // the wrong way would put it near 150.5.
            EXPECT_LT(sx / sum, 133 - 15);
        }
    }
}

TEST_F(SoftwareLayer, TurnedImagesAreFilteredOnlyWhenBilinearIsInForce) {
    SpriteView* v = view(makeImage(246, 246, [](int x, int y) {
        return ((x / 3 + y / 3) % 2) ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
    }));
    setViewRotation(v, 45.0f);
    auto blendedPixels = [] {
        int mixed = 0;
        for (int i = 0; i < SURFACE_SIZE * SURFACE_SIZE; ++i) {
            const int r = softwareBackBuffer()[i * 3];
            // Counts values that are neither close to black or white nor the background's 20,
            // which is what mixed texels give.
            if (r > 2 && r < 253 && r != 20) {
                ++mixed;
            }
        }
        return mixed;
    };
    L.setSpriteFiltering(false);
    drawOnce(v, 10, 0, 255, 0x141414);
    EXPECT_EQ(blendedPixels(), 0);

    // The choice takes effect at the next batch, not inside the current one.
    L.clearSurface(0x141414);
    // The batch keeps the filter in force when it begins, so the change on the next line must not
    // show until drawOnce starts another.
    L.beginSprites();
    L.setSpriteFiltering(true);
    L.drawView(v, 10, 0, 255);
    L.endSprites();
    EXPECT_EQ(blendedPixels(), 0);

    drawOnce(v, 10, 0, 255, 0x141414);
    EXPECT_GT(blendedPixels(), 10000);
}

// Each channel is source x its factor + destination x its factor, rounded and capped at 255, where
// source alpha is the texel's alpha x opacity / 255.
TEST_F(SoftwareLayer, BlendModesOnKnownPixels) {
    struct Case {
        const char* name;
        int source, destination;
        Rgba texel;
        int opacity;
        uint32_t background;
        uint8_t r, g, b;
    };
    const int S = SPRITE_BLEND_SRCALPHA, I = SPRITE_BLEND_INVSRCALPHA, Z = SPRITE_BLEND_ZERO,
              D = SPRITE_BLEND_DESTCOLOR;
    // Half alpha: 200 x 128/255 + 20 x 127/255 = 110.4, so 110. Shadow: the source adds nothing
    // and 20 x 155/255 = 12.2, so 12. Glow: 241 x 200/255 + 20 x 20/255 = 190.6, so 191; a
    // transparent texel leaves only the second term, 1.6, so 2.
    const Case cases[] = {
        {"plain opaque", S, I, {200, 100, 50, 255}, 255, 0x141414, 200, 100, 50},
        {"plain half alpha", S, I, {200, 100, 50, 128}, 255, 0x14283C, 110, 70, 55},
        {"plain opacity 100", S, I, {255, 255, 255, 255}, 100, 0x000000, 100, 100, 100},
        {"plain opacity 0", S, I, {255, 255, 255, 255}, 0, 0x102030, 0x10, 0x20, 0x30},
        {"shadow on the background", Z, I, {90, 90, 90, 255}, 100, 0x141414, 12, 12, 12},
        {"shadow on white leaves 155", Z, I, {255, 255, 255, 255}, 100, 0xFFFFFF, 155, 155, 155},
        {"shadow on colour", Z, I, {255, 255, 255, 255}, 100, 0xC80A5A, 122, 6, 55},
        {"shadow of a transparent texel", Z, I, {255, 255, 255, 0}, 100, 0x141414, 20, 20, 20},
        {"glow where transparent squares", S, D, {241, 160, 12, 0}, 200, 0x141414, 2, 2, 2},
        {"glow on the background", S, D, {241, 160, 12, 255}, 200, 0x141414, 191, 127, 11},
        {"glow is capped", S, D, {241, 160, 12, 255}, 200, 0xFFFFFF, 255, 255, 255},
        {"glow keeps white marks", S, D, {0, 0, 0, 255}, 200, 0xFFFFFF, 255, 255, 255},
    };
    for (const Case& c : cases) {
        SpriteView* v = view(makeImage(1, 1, [&](int, int) { return c.texel; }));
        drawOnce(v, 100, 100, c.opacity, c.background, c.source, c.destination);
        const uint8_t* p = pixelAt(100, 100);
        EXPECT_EQ(p[0], c.r) << c.name;
        EXPECT_EQ(p[1], c.g) << c.name;
        EXPECT_EQ(p[2], c.b) << c.name;
        // The pixel to the right keeps the background's red, so the one texel does not spill over
        // through bilinear.
        EXPECT_EQ(pixelAt(101, 100)[0], (c.background >> 16) & 0xFF) << c.name;
    }
}

TEST_F(SoftwareLayer, FactorsStayInForceAcrossBatchesAndStartAsPlainDrawing) {
    SpriteView* v = view(makeImage(1, 1, [](int, int) { return Rgba{200, 100, 50, 128}; }));
    // Plain drawing from the start, without any setBlendFactors.
    L.clearSurface(0x14283C);
    L.beginSprites();
    L.drawView(v, 5, 5, 255);
    // Set after the draw, so it leaves that draw alone and reaches the one in the next batch.
    L.setBlendFactors(SPRITE_BLEND_ZERO, SPRITE_BLEND_INVSRCALPHA);
    L.endSprites();
    L.presentFrame();
    EXPECT_EQ(pixelAt(5, 5)[0], 110);
    L.clearSurface(0xFFFFFF);
    L.beginSprites();
    L.drawView(v, 5, 5, 255);
    L.endSprites();
    EXPECT_EQ(pixelAt(5, 5)[0], 127); // white x (1 - 128/255): still the shadow factors
    L.setBlendFactors(SPRITE_BLEND_SRCALPHA, SPRITE_BLEND_INVSRCALPHA);
}

TEST_F(SoftwareLayer, NoneViewsAndDrawsOutsideABatchDoNothing) {
    SpriteView* v = view(makeImage(4, 4, [](int, int) { return Rgba{255, 255, 255, 255}; }));
    L.clearSurface(0x141414);
    L.drawView(v, 0, 0, 255);
    L.beginSprites();
    setViewRotation(nullptr, 30.0f);
    L.drawView(nullptr, 0, 0, 255);
    L.endSprites();
    L.drawView(v, 0, 0, 255);
    for (int i = 0; i < SURFACE_SIZE * SURFACE_SIZE * 3; ++i) {
        ASSERT_EQ(softwareBackBuffer()[i], 20);
    }
}

// A surface of another side is cleared and drawn to its far edge, and a draw that runs past it
// is cut there.
TEST_F(SoftwareLayer, ResizedSurfaceIsBlackAtItsNewSideAndDrawnToItsEdge) {
    SpriteView* v = view(makeImage(30, 30, noise));
    const int sides[] = {399, 798, 100};
    for (int side : sides) {
        SCOPED_TRACE(side);
        // Grey first, so that the black counted below comes from the resize and not from what was
        // there.
        L.clearSurface(0x141414);
        ASSERT_TRUE(L.resizeSurface(side));
        ASSERT_EQ(softwareSurfaceSide(), side);
        const size_t pixels = static_cast<size_t>(side) * side;
        size_t black = 0;
        for (size_t i = 0; i < pixels * 3; ++i) {
            black += softwareBackBuffer()[i] == 0;
        }
        EXPECT_EQ(black, pixels * 3);
        // Ten columns and twenty rows fit, so the surface's last pixel shows texel (9, 19).
        drawOnce(v, side - 10, side - 20, 255, 0x141414);
        const uint8_t* corner = softwareBackBuffer() + (pixels - 1) * 3;
        const Rgba want = noise(9, 19);
        EXPECT_EQ(corner[0], want.r);
        EXPECT_EQ(corner[2], want.b);
    }
    // Side 0 is refused. The usual side is then put back, which pixelAt counts on.
    EXPECT_FALSE(L.resizeSurface(0));
    ASSERT_TRUE(L.resizeSurface(SURFACE_SIZE));
}

TEST_F(SoftwareLayer, PresentShowsTheBackBufferAndRepaintShowsItAgain) {
    L.clearSurface(0x010203);
    // Compared as a difference, since the count may carry over from earlier tests.
    const int before = softwarePresentCount();
    L.presentFrame();
    L.clearSurface(0x040506);
    // Byte 2 is the first pixel's blue: 3 from the presented colour, where 6 would mean that the
    // later clear had shown through.
    EXPECT_EQ(softwarePresentedFrame()[2], 3);
    L.repaintLastFrame();
    EXPECT_EQ(softwarePresentedFrame()[2], 3);
    EXPECT_EQ(softwarePresentCount(), before + 2);
}

} // namespace
