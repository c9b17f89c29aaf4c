// The Direct3D 9 layer under Wine against the software layer, frame for frame.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame_difference.h"
#include "gauge_frame.h"
#include "gauge_images.h"
#include "gauge_render.h"
#include "software_sprite_layer.h"
#include "synthetic_gauge.h"
#include "win32_d3d9_sprite_layer.h"
#include "win32_test_window.h"

namespace {

constexpr int FRAME_BYTES = SURFACE_SIZE * SURFACE_SIZE * 3;

// The built-in images when the set is null.
std::vector<uint8_t> softwareFrame(const GaugePngSet* pngs, const FrameInputs& in, int dpi = 96) {
    spriteLayerUsePlatform(&spriteLayerSoftwarePlatform);
    initDrawingLayer();
    EXPECT_TRUE(openDrawingSurface(nullptr, dpi));
    if (pngs) {
        loadGaugeSpritesFrom(*pngs);
    } else {
        loadGaugeSprites();
    }
    composeFrame(in);
    const size_t side = static_cast<size_t>(softwareSurfaceSide());
    std::vector<uint8_t> f(softwarePresentedFrame(), softwarePresentedFrame() + side * side * 3);
    releaseGaugeSprites();
    closeDrawingSurface();
    return f;
}

std::vector<uint8_t> softwareFrame(const GaugePngSet& pngs, const FrameInputs& in) {
    return softwareFrame(&pngs, in);
}

FrameDifference compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    EXPECT_EQ(a.size(), b.size());
    return compareFrames(a.data(), b.data(), static_cast<int>(std::min(a.size(), b.size()) / 3));
}

// The presented frame as the device's back buffer holds it.
std::vector<uint8_t> d3d9BackBuffer() {
    const size_t side = static_cast<size_t>(d3d9SurfaceSide());
    std::vector<uint8_t> f(side * side * 3);
    EXPECT_TRUE(readD3d9BackBuffer(f.data()));
    return f;
}

// Writes a frame as a binary PPM for a look by hand (QUILL_RENDER_DUMP names a folder).
void dump(const char* name, const std::vector<uint8_t>& rgb) {
    const char* dir = std::getenv("QUILL_RENDER_DUMP");
    if (!dir) {
        return;
    }
    const std::string path = std::string(dir) + "/" + name + ".ppm";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return;
    }
    int side = 0;
    while (static_cast<size_t>(side + 1) * (side + 1) * 3 <= rgb.size()) {
        ++side;
    }
    std::fprintf(f, "P6\n%d %d\n255\n", side, side);
    std::fwrite(rgb.data(), 1, rgb.size(), f);
    std::fclose(f);
}

class D3d9Layer : public ::testing::Test {
public:
    void SetUp() override {
        window = createTestGaugeWindow();
        ASSERT_NE(window, nullptr);
        spriteLayerUsePlatform(&spriteLayerD3d9Platform);
        initDrawingLayer();
        ASSERT_TRUE(openDrawingSurface(window)) << "no Direct3D 9 device";
    }
    void TearDown() override {
        releaseGaugeSprites();
        closeDrawingSurface();
        destroyTestGaugeWindow(window);
    }
    std::vector<uint8_t> d3d9Frame(const FrameInputs& in) {
        composeFrame(in);
        pumpTestWindowMessages();
        return d3d9BackBuffer();
    }
    void* window = nullptr;
};

void expectCloseToSoftware(const char* what, const std::vector<uint8_t>& got,
                           const std::vector<uint8_t>& want, bool turned, bool glow) {
    const FrameDifference d = compare(got, want);
    std::printf("%s: max %d levels, %d pixels over 1, %d pixels over 8\n", what, d.maxLevels,
                d.pixelsOver1, d.pixelsOver8);
    EXPECT_TRUE(closeToSoftware(d, turned, glow)) << what;
}

const FrameInputs kFrames[] = {
    {0.0f, 0, false, false}, {0.0f, 0, true, true},       {90.0f, -10, false, false},
    {37.5f, 12, true, true}, {207.0f, -100, false, true},
};

void compareFramesFor(const GaugePngSet& pngs, const char* setName, D3d9Layer* test) {
    releaseGaugeSprites();
    closeDrawingSurface();
    int index = 0;
    for (const FrameInputs& in : kFrames) {
        const std::vector<uint8_t> want = softwareFrame(pngs, in);
        spriteLayerUsePlatform(&spriteLayerD3d9Platform);
        initDrawingLayer();
        ASSERT_TRUE(openDrawingSurface(test->window));
        loadGaugeSpritesFrom(pngs);
        const std::vector<uint8_t> got = test->d3d9Frame(in);
        releaseGaugeSprites();
        closeDrawingSurface();
        char what[96];
        std::snprintf(what, sizeof what, "%s needle %g ring %d lamp %d glow %d", setName,
                      in.needleAngle, in.ringAngle, in.lamp, in.glow);
        char name[64];
        std::snprintf(name, sizeof name, "%s-%d", setName, index++);
        dump((std::string(name) + "-d3d9").c_str(), got);
        dump((std::string(name) + "-software").c_str(), want);
        expectCloseToSoftware(what, got, want, in.needleAngle != 0.0f || in.ringAngle != 0,
                              in.glow);
    }
}

