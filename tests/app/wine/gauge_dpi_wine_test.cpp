// The gauge at one display scale, in a Wine prefix and on a screen of this test's own (every
// program of a prefix sees its DPI): the client area, the screen against the software layer's
// frame at that scale with the lamp, at 60, 140 and 250 kt and with the glow, the lamp gone with
// the link. Wine gives every monitor the one DPI it read at start and never sends WM_DPICHANGED
// itself, so a change while running is made here the way Windows makes it (the size asked, then
// the message) and followed at 150 %.
//
// Run once per scale by tests/app/wine/gauge_dpi_wine.sh, which sets the prefix's DPI from Linux
// (a Wine server reads it when it starts) and names it in QUILL_DPI. QUILL_GAUGE_SHOTS, when
// set, names a folder that gets the 140 kt client area at each scale.
#include "wine_driver.h"

#include <cstdlib>

#include "calibration.h"

namespace {

class GaugeDpi : public GaugeWineTest {
protected:
    // The client area at `dpi`, and with `byTheSystem` the window's DPI and its outer size by
    // the system's rule.
    void checkWindow(const Gauge& g, int dpi, bool byTheSystem, WindowFacts* w) {
        SCOPED_TRACE("the window at " + std::to_string(dpi) + " dpi");
        const int side = scaledLength(SURFACE_SIZE, dpi);
        // After a change of DPI the gauge makes its client area exact in its next pass.
        const DWORD start = nowMs();
        do {
            ASSERT_TRUE(windowFacts(g, w));
        } while ((w->client.cx != side || w->client.cy != side) && nowMs() - start < 5000 &&
                 (Sleep(20), true));
        EXPECT_EQ(w->client.cx, side);
        EXPECT_EQ(w->client.cy, side);
        if (byTheSystem) {
            EXPECT_EQ(static_cast<int>(w->dpi), dpi);
            EXPECT_EQ(w->frame.right - w->frame.left, w->adjusted.cx);
            EXPECT_EQ(w->frame.bottom - w->frame.top, w->adjusted.cy);
        }
    }

    // The frame the software layer draws for these readings, with the light option on.
    static FrameInputs frameAt(float knots, int8_t ring, uint8_t lights, bool lamp) {
        return {knots == 0 ? 0.0f : needleAngleOnDial(knots), ringByteToAngle(ring), lamp,
                glowShown(lights, 1)};
    }
};

TEST_F(GaugeDpi, AtTheDisplayScaleOfThePrefix) {
    const int dpi = std::atoi(environmentText("QUILL_DPI").c_str());
    ASSERT_GT(dpi, 0) << "QUILL_DPI names the prefix's DPI (gauge_dpi_wine.sh sets it)";
    const std::string name = "dpi-" + std::to_string(dpi);
    ASSERT_TRUE(writeWholeFile(gaugeFolder(name) + "\\" SETTINGS_FILE_NAME,
                               savedText(settingsWith(1, 0, 0, 0x9000))));
    Gauge& g = startGauge(name);
    ASSERT_NE(g.window, nullptr);
    // The first frame: the window is whole by then.
    EXPECT_TRUE(shows(g, 10000, {lampFact(true)}));
    WindowFacts w = {};
    checkWindow(g, dpi, true, &w);
    EXPECT_TRUE(looksLikeFrame(g, dpiScale(dpi), frameAt(0, 0, 0, true), "lamp", 10000));

    ModuleProcess& m = startModule("--ias 60 --ring 25 --lights 0");
    ASSERT_TRUE(moduleProcessRunning(&m));
    EXPECT_TRUE(shows(g, 10000, {lampFact(false)})) << "linked";
    EXPECT_TRUE(looksLikeFrame(g, dpiScale(dpi), frameAt(60, 25, 0, false), "kt60", 10000));
    ASSERT_TRUE(control(m, "set 0x02BC 140kt"));
    EXPECT_TRUE(looksLikeFrame(g, dpiScale(dpi), frameAt(140, 25, 0, false), "kt140", 10000));
    const std::string shots = environmentText("QUILL_GAUGE_SHOTS");
    if (!shots.empty()) {
        const std::string folder = windowsPath(shots);
        CreateDirectoryA(folder.c_str(), nullptr);
        CopyFileA((runs + "\\" + name + "-kt140-screen.png").c_str(),
                  (folder + "\\scale-" + std::to_string(dpi) + ".png").c_str(), FALSE);
    }
    ASSERT_TRUE(control(m, "set 0x02BC 250kt"));
    ASSERT_TRUE(control(m, "set 0x0280 1"));
    EXPECT_TRUE(looksLikeFrame(g, dpiScale(dpi), frameAt(250, 25, 1, false), "kt250-glow", 10000));

    POINT saved = {0, 0};
    if (dpi == 144) {
        SCOPED_TRACE("dragged onto a 200 % monitor at (40, 30), then back onto a 150 % one");
        const POINT corner = {40, 30};
        DpiChange c = {};
        ASSERT_TRUE(sendDpiChange(g.window, 192, scaledLength(SURFACE_SIZE, 192), &corner, &c));
        EXPECT_TRUE(c.answered);
        EXPECT_EQ(c.asked.cx, c.rule.cx) << "the size the gauge asked for at 192 dpi";
        EXPECT_EQ(c.asked.cy, c.rule.cy) << "the size the gauge asked for at 192 dpi";
        checkWindow(g, 192, false, &w);
        EXPECT_EQ(w.frame.left, 40);
        EXPECT_EQ(w.frame.top, 30);
        EXPECT_TRUE(
            looksLikeFrame(g, dpiScale(192), frameAt(250, 25, 1, false), "changed-192", 10000));
        ASSERT_TRUE(sendDpiChange(g.window, 144, scaledLength(SURFACE_SIZE, 144), nullptr, &c));
        checkWindow(g, 144, false, &w);
        EXPECT_TRUE(
            looksLikeFrame(g, dpiScale(144), frameAt(250, 25, 1, false), "changed-back", 10000));
        saved = corner;
    }
    SCOPED_TRACE("closed");
    ASSERT_TRUE(closeGauge(g));
    std::string text;
    ASSERT_TRUE(readWholeFile(g.settingsPath(), &text));
    EXPECT_EQ(text, savedText(settingsWith(1, saved.x, saved.y, 0x9000)));
    EXPECT_TRUE(stopModule(m));
}

} // namespace
