// The Direct3D 9 layer under Wine against the software layer, frame for frame.
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d9.h>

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
    EXPECT_TRUE(openDrawingSurface(nullptr, dpiScale(dpi)));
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
        ASSERT_TRUE(openDrawingSurface(window, dpiScale(GAUGE_BASE_DPI))) << "no Direct3D 9 device";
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

const FrameInputs FRAMES[] = {
    {0.0f, 0, false, false}, {0.0f, 0, true, true},       {90.0f, -10, false, false},
    {37.5f, 12, true, true}, {207.0f, -100, false, true},
};

void compareFramesFor(const GaugePngSet& pngs, const char* setName, D3d9Layer* test) {
    releaseGaugeSprites();
    closeDrawingSurface();
    int index = 0;
    for (const FrameInputs& in : FRAMES) {
        const std::vector<uint8_t> want = softwareFrame(pngs, in);
        spriteLayerUsePlatform(&spriteLayerD3d9Platform);
        initDrawingLayer();
        ASSERT_TRUE(openDrawingSurface(test->window, dpiScale(GAUGE_BASE_DPI)));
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
    compareFramesFor(embeddedGaugePngsForDpi(GAUGE_BASE_DPI), "built-in", this);
}

TEST_F(D3d9Layer, ImagesThatDoNotDecodeLeaveTheirViewsNone) {
    GaugePngSet pngs = syntheticGaugePngs();
    pngs.glow = {pngs.glow.data, 40};
    loadGaugeSpritesFrom(pngs);
    EXPECT_EQ(loadedGaugeSprites().glowView, nullptr);
    EXPECT_NE(loadedGaugeSprites().faceView, nullptr);
    ASSERT_NE(loadedGaugeSprites().faceImage, nullptr);
    EXPECT_NE(loadedGaugeSprites().faceImage->texture, nullptr);
    const std::vector<uint8_t> withoutGlow = d3d9Frame({0.0f, 0, false, true});
    const std::vector<uint8_t> lightsOff = d3d9Frame({0.0f, 0, false, false});
    EXPECT_EQ(withoutGlow, lightsOff);
}

// The copy swap effect keeps the last frame in the back buffer: a repaint shows it again.
TEST_F(D3d9Layer, RepaintShowsTheLastFrameAgainAndTheScreenShowsIt) {
    loadGaugeSpritesFrom(embeddedGaugePngsForDpi(GAUGE_BASE_DPI));
    const std::vector<uint8_t> frame = d3d9Frame({37.5f, 12, true, true});
    repaintLastFrame();
    pumpTestWindowMessages();
    std::vector<uint8_t> again(FRAME_BYTES);
    ASSERT_TRUE(readD3d9BackBuffer(again.data()));
    EXPECT_EQ(again, frame);

    // The X server shows a present when it gets to it: the screen is read until it shows the
    // frame, for up to 10 s.
    std::vector<uint8_t> screen(FRAME_BYTES);
    FrameDifference d = {};
    for (const DWORD start = GetTickCount();;) {
        repaintLastFrame();
        pumpTestWindowMessages();
        if (!readClientAreaFromScreen(window, screen.data())) {
            std::printf("screen: BitBlt from the screen failed\n");
            return;
        }
        d = compare(screen, frame);
        if (d.maxLevels <= 1 || GetTickCount() - start >= 10000) {
            break;
        }
        Sleep(50);
    }
    dump("screen", screen);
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
        ASSERT_TRUE(openDrawingSurface(window, dpiScale(dpi))) << dpi;
        loadGaugeSprites();
        EXPECT_EQ(d3d9SurfaceSide(), side) << dpi;
        for (int i = 0; i < 2; ++i) {
            composeFrame(frames[i]);
            pumpTestWindowMessages();
            char what[64];
            std::snprintf(what, sizeof what, "dpi %d (side %d, set %d) needle %g", dpi, side,
                          loadedGaugeSprites().imageDpi, frames[i].needleAngle);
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
    ASSERT_TRUE(openDrawingSurface(window, dpiScale(96)));
    loadGaugeSprites();
    composeFrame(in);
    const std::vector<uint8_t> at96 = d3d9BackBuffer();

    changeDrawingScale(dpiScale(144));
    EXPECT_EQ(d3d9SurfaceSide(), 399);
    EXPECT_EQ(loadedGaugeSprites().imageDpi, 144);
    composeFrame(in);
    pumpTestWindowMessages();
    expectCloseToSoftware("after the change to 144 dpi", d3d9BackBuffer(), want144, true, true);

    changeDrawingScale(dpiScale(96));
    EXPECT_EQ(d3d9SurfaceSide(), 266);
    composeFrame(in);
    EXPECT_EQ(d3d9BackBuffer(), at96);
    releaseGaugeSprites();
    closeDrawingSurface();
    destroyTestGaugeWindow(window);
}

// --- A device that reports what Windows reports. Wine never loses a device, so the real
// device's method table is copied with TestCooperativeLevel, Reset and Present replaced by a
// script, and the copy is put in the table's place. While the script says lost, the real device
// still draws (a lost one would not), so whatever the layer presents is seen by the script.

// Slots of IDirect3DDevice9's method table, in the order of its declaration.
constexpr int SLOT_TEST_COOPERATIVE_LEVEL = 3;
constexpr int SLOT_RESET = 16;
constexpr int SLOT_PRESENT = 17;
constexpr int DEVICE9_SLOTS = 119;

constexpr double LOST_WAIT_MS = 32.0;
// One Sleep(1) past the end of the wait, taken as long as Windows' default timer tick, and the
// device's own calls around it: the bound cannot fail on a slow machine for the wait's sake.
constexpr double LOST_WAIT_SLACK_MS = 20.0;
constexpr D3DCOLOR UNDEFINED_AFTER_RESET = D3DCOLOR_XRGB(255, 0, 255);

typedef HRESULT(STDMETHODCALLTYPE* ResetProc)(IDirect3DDevice9*, D3DPRESENT_PARAMETERS*);
typedef HRESULT(STDMETHODCALLTYPE* PresentProc)(IDirect3DDevice9*, const RECT*, const RECT*, HWND,
                                                const RGNDATA*);

double nowMs() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

struct DeviceScript {
    void** realTable;
    void* table[DEVICE9_SLOTS];
    double lostUntilMs; // lost until then (or for good), then resettable until a reset works
    bool lostForGood;
    bool needsReset;
    bool internalError;
    int resetFailures; // the next resets that fail
    // What the layer did, counted since the last clear.
    int polls; // TestCooperativeLevel
    double firstPollMs;
    double lastPollMs;
    int resets;                     // that worked
    int failedResets;               // refused: still lost, or told to fail
    int presents;                   // that reached the real device
    int presentsRefused;            // asked for while the script said the device was not usable
    std::vector<uint8_t> presented; // the back buffer as the last real present showed it
};

DeviceScript script;

HRESULT scriptState() {
    if (script.lostForGood || (script.needsReset && nowMs() < script.lostUntilMs)) {
        return D3DERR_DEVICELOST;
    }
    if (script.needsReset) {
        return D3DERR_DEVICENOTRESET;
    }
    return script.internalError ? D3DERR_DRIVERINTERNALERROR : D3D_OK;
}

HRESULT STDMETHODCALLTYPE scriptedTestCooperativeLevel(IDirect3DDevice9*) {
    const double now = nowMs();
    if (script.polls++ == 0) {
        script.firstPollMs = now;
    }
    script.lastPollMs = now;
    return scriptState();
}

HRESULT STDMETHODCALLTYPE scriptedReset(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* pp) {
    if (scriptState() == D3DERR_DEVICELOST || script.resetFailures > 0) {
        if (script.resetFailures > 0) {
            --script.resetFailures;
        }
        ++script.failedResets;
        return scriptState() == D3DERR_DEVICELOST ? D3DERR_DEVICELOST : D3DERR_INVALIDCALL;
    }
    const HRESULT hr = reinterpret_cast<ResetProc>(script.realTable[SLOT_RESET])(device, pp);
    if (SUCCEEDED(hr)) {
        script.needsReset = false;
        ++script.resets;
        // A reset leaves the back buffer undefined; a colour no frame has makes a present of it
        // show.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, UNDEFINED_AFTER_RESET, 0.0f, 0);
    }
    return hr;
}

HRESULT STDMETHODCALLTYPE scriptedPresent(IDirect3DDevice9* device, const RECT* source,
                                          const RECT* destination, HWND window,
                                          const RGNDATA* dirty) {
    if (scriptState() != D3D_OK) {
        ++script.presentsRefused;
        return D3DERR_DEVICELOST;
    }
    ++script.presents;
    script.presented.assign(FRAME_BYTES, 0);
    EXPECT_TRUE(readD3d9BackBuffer(script.presented.data()));
    return reinterpret_cast<PresentProc>(script.realTable[SLOT_PRESENT])(
        device, source, destination, window, dirty);
}

void clearCounts() {
    script.polls = 0;
    script.resets = 0;
    script.failedResets = 0;
    script.presents = 0;
    script.presentsRefused = 0;
    script.presented.clear();
}

void installScript(void* device) {
    void*** object = static_cast<void***>(device);
    script = DeviceScript();
    script.realTable = *object;
    std::copy(script.realTable, script.realTable + DEVICE9_SLOTS, script.table);
    script.table[SLOT_TEST_COOPERATIVE_LEVEL] =
        reinterpret_cast<void*>(scriptedTestCooperativeLevel);
    script.table[SLOT_RESET] = reinterpret_cast<void*>(scriptedReset);
    script.table[SLOT_PRESENT] = reinterpret_cast<void*>(scriptedPresent);
    *object = script.table;
}

void removeScript(void* device) {
    if (device && script.realTable) {
        *static_cast<void***>(device) = script.realTable;
    }
    script.realTable = nullptr;
}

void loseDevice(double forMs) {
    script.needsReset = true;
    script.lostUntilMs = nowMs() + forMs;
}

const FrameInputs LOST_DEVICE_FRAMES[] = {
    {12.0f, 3, false, false},
    {150.0f, -20, true, true},
    {275.0f, 45, false, true},
};

// The software layer's frames for LOST_DEVICE_FRAMES first, then the device with the script.
class D3d9LostDevice : public ::testing::Test {
public:
    void SetUp() override {
        for (const FrameInputs& in : LOST_DEVICE_FRAMES) {
            want.push_back(softwareFrame(nullptr, in));
        }
        window = createTestGaugeWindow();
        ASSERT_NE(window, nullptr);
        spriteLayerUsePlatform(&spriteLayerD3d9Platform);
        initDrawingLayer();
        ASSERT_TRUE(openDrawingSurface(window, dpiScale(GAUGE_BASE_DPI))) << "no Direct3D 9 device";
        loadGaugeSprites();
        ASSERT_NE(loadedGaugeSprites().faceImage, nullptr);
        faceTexture = loadedGaugeSprites().faceImage->texture;
        installScript(d3d9Device());
    }
    void TearDown() override {
        removeScript(d3d9Device());
        releaseGaugeSprites();
        closeDrawingSurface();
        destroyTestGaugeWindow(window);
    }
    // Composes the next of LOST_DEVICE_FRAMES; its wall time in ms.
    double frame() {
        next = (next + 1) % 3;
        clearCounts();
        const double start = nowMs();
        composeFrame(LOST_DEVICE_FRAMES[next]);
        const double took = nowMs() - start;
        pumpTestWindowMessages();
        return took;
    }
    // The frame just composed was presented, once, and is the software layer's.
    void expectPresentedAsSoftware(const char* what) {
        SCOPED_TRACE(what);
        ASSERT_EQ(script.presents, 1);
        EXPECT_EQ(script.presentsRefused, 0);
        const FrameInputs& in = LOST_DEVICE_FRAMES[next];
        expectCloseToSoftware(what, script.presented, want[next], true, in.glow);
    }
    // The layer waited for the device no longer than the design allows.
    void expectWaitBounded(const char* what) {
        SCOPED_TRACE(what);
        EXPECT_LE(script.polls, 1 + static_cast<int>(LOST_WAIT_MS));
        EXPECT_LE(script.lastPollMs - script.firstPollMs, LOST_WAIT_MS + LOST_WAIT_SLACK_MS);
    }
    std::vector<std::vector<uint8_t>> want;
    void* window = nullptr;
    void* faceTexture = nullptr;
    int next = -1;
};

// Lost for a moment, then for many frames, then resettable with a reset refused once: frames
// the device cannot show are skipped, the layer resets it, the managed textures survive, and
// every frame shown is the software layer's. Nothing is shown between a reset and the next
// frame drawn whole.
TEST_F(D3d9LostDevice, SkipsFramesWhileLostResetsAndDrawsAgain) {
    frame();
    expectPresentedAsSoftware("usable");
    EXPECT_EQ(script.polls, 1);

    // Lost for less than the layer waits: the frame waits it out and resets the device.
    loseDevice(12.0);
    double took = frame();
    std::printf("short loss: %.1f ms, %d polls\n", took, script.polls);
    EXPECT_EQ(script.resets, 1) << "a short loss is waited out within the frame";
    EXPECT_GE(script.polls, 2);
    expectWaitBounded("short loss");
    EXPECT_EQ(script.presents, 0) << "the reset's undefined back buffer was shown";
    repaintLastFrame();
    EXPECT_EQ(script.presents, 0) << "a repaint showed the reset's undefined back buffer";
    frame();
    expectPresentedAsSoftware("after the short loss");

    // Lost for longer than the layer waits: each frame waits its 32 ms and is skipped; once
    // resettable, the first reset is refused and that frame is skipped too.
    loseDevice(200.0);
    script.resetFailures = 1;
    int skipped = 0;
    int failedResets = 0;
    int fullWaits = 0;
    for (;;) {
        took = frame();
        std::printf("long loss: %.1f ms, %d polls, waited %.1f ms\n", took, script.polls,
                    script.lastPollMs - script.firstPollMs);
        expectWaitBounded("long loss");
        EXPECT_EQ(script.presents + script.presentsRefused, 0);
        if (script.lastPollMs - script.firstPollMs >= LOST_WAIT_MS - 2.0) {
            ++fullWaits;
        }
        const int failedInFrame = script.failedResets;
        failedResets += failedInFrame;
        if (script.resets == 1) {
            break;
        }
        repaintLastFrame(); // may reset the device itself once it can be
        EXPECT_EQ(script.presents + script.presentsRefused, 0) << "a repaint while lost";
        failedResets += script.failedResets - failedInFrame;
        ++skipped;
        if (script.resets == 1) {
            break;
        }
        ASSERT_LT(skipped, 20) << "the device was never reset";
    }
    EXPECT_EQ(failedResets, 1);
    EXPECT_GE(fullWaits, 1);
    EXPECT_GE(skipped, 2); // at least one full wait, and the refused reset
    EXPECT_EQ(loadedGaugeSprites().faceImage->texture, faceTexture)
        << "the textures were made again";
    for (int i = 0; i < 3; ++i) {
        frame();
        expectPresentedAsSoftware("after the long loss");
        dump(("lost-device-after-" + std::to_string(i)).c_str(), script.presented);
        EXPECT_EQ(script.polls, 1);
    }
    clearCounts();
    repaintLastFrame();
    EXPECT_EQ(script.presents, 1);
    EXPECT_EQ(script.presented, d3d9BackBuffer());
}

// Lost for good (another program keeps the display): the main loop goes on at 32 ms a frame
// at most, nothing is presented, and the device comes back when the loss ends. A driver's
// internal error skips frames without a wait.
TEST_F(D3d9LostDevice, ADeviceLostForGoodNeverHoldsAFrameLongerThanTheWait) {
    frame();
    expectPresentedAsSoftware("usable");
    script.needsReset = true;
    script.lostForGood = true;
    double longest = 0.0;
    double longestWait = 0.0;
    const double start = nowMs();
    for (int i = 0; i < 15; ++i) {
        longest = std::max(longest, frame());
        longestWait = std::max(longestWait, script.lastPollMs - script.firstPollMs);
        expectWaitBounded("lost for good");
        EXPECT_EQ(script.presents + script.presentsRefused + script.resets, 0);
    }
    std::printf("lost for good: 15 frames in %.0f ms, longest frame %.1f ms, longest wait %.1f "
                "ms\n",
                nowMs() - start, longest, longestWait);
    EXPECT_GE(longestWait, LOST_WAIT_MS - 2.0) << "the layer no longer waits for the device";

    script.lostForGood = false;
    script.lostUntilMs = 0.0;
    frame();
    EXPECT_EQ(script.resets, 1);
    frame();
    expectPresentedAsSoftware("back from good");

    script.internalError = true;
    frame();
    EXPECT_EQ(script.polls, 1);
    EXPECT_EQ(script.presents + script.presentsRefused + script.resets, 0);
    script.internalError = false;
    frame();
    expectPresentedAsSoftware("after the internal error");
}

TEST(D3d9LayerWithoutWindow, OpenFailsWithoutAWindow) {
    spriteLayerUsePlatform(&spriteLayerD3d9Platform);
    initDrawingLayer();
    EXPECT_FALSE(openDrawingSurface(nullptr, dpiScale(GAUGE_BASE_DPI)));
    closeDrawingSurface();
}

} // namespace
