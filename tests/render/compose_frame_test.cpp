// The frame against a recording double of the sprite layer: one transcript of the draw order and
// its blend factors; the other tests look at the draws alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gauge_frame.h"
#include "gauge_render.h"
#include "recording_sprite_layer.h"

namespace {

EmbeddedPng tag(const char* text) {
    return {reinterpret_cast<const uint8_t*>(text), std::strlen(text)};
}

GaugePngSet taggedSet() {
    return {tag("FACE"),     tag("NEEDLE"), tag("RING"),
            tag("LAMP_DOT"), tag("GLOW"),   tag("LAMP_HALO")};
}

// The draws of the recording, each with the factors it was drawn with: what the picture depends
// on, whatever calls lead up to it.
std::vector<std::string> recordedDraws() {
    std::vector<std::string> out;
    for (const std::string& call : recordedCalls()) {
        if (call.rfind("draw ", 0) == 0) {
            out.push_back(call);
        }
    }
    return out;
}

class ComposeFrame : public ::testing::Test {
protected:
    void SetUp() override {
        spriteLayerUsePlatform(&spriteLayerRecordingPlatform);
        initDrawingLayer();
        openDrawingSurface(nullptr, dpiScale(GAUGE_BASE_DPI));
        loadGaugeSpritesFrom(taggedSet());
        resetRecording();
    }
    void TearDown() override {
        releaseGaugeSprites();
        closeDrawingSurface();
    }
};

// Blend codes: 1 ZERO, 5 SRCALPHA, 6 INVSRCALPHA, 9 DESTCOLOR. Whether the lamp and the glow
// show, and how, is the picture's test (frame_picture_test.cpp); here only what the picture of
// one frame cannot show: the order of the draws and the factors each is drawn with.
const std::vector<std::string> WHOLE_FRAME = {
    "clear 141414",
    "begin",
    "draw RING 10 0 255 turned -10 with 5 6", // relies on the factors the last frame left
    "blend 1 6",
    "draw FACE 15 5 100 turned 0 with 1 6",
    "blend 5 6",
    "draw FACE 10 0 255 turned 0 with 5 6",
    "blend 1 6",
    "draw NEEDLE 13 3 100 turned 37.5 with 1 6",
    "blend 5 6",
    "draw NEEDLE 10 0 255 turned 37.5 with 5 6",
    "draw LAMP_DOT 45 35 255 turned 0 with 5 6",
    "draw LAMP_HALO 45 35 255 turned 0 with 5 6",
    "blend 5 9",
    "draw GLOW 10 0 200 turned 0 with 5 9",
    "blend 5 6",
    "end",
    "present",
};

TEST(LoadGaugeSprites, DecodesThenMakesViewsInOrderAndChoosesBilinear) {
    spriteLayerUsePlatform(&spriteLayerRecordingPlatform);
    initDrawingLayer();
    resetRecording();
    loadGaugeSpritesFrom(taggedSet());
    const std::vector<std::string> expected = {
        "load FACE", "load NEEDLE",    "load RING",       "load LAMP_DOT",
        "load GLOW", "load LAMP_HALO", "filter bilinear",
    };
    EXPECT_EQ(recordedCalls(), expected);
    EXPECT_EQ(loadedGaugeSprites().needleView->image, loadedGaugeSprites().needleImage);
    EXPECT_EQ(loadedGaugeSprites().faceView->image, loadedGaugeSprites().faceImage);
    EXPECT_EQ(loadedGaugeSprites().ringView->image, loadedGaugeSprites().ringImage);
    EXPECT_EQ(loadedGaugeSprites().lampDotView->image, loadedGaugeSprites().lampDotImage);
    EXPECT_EQ(loadedGaugeSprites().glowView->image, loadedGaugeSprites().glowImage);
    EXPECT_EQ(loadedGaugeSprites().lampHaloView->image, loadedGaugeSprites().lampHaloImage);
    releaseGaugeSprites();
}

TEST_F(ComposeFrame, DrawsInOrderWithTheFactorsOfEachDraw) {
    composeFrame({37.5f, -10, true, true});
    EXPECT_EQ(recordedCalls(), WHOLE_FRAME);
}

// The next frame's ring is drawn with whatever factors this one left in force: plain ones after
// every kind of frame.
TEST_F(ComposeFrame, EveryFrameLeavesThePlainFactorsForTheNextOnesRing) {
    const bool cases[][2] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("lamp ") + (c[0] ? "on" : "off") + ", glow " +
                     (c[1] ? "on" : "off"));
        composeFrame({37.5f, -10, c[0], c[1]});
        resetRecording();
        composeFrame({0.0f, 0, false, false});
        ASSERT_FALSE(recordedDraws().empty());
        EXPECT_EQ(recordedDraws().front(), "draw RING 10 0 255 turned 0 with 5 6");
    }
}

