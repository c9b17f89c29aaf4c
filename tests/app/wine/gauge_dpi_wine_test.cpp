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

namespace {

using GaugeDpi = GaugeWineTest;

TEST_F(GaugeDpi, AtTheDisplayScaleOfThePrefix) {
    const int dpi = prefixDpi();
    ASSERT_GT(dpi, 0) << "QUILL_DPI names the prefix's DPI (gauge_dpi_wine.sh sets it)";
    const std::string name = "dpi-" + std::to_string(dpi);
    ASSERT_TRUE(writeWholeFile(gaugeFolder(name) + "\\" SETTINGS_FILE_NAME,
                               savedText(settingsWith(1, 0, 0, 0x9000))));
    Gauge& g = startGauge(name);
    ASSERT_NE(g.window, nullptr);
    // The first frame: the window is whole by then.
    EXPECT_TRUE(shows(g, 10000, {lampFact(true)}));
    WindowFacts w = {};
    EXPECT_TRUE(windowOfSide(g, scaledLength(SURFACE_SIZE, dpi), dpi, &w));
    EXPECT_TRUE(looksLikeFrame(g, dpiScale(dpi), frameFor(0, 0, 0, 1, true), "lamp", 10000));

    ModuleProcess& m = startModule("--ias 60 --ring 25 --lights 0");
    ASSERT_TRUE(moduleProcessRunning(&m));
    EXPECT_TRUE(shows(g, 10000, {lampFact(false)})) << "linked";
    EXPECT_TRUE(looksLikeFrame(g, dpiScale(dpi), frameFor(60, 25, 0, 1, false), "kt60", 10000));
    ASSERT_TRUE(control(m, "set 0x02BC 140kt"));
    EXPECT_TRUE(looksLikeFrame(g, dpiScale(dpi), frameFor(140, 25, 0, 1, false), "kt140", 10000));
    keepShot(name + "-kt140-screen.png", "scale-" + std::to_string(dpi) + ".png");
    ASSERT_TRUE(control(m, "set 0x02BC 250kt"));
    ASSERT_TRUE(control(m, "set 0x0280 1"));
    EXPECT_TRUE(
        looksLikeFrame(g, dpiScale(dpi), frameFor(250, 25, 1, 1, false), "kt250-glow", 10000));

    POINT saved = {0, 0};
    if (dpi == 144) {
        SCOPED_TRACE("dragged onto a 200 % monitor at (40, 30), then back onto a 150 % one");
        const POINT corner = {40, 30};
        DpiChange c = {};
        ASSERT_TRUE(sendDpiChange(g.window, 192, scaledLength(SURFACE_SIZE, 192), &corner, &c));
        EXPECT_TRUE(c.answered);
        EXPECT_EQ(c.asked.cx, c.rule.cx) << "the size the gauge asked for at 192 dpi";
        EXPECT_EQ(c.asked.cy, c.rule.cy) << "the size the gauge asked for at 192 dpi";
        EXPECT_TRUE(windowOfSide(g, scaledLength(SURFACE_SIZE, 192), 0, &w));
        EXPECT_EQ(w.frame.left, 40);
        EXPECT_EQ(w.frame.top, 30);
        EXPECT_TRUE(
            looksLikeFrame(g, dpiScale(192), frameFor(250, 25, 1, 1, false), "changed-192", 10000));
        ASSERT_TRUE(sendDpiChange(g.window, 144, scaledLength(SURFACE_SIZE, 144), nullptr, &c));
        EXPECT_TRUE(windowOfSide(g, scaledLength(SURFACE_SIZE, 144), 0, &w));
        EXPECT_TRUE(looksLikeFrame(g, dpiScale(144), frameFor(250, 25, 1, 1, false), "changed-back",
                                   10000));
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
