// The frame's call sequence, against a recording double of the sprite layer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gauge_frame.h"
#include "gauge_render.h"
#include "gauge_state.h"
#include "recording_sprite_layer.h"

namespace {

EmbeddedPng tag(const char* text) {
    return {reinterpret_cast<const uint8_t*>(text), std::strlen(text)};
}

GaugePngSet taggedSet(const char* glowTag = "GLOW") {
    return {tag("FACE"), tag("NEEDLE"), tag("RING"), tag("LAMP_DOT"), tag(glowTag), tag("LAMP_HALO")};
}

class ComposeFrame : public ::testing::Test {
protected:
    void SetUp() override {
        initDrawingLayerWith(&recordingSpriteLayer);
        openDrawingSurface(nullptr);
        loadGaugeSpritesFrom(taggedSet());
        needleAngle = 0.0f;
        ringAngle = 0;
        gaugeReadings.lightsByte = 0;
        settings.light = 0;
        resetRecording();
    }
    void TearDown() override {
        releaseGaugeSprites();
        closeDrawingSurface();
    }
};

// Blend codes: 1 ZERO, 5 SRCALPHA, 6 INVSRCALPHA, 9 DESTCOLOR.
const std::vector<std::string> kFrameStart = {
    "clear 141414",
    "begin",
    "rotate RING -10",
    "draw RING 10 0 255 with 5 6",
    "blend 1 6",
    "draw FACE 15 5 100 with 1 6",
    "blend 5 6",
    "draw FACE 10 0 255 with 5 6",
    "rotate NEEDLE 37.5",
    "blend 1 6",
    "draw NEEDLE 13 3 100 with 1 6",
    "blend 5 6",
    "draw NEEDLE 10 0 255 with 5 6",
};
const std::vector<std::string> kLamp = {
    "draw LAMP_DOT 45 35 255 with 5 6",
    "draw LAMP_HALO 45 35 255 with 5 6",
};
const std::vector<std::string> kGlow = {
    "blend 5 9",
    "draw GLOW 10 0 200 with 5 9",
};
const std::vector<std::string> kFrameEnd = {"blend 5 6", "end", "present"};

std::vector<std::string> frame(bool lamp, bool glow) {
    std::vector<std::string> calls = kFrameStart;
    if (lamp) calls.insert(calls.end(), kLamp.begin(), kLamp.end());
    if (glow) calls.insert(calls.end(), kGlow.begin(), kGlow.end());
    calls.insert(calls.end(), kFrameEnd.begin(), kFrameEnd.end());
    return calls;
}

TEST(LoadGaugeSprites, DecodesThenMakesViewsInOrderAndChoosesBilinear) {
    initDrawingLayerWith(&recordingSpriteLayer);
    resetRecording();
    loadGaugeSpritesFrom(taggedSet());
    const std::vector<std::string> expected = {
        "load FACE",   "load NEEDLE", "load RING",     "load LAMP_DOT",  "load GLOW",
        "load LAMP_HALO", "view NEEDLE", "view FACE",  "view RING",      "view LAMP_DOT",
        "view GLOW",   "view LAMP_HALO", "filter bilinear",
    };
    EXPECT_EQ(recordedCalls(), expected);
    releaseGaugeSprites();
}

struct FrameCase {
    bool showLamp;
    uint8_t lightsByte;
    int8_t lightOption;
    bool glow;
};

TEST_F(ComposeFrame, CallSequenceForLampAndGlowCombinations) {
    const FrameCase cases[] = {
        {false, 0, 0, false}, {false, 1, 0, false}, {false, 0, 1, false}, {false, 0x80, -1, true},
        {true, 0, 1, false},  {true, 4, 1, true},   {true, 4, 0, false},
    };
    needleAngle = 37.5f;
    ringAngle = -10;
    for (const FrameCase& c : cases) {
        gaugeReadings.lightsByte = c.lightsByte;
        settings.light = c.lightOption;
        resetRecording();
        composeFrame(c.showLamp);
        EXPECT_EQ(recordedCalls(), frame(c.showLamp, c.glow))
            << "lamp " << c.showLamp << " lights " << int(c.lightsByte) << " option " << int(c.lightOption);
    }
}

TEST_F(ComposeFrame, AnglesAreSetAgainInEveryFrameAndOnlyOnRingAndNeedle) {
    composeFrame(false);
    EXPECT_FLOAT_EQ(gaugeSprites.needleView->angle, 0.0f);
    needleAngle = 90.0f;
    ringAngle = 12;
    resetRecording();
    composeFrame(true);
    int rotations = 0;
    for (const std::string& call : recordedCalls())
        if (call.rfind("rotate", 0) == 0) ++rotations;
    EXPECT_EQ(rotations, 2);
    EXPECT_EQ(recordedCalls()[2], "rotate RING 12");
    EXPECT_EQ(recordedCalls()[8], "rotate NEEDLE 90");
    EXPECT_FLOAT_EQ(gaugeSprites.needleView->angle, static_cast<float>(90.0 * 3.14159265358979323846 / 180.0));
    EXPECT_EQ(gaugeSprites.faceView->angle, 0.0f);
    EXPECT_EQ(gaugeSprites.glowView->angle, 0.0f);
    EXPECT_EQ(gaugeSprites.lampDotView->angle, 0.0f);
}

TEST_F(ComposeFrame, FailedImageLeavesItsViewNoneAndTheFrameUnchangedOtherwise) {
    releaseGaugeSprites();
    resetRecording();
    loadGaugeSpritesFrom(taggedSet("BAD GLOW"));
    EXPECT_EQ(gaugeSprites.glowImage, nullptr);
    EXPECT_EQ(gaugeSprites.glowView, nullptr);
    EXPECT_NE(gaugeSprites.faceView, nullptr);
    gaugeReadings.lightsByte = 1;
    settings.light = 1;
    needleAngle = 37.5f;
    ringAngle = -10;
    resetRecording();
    composeFrame(false);
    std::vector<std::string> expected = frame(false, true);
    for (std::string& call : expected)
        if (call.rfind("draw GLOW", 0) == 0) call = "draw none 10 0 200 with 5 9";
    EXPECT_EQ(recordedCalls(), expected);
}

TEST_F(ComposeFrame, RepaintPresentsAgainWithoutComposing) {
    composeFrame(false);
    resetRecording();
    repaintLastFrame();
    EXPECT_EQ(recordedCalls(), std::vector<std::string>{"repaint"});
}

TEST_F(ComposeFrame, ReleaseFreesViewsThenImages) {
    releaseGaugeSprites();
    ASSERT_EQ(recordedCalls().size(), 12u);
    EXPECT_EQ(recordedCalls()[0], "release view NEEDLE");
    EXPECT_EQ(recordedCalls()[6], "release image FACE");
    EXPECT_EQ(gaugeSprites.faceView, nullptr);
    EXPECT_EQ(gaugeSprites.faceImage, nullptr);
    resetRecording();
    composeFrame(false); // nothing left to draw, but a frame is still a whole frame
    EXPECT_EQ(recordedCalls().front(), "clear 141414");
    EXPECT_EQ(recordedCalls().back(), "present");
}

} // namespace
