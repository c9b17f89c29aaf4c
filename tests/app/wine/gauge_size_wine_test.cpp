// "Size" in "Tarnwick.ini" at the display scale of the prefix: the client area is the side
// chosen, square, and the screen matches the software layer's frame at that side (so the dial is
// round), with the lamp and at 180 kt with the glow; the close writes the side back. The sides:
// 400 (between the 150 % and 175 % image sets, the larger one reduced), 200 (below the 100 %
// set), 150, and 133, the smallest, which at 150 and 200 % asks for a window narrower than the
// system's usual minimum for a captioned one; and 5000, out of bounds, which counts as none: the
// display scale decides, and the close writes no side. At 150 % the 400 gauge is dragged onto a
// 200 % monitor: the side holds, only the frame round it follows the DPI.
//
// Run once per scale by tests/app/wine/gauge_dpi_wine.sh (QUILL_DPI), as the DPI test is.
// QUILL_GAUGE_SHOTS, when set, names a folder that gets the screen at 180 kt of each.
#include "wine_driver.h"

#include <cstdio>
#include <string>

#include "settings_text.h"

namespace {

class GaugeSize : public GaugeWineTest, public ::testing::WithParamInterface<int32_t> {};

// The values of a settings file, read by the product's own rule.
Settings readBack(const std::string& text) {
    std::string bytes = text;
    Settings values = {};
    readSettingsText(bytes.data(), bytes.size(), &values);
    return values;
}

TEST_P(GaugeSize, TheChosenSideAtTheDisplayScaleOfThePrefix) {
    const int dpi = prefixDpi();
    ASSERT_GT(dpi, 0) << "QUILL_DPI names the prefix's DPI (gauge_dpi_wine.sh sets it)";
    Settings chosen = settingsWith(1, 0, 0, 0x9000);
    chosen.size = GetParam();
    const std::string name = "size-" + std::to_string(dpi) + "-" + std::to_string(chosen.size);
    const std::string text = savedText(chosen);
    ASSERT_TRUE(writeWholeFile(gaugeFolder(name) + "\\" SETTINGS_FILE_NAME, text));
    const Settings taken = readBack(text);
    const GaugeScale scale = gaugeScaleFor(dpi, taken.size);
    const int side = gaugeClientSide(dpi, taken.size);

    Gauge& g = startGauge(name);
    ASSERT_NE(g.window, nullptr);
    {
        SCOPED_TRACE("the first frame, with the lamp");
        // The picture facts stand where the display scale puts them, so the frame is the check;
        // the window is whole once it is drawn.
        EXPECT_TRUE(looksLikeFrame(g, scale, frameFor(0, 0, 0, 1, true), "lamp", 10000));
        WindowFacts w = {};
        EXPECT_TRUE(windowOfSide(g, side, dpi, &w));
        std::printf("Size = %d at %d dpi: client %ldx%ld, outer %ldx%ld\n", chosen.size, dpi,
                    w.client.cx, w.client.cy, w.frame.right - w.frame.left,
                    w.frame.bottom - w.frame.top);
    }
    ModuleProcess& m = startModule("--ias 180 --ring 25 --lights 1");
    ASSERT_TRUE(moduleProcessRunning(&m));
    {
        SCOPED_TRACE("linked, at 180 kt with the glow");
        EXPECT_TRUE(looksLikeFrame(g, scale, frameFor(180, 25, 1, 1, false), "kt180-glow", 10000));
        keepShot(name + "-kt180-glow-screen.png", name + ".png");
    }
    if (dpi == 144 && chosen.size == 400) {
        SCOPED_TRACE("dragged onto a 200 % monitor");
        DpiChange c = {};
        ASSERT_TRUE(sendDpiChange(g.window, 192, side, nullptr, &c));
        EXPECT_TRUE(c.answered);
        EXPECT_EQ(c.asked.cx, c.rule.cx) << "the size the gauge asked for at 192 dpi";
        EXPECT_EQ(c.asked.cy, c.rule.cy) << "the size the gauge asked for at 192 dpi";
        WindowFacts w = {};
        EXPECT_TRUE(windowOfSide(g, gaugeClientSide(192, taken.size), 0, &w));
        EXPECT_TRUE(looksLikeFrame(g, gaugeScaleFor(192, taken.size),
                                   frameFor(180, 25, 1, 1, false), "changed-192", 10000));
    }
    SCOPED_TRACE("closed");
    ASSERT_TRUE(closeGauge(g));
    std::string saved;
    ASSERT_TRUE(readWholeFile(g.settingsPath(), &saved));
    EXPECT_EQ(saved, savedText(taken));
    EXPECT_TRUE(stopModule(m));
}

INSTANTIATE_TEST_SUITE_P(Sides, GaugeSize,
                         ::testing::Values(400, 200, 150, SETTINGS_SIZE_MIN, 5000),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return "Size" + std::to_string(info.param);
                         });

} // namespace