TEST_F(D3d9Layer, FramesMatchTheSoftwareLayerWithSyntheticImages) {
    compareFramesFor(syntheticGaugePngs(), "synthetic", this);
}

TEST_F(D3d9Layer, FramesMatchTheSoftwareLayerWithTheBuiltInImages) {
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
    const std::vector<uint8_t> withoutGlow = d3d9Frame({0.0f, 0, false, true});
    const std::vector<uint8_t> lightsOff = d3d9Frame({0.0f, 0, false, false});
    EXPECT_EQ(withoutGlow, lightsOff);
}

// The copy swap effect keeps the last frame in the back buffer: a repaint shows it again.
TEST_F(D3d9Layer, RepaintShowsTheLastFrameAgainAndTheScreenShowsIt) {
    loadGaugeSpritesFrom(embeddedGaugePngs());
    const std::vector<uint8_t> frame = d3d9Frame({37.5f, 12, true, true});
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
    const FrameDifference d = compare(screen, frame);
    std::printf("screen vs back buffer: max %d levels, %d pixels over 1\n", d.maxLevels,
                d.pixelsOver1);
    EXPECT_LE(d.maxLevels, 1);
}

// Every scale with drawn images, one between two of them (the larger set reduced) and one above
// the largest (its set enlarged), with the built-in images as the gauge chooses them. The art of
// the other scales and its resampled forms have anti-aliased edges of their own, where a pixel
// can take several partly transparent blends in a row, each rounded by the device on its own:
// unturned frames with the lamp and the glow measured up to 3 levels off (4 at 336 dpi), so the
// bound is the turned one, which still fails any edge a pixel out of place (the dial's white
// marks on the dark face differ by far more than 8 levels there).
TEST(D3d9LayerAtScale, FramesMatchTheSoftwareLayerAtEveryScale) {
    const int dpis[] = {120, 132, 144, 168, 192, 216, 240, 288, 336};
    const FrameInputs frames[] = {{0.0f, 0, true, true}, {37.5f, 12, true, true}};
    // One window for all, large enough for each back buffer (made and destroyed, a window
    // costs Wine seconds).
    void* window = createTestGaugeWindow(scaledLength(SURFACE_SIZE, 336));
    ASSERT_NE(window, nullptr);
    for (int dpi : dpis) {
        std::vector<uint8_t> want[2];
        for (int i = 0; i < 2; ++i) {
            want[i] = softwareFrame(nullptr, frames[i], dpi);
        }
        const int side = scaledLength(SURFACE_SIZE, dpi);
        spriteLayerUsePlatform(&spriteLayerD3d9Platform);
        initDrawingLayer();
        ASSERT_TRUE(openDrawingSurface(window, dpi)) << dpi;
        loadGaugeSprites();
        EXPECT_EQ(d3d9SurfaceSide(), side) << dpi;
        for (int i = 0; i < 2; ++i) {
            composeFrame(frames[i]);
            pumpTestWindowMessages();
            char what[64];
            std::snprintf(what, sizeof what, "dpi %d (side %d, set %d) needle %g", dpi, side,
                          gaugeSprites.imageDpi, frames[i].needleAngle);
            const std::vector<uint8_t> got = d3d9BackBuffer();
            const std::string name = "scale-" + std::to_string(dpi) + "-" + std::to_string(i);
            dump((name + "-d3d9").c_str(), got);
            dump((name + "-software").c_str(), want[i]);
            expectCloseToSoftware(what, got, want[i], true, true);
        }
        releaseGaugeSprites();
        closeDrawingSurface();
    }
    destroyTestGaugeWindow(window);
}

// A new DPI resets the device with a back buffer of the new side; back at 96 dpi the frame is
// the one it was, byte for byte.
TEST(D3d9LayerAtScale, ChangingTheDpiResetsTheDeviceToTheNewSideAndBack) {
    const FrameInputs in = {90.0f, -10, true, true};
    const std::vector<uint8_t> want144 = softwareFrame(nullptr, in, 144);
    void* window = createTestGaugeWindow();
    ASSERT_NE(window, nullptr);
    spriteLayerUsePlatform(&spriteLayerD3d9Platform);
    initDrawingLayer();
    ASSERT_TRUE(openDrawingSurface(window, 96));
    loadGaugeSprites();
    composeFrame(in);
    const std::vector<uint8_t> at96 = d3d9BackBuffer();

    changeDrawingDpi(144);
    EXPECT_EQ(d3d9SurfaceSide(), 399);
    EXPECT_EQ(gaugeSprites.imageDpi, 144);
    composeFrame(in);
    pumpTestWindowMessages();
    expectCloseToSoftware("after the change to 144 dpi", d3d9BackBuffer(), want144, true, true);

    changeDrawingDpi(96);
    EXPECT_EQ(d3d9SurfaceSide(), 266);
    composeFrame(in);
    EXPECT_EQ(d3d9BackBuffer(), at96);
    releaseGaugeSprites();
    closeDrawingSurface();
    destroyTestGaugeWindow(window);
}

TEST(D3d9LayerWithoutWindow, OpenFailsWithoutAWindow) {
    spriteLayerUsePlatform(&spriteLayerD3d9Platform);
    initDrawingLayer();
    EXPECT_FALSE(openDrawingSurface(nullptr));
    closeDrawingSurface();
}

} // namespace