TEST_F(ComposeFrame, RepaintPresentsAgainWithoutComposing) {
    composeFrame({0.0f, 0, false, false});
    resetRecording();
    repaintLastFrame();
    EXPECT_EQ(recordedCalls(), std::vector<std::string>{"repaint"});
}

TEST_F(ComposeFrame, ReleaseFreesViewsThenImages) {
    releaseGaugeSprites();
    ASSERT_EQ(recordedCalls().size(), 6u);
    EXPECT_EQ(recordedCalls()[0], "release image FACE");
    EXPECT_EQ(loadedGaugeSprites().needleView, nullptr);
    EXPECT_EQ(loadedGaugeSprites().faceView, nullptr);
    EXPECT_EQ(loadedGaugeSprites().faceImage, nullptr);
    resetRecording();
    composeFrame(
        {0.0f, 0, false, false}); // nothing left to draw, but a frame is still a whole frame
    EXPECT_EQ(recordedCalls().front(), "clear 141414");
    EXPECT_EQ(recordedCalls().back(), "present");
}

// Every length of the picture at a DPI is the 100 % length times dpi / 96, a half rounded up;
// at a side chosen in the settings, times side / 266. A shadow lies at its caster's place plus
// its own scaled offset. Worked out by hand.
struct ScaleCase {
    GaugeScale scale;
    int surface, dial, lamp; // sides
    int gx, gy;              // ring, face, needle and glow
    int fsx, fsy, nsx, nsy;  // face and needle shadows
    int lx, ly;              // lamp and halo
};

const ScaleCase SCALES[] = {
    {dpiScale(96), 266, 246, 30, 10, 0, 15, 5, 13, 3, 45, 35},
    {dpiScale(120), 333, 308, 38, 13, 0, 19, 6, 17, 4, 56, 44},
    {dpiScale(144), 399, 369, 45, 15, 0, 23, 8, 20, 5, 68, 53},
    {dpiScale(168), 466, 431, 53, 18, 0, 27, 9, 23, 5, 79, 61},
    {dpiScale(192), 532, 492, 60, 20, 0, 30, 10, 26, 6, 90, 70},
    {dpiScale(288), 798, 738, 90, 30, 0, 45, 15, 39, 9, 135, 105},
    {{400, 266}, 400, 370, 45, 15, 0, 23, 8, 20, 5, 68, 53},
    {{1000, 266}, 1000, 925, 113, 38, 0, 57, 19, 49, 11, 169, 132},
};

std::vector<std::string> scaledFrame(const ScaleCase& c) {
    char text[8][64];
    std::snprintf(text[0], sizeof text[0], "draw RING %d %d 255 turned -10 with 5 6", c.gx, c.gy);
    std::snprintf(text[1], sizeof text[1], "draw FACE %d %d 100 turned 0 with 1 6", c.fsx, c.fsy);
    std::snprintf(text[2], sizeof text[2], "draw FACE %d %d 255 turned 0 with 5 6", c.gx, c.gy);
    std::snprintf(text[3], sizeof text[3], "draw NEEDLE %d %d 100 turned 37.5 with 1 6", c.nsx,
                  c.nsy);
    std::snprintf(text[4], sizeof text[4], "draw NEEDLE %d %d 255 turned 37.5 with 5 6", c.gx,
                  c.gy);
    std::snprintf(text[5], sizeof text[5], "draw LAMP_DOT %d %d 255 turned 0 with 5 6", c.lx, c.ly);
    std::snprintf(text[6], sizeof text[6], "draw LAMP_HALO %d %d 255 turned 0 with 5 6", c.lx,
                  c.ly);
    std::snprintf(text[7], sizeof text[7], "draw GLOW %d %d 200 turned 0 with 5 9", c.gx, c.gy);
    return {text[0], text[1], text[2], text[3], text[4], text[5], text[6], text[7]};
}

