// The Direct3D 9 layer under Wine against the software layer, frame for frame.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gauge_frame.h"
#include "gauge_images.h"
#include "gauge_render.h"
#include "gauge_state.h"
#include "software_sprite_layer.h"
#include "synthetic_gauge.h"
#include "win32_d3d9_sprite_layer.h"
#include "win32_test_window.h"

namespace {

constexpr int FRAME_BYTES = SURFACE_SIZE * SURFACE_SIZE * 3;

struct FrameInputs {
    float needle;
    int32_t ring;
    bool lamp;
    uint8_t lights;
};

void setInputs(const FrameInputs& in) {
    needleAngle = in.needle;
    ringAngle = in.ring;
    gaugeReadings.lightsByte = in.lights;
    settings.light = 1;
}

std::vector<uint8_t> softwareFrame(const GaugePngSet& pngs, const FrameInputs& in) {
    initDrawingLayerWith(&softwareSpriteLayer);
    EXPECT_TRUE(openDrawingSurface(nullptr));
    loadGaugeSpritesFrom(pngs);
    setInputs(in);
    composeFrame(in.lamp);
    std::vector<uint8_t> f(softwarePresentedFrame(), softwarePresentedFrame() + FRAME_BYTES);
    releaseGaugeSprites();
    closeDrawingSurface();
    return f;
}

struct Difference {
    int maxLevels = 0;
    int pixelsOver1 = 0;
    int pixelsOver8 = 0;
};

Difference compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Difference d;
    for (int i = 0; i < SURFACE_SIZE * SURFACE_SIZE; ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a[i * 3 + c] - b[i * 3 + c]));
        d.maxLevels = std::max(d.maxLevels, worst);
        if (worst > 1) ++d.pixelsOver1;
        if (worst > 8) ++d.pixelsOver8;
    }
    return d;
}

// Writes a frame as a binary PPM for a look by hand (QUILL_RENDER_DUMP names a folder).
void dump(const char* name, const std::vector<uint8_t>& rgb) {
    const char* dir = std::getenv("QUILL_RENDER_DUMP");
    if (!dir) return;
    const std::string path = std::string(dir) + "/" + name + ".ppm";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", SURFACE_SIZE, SURFACE_SIZE);
    std::fwrite(rgb.data(), 1, rgb.size(), f);
    std::fclose(f);
}

class D3d9Layer : public ::testing::Test {
public:
    void SetUp() override {
        window = createTestGaugeWindow();
        ASSERT_NE(window, nullptr);
        initDrawingLayer();
        ASSERT_TRUE(openDrawingSurface(window)) << "no Direct3D 9 device";
    }
    void TearDown() override {
        releaseGaugeSprites();
        closeDrawingSurface();
        destroyTestGaugeWindow(window);
    }
    std::vector<uint8_t> d3d9Frame(const FrameInputs& in) {
        setInputs(in);
        composeFrame(in.lamp);
        pumpTestWindowMessages();
        std::vector<uint8_t> f(FRAME_BYTES);
        EXPECT_TRUE(readD3d9BackBuffer(f.data()));
        return f;
    }
    void* window = nullptr;
};

// Tolerance. Axis-aligned draws land on texel centres, so only the rounding of each blend may
// differ: 1 level; the glow squares the destination, which about doubles an earlier 1-level
// difference on bright anti-aliased edges (2 x 0.7 x 1 level, plus its own rounding): 3
// levels. Turned images go through the device's own bilinear unit, whose weights have fewer
// bits than the reference's exact ones: along sharp edges up to 1 % of the pixels may differ by
// more than 1 level, none by more than 8. Measured under Wine with the built-in images: at
// most 3 levels, on at most about 160 pixels (0.2 %).
void expectCloseToSoftware(const char* what, const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                           bool turned, bool glow) {
    const Difference d = compare(got, want);
    std::printf("%s: max %d levels, %d pixels over 1, %d pixels over 8\n", what, d.maxLevels, d.pixelsOver1,
                d.pixelsOver8);
    if (!turned) {
        EXPECT_LE(d.maxLevels, glow ? 3 : 1) << what;
        return;
    }
    EXPECT_LE(d.pixelsOver1, SURFACE_SIZE * SURFACE_SIZE / 100) << what; // 1 %
    EXPECT_EQ(d.pixelsOver8, 0) << what;
}

const FrameInputs kFrames[] = {
    {0.0f, 0, false, 0},
    {0.0f, 0, true, 1},
    {90.0f, -10, false, 0},
    {37.5f, 12, true, 1},
    {207.0f, -100, false, 1},
};

void compareFramesFor(const GaugePngSet& pngs, const char* setName, D3d9Layer* test) {
    releaseGaugeSprites();
    closeDrawingSurface();
    int index = 0;
    for (const FrameInputs& in : kFrames) {
        const std::vector<uint8_t> want = softwareFrame(pngs, in);
        initDrawingLayer();
        ASSERT_TRUE(openDrawingSurface(test->window));
        loadGaugeSpritesFrom(pngs);
        const std::vector<uint8_t> got = test->d3d9Frame(in);
        releaseGaugeSprites();
        closeDrawingSurface();
        char what[96];
        std::snprintf(what, sizeof what, "%s needle %g ring %d lamp %d lights %d", setName, in.needle, in.ring,
                      in.lamp, in.lights);
        char name[64];
        std::snprintf(name, sizeof name, "%s-%d", setName, index++);
        dump((std::string(name) + "-d3d9").c_str(), got);
        dump((std::string(name) + "-software").c_str(), want);
        expectCloseToSoftware(what, got, want, in.needle != 0.0f || in.ring != 0, in.lights != 0);
    }
}

TEST_F(D3d9Layer, FramesMatchTheSoftwareLayerWithSyntheticImages) {
    compareFramesFor(syntheticGaugePngs(), "synthetic", this);
}

TEST_F(D3d9Layer, FramesMatchTheSoftwareLayerWithTheBuiltInImages) {
    if (FACE_PNG_SIZE == 0) GTEST_SKIP() << "no images built in yet";
    compareFramesFor(embeddedGaugePngs(), "built-in", this);
}

TEST_F(D3d9Layer, ImagesThatDoNotDecodeLeaveTheirViewsNone) {
    GaugePngSet pngs = syntheticGaugePngs();
    pngs.glow = {pngs.glow.data, 40};
    loadGaugeSpritesFrom(pngs);
    EXPECT_EQ(gaugeSprites.glowView, nullptr);
    EXPECT_NE(gaugeSprites.faceView, nullptr);
    ASSERT_NE(gaugeSprites.faceImage, nullptr);
    EXPECT_NE(gaugeSprites.faceImage->texture, nullptr);
    const std::vector<uint8_t> withoutGlow = d3d9Frame({0.0f, 0, false, 1});
    const std::vector<uint8_t> lightsOff = d3d9Frame({0.0f, 0, false, 0});
    EXPECT_EQ(withoutGlow, lightsOff);
}

// The copy swap effect keeps the last frame in the back buffer: a repaint shows it again.
TEST_F(D3d9Layer, RepaintShowsTheLastFrameAgainAndTheScreenShowsIt) {
    loadGaugeSpritesFrom(FACE_PNG_SIZE ? embeddedGaugePngs() : syntheticGaugePngs());
    const std::vector<uint8_t> frame = d3d9Frame({37.5f, 12, true, 1});
    repaintLastFrame();
    pumpTestWindowMessages();
    std::vector<uint8_t> again(FRAME_BYTES);
    ASSERT_TRUE(readD3d9BackBuffer(again.data()));
    EXPECT_EQ(again, frame);

    std::vector<uint8_t> screen(FRAME_BYTES);
    Sleep(200);
    repaintLastFrame();
    Sleep(100);
    if (!readClientAreaFromScreen(window, screen.data())) {
        std::printf("screen: BitBlt from the screen failed\n");
        return;
    }
    dump("screen", screen);
    const Difference d = compare(screen, frame);
    std::printf("screen vs back buffer: max %d levels, %d pixels over 1\n", d.maxLevels, d.pixelsOver1);
    EXPECT_LE(d.maxLevels, 1);
}

TEST(D3d9LayerWithoutWindow, OpenFailsWithoutAWindow) {
    initDrawingLayer();
    EXPECT_FALSE(openDrawingSurface(nullptr));
    closeDrawingSurface();
}

} // namespace