TEST(ComposeFrameAtScale, SurfaceImagesAndPlacesFollowTheDpi) {
    for (const ScaleCase& c : SCALES) {
        SCOPED_TRACE(std::to_string(c.scale.num) + "/" + std::to_string(c.scale.den));
        spriteLayerUsePlatform(&spriteLayerRecordingPlatform);
        initDrawingLayer();
        resetRecording();
        openDrawingSurface(nullptr, c.scale);
        EXPECT_EQ(recordedCalls(), std::vector<std::string>{"open " + std::to_string(c.surface)});
        loadGaugeSpritesFrom(taggedSet());
        EXPECT_EQ(loadedGaugeSprites().faceImage->width, c.dial);
        EXPECT_EQ(loadedGaugeSprites().ringImage->height, c.dial);
        EXPECT_EQ(loadedGaugeSprites().lampHaloImage->width, c.lamp);
        // The pivot is the scaled image's own centre.
        EXPECT_FLOAT_EQ(loadedGaugeSprites().needleView->quad[3].x, static_cast<float>(c.dial));
        resetRecording();
        composeFrame({37.5f, -10, true, true});
        EXPECT_EQ(recordedDraws(), scaledFrame(c));
        EXPECT_EQ(recordedCalls().back(), "present");
        releaseGaugeSprites();
        closeDrawingSurface();
    }
}

TEST(ComposeFrameAtScale, ChangingTheDpiMakesTheSpritesAgainForTheNewSurface) {
    spriteLayerUsePlatform(&spriteLayerRecordingPlatform);
    initDrawingLayer();
    openDrawingSurface(nullptr, dpiScale(96));
    loadGaugeSpritesFrom(taggedSet());
    resetRecording();
    changeDrawingScale(dpiScale(144));
    const std::vector<std::string>& calls = recordedCalls();
    ASSERT_GE(calls.size(), 8u);
    EXPECT_EQ(calls[0], "release image FACE");
    EXPECT_EQ(calls[5], "release image LAMP_HALO");
    EXPECT_EQ(calls[6], "resize 399");
    EXPECT_EQ(calls.back(), "filter bilinear");
    EXPECT_EQ(loadedGaugeSprites().scale.num, 144);
    EXPECT_EQ(loadedGaugeSprites().scale.den, GAUGE_BASE_DPI);
    EXPECT_EQ(loadedGaugeSprites().imageDpi, 144);
    ASSERT_NE(loadedGaugeSprites().faceImage, nullptr);
    EXPECT_EQ(loadedGaugeSprites().faceImage->width, 369);
    resetRecording();
    composeFrame({0.0f, 0, true, false});
    // The built-in images now, at their new places.
    ASSERT_GE(recordedDraws().size(), 6u);
    EXPECT_EQ(recordedDraws()[5], "draw LAMP_DOT 68 53 255 turned 0 with 5 6");
    releaseGaugeSprites();
    closeDrawingSurface();
}

// The set drawn for a DPI, else the nearest larger one; above 300 % the 300 % set.
TEST(GaugeImageDpi, TheSetOfTheScaleOrTheNearestLarger) {
    struct Case {
        int dpi, set;
    };
    const Case cases[] = {{72, 96},   {96, 96},   {97, 120},  {120, 120}, {121, 144},
                          {132, 144}, {168, 168}, {180, 192}, {216, 216}, {240, 240},
                          {241, 288}, {288, 288}, {289, 288}, {480, 288}};
    for (const Case& c : cases) {
        EXPECT_EQ(gaugeImageDpiForScale(dpiScale(c.dpi)), c.set) << c.dpi;
    }
}

// A side chosen in the settings: the first set whose dial is at least as large as the dial at
// that side (246 x side / 266), reduced; above the largest set that one, enlarged.
TEST(GaugeImageDpi, AChosenSideTakesTheNearestSetAboveIt) {
    struct Case {
        int side, set;
    };
    const Case cases[] = {{133, 96},  {266, 96},  {267, 120}, {399, 144}, {400, 168},
                          {532, 192}, {798, 288}, {799, 288}, {1064, 288}};
    for (const Case& c : cases) {
        EXPECT_EQ(gaugeImageDpiForScale(GaugeScale{c.side, SURFACE_SIZE}), c.set) << c.side;
    }
}

// At a chosen side a change of the monitor's DPI leaves the picture as it is.
TEST(ComposeFrameAtScale, TheSameScaleAgainChangesNothing) {
    spriteLayerUsePlatform(&spriteLayerRecordingPlatform);
    initDrawingLayer();
    openDrawingSurface(nullptr, GaugeScale{400, SURFACE_SIZE});
    loadGaugeSprites();
    EXPECT_EQ(loadedGaugeSprites().imageDpi, 168);
    resetRecording();
    changeDrawingScale(GaugeScale{400, SURFACE_SIZE});
    EXPECT_TRUE(recordedCalls().empty());
    ASSERT_NE(loadedGaugeSprites().faceImage, nullptr);
    EXPECT_EQ(loadedGaugeSprites().faceImage->width, 370);
    releaseGaugeSprites();
    closeDrawingSurface();
}

} // namespace
