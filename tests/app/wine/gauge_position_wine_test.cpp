// The stored position: opened there as it stands, the last move saved at close, -65535 letting
// the system place the window while the stored values go back unchanged, and a position read
// from a file saved as UTF-16.
#include "wine_driver.h"

namespace {

class GaugePosition : public GaugeWineTest {
protected:
    // Gauge `name` in a folder of its own, its settings file written from `values`.
    Gauge& startWith(const std::string& name, const Settings& values) {
        EXPECT_TRUE(writeWholeFile(gaugeFolder(name) + "\\" SETTINGS_FILE_NAME, savedText(values)));
        return startGauge(name);
    }

    POINT corner(const Gauge& g) {
        WindowFacts w = {};
        EXPECT_TRUE(windowFacts(g, &w));
        return {w.frame.left, w.frame.top};
    }

    // Closes the gauge and checks that its file holds what a save of `values` writes.
    void closeAndCheck(Gauge& g, const Settings& values, bool systemMenu = false) {
        ASSERT_TRUE(closeGauge(g, systemMenu));
        std::string saved;
        ASSERT_TRUE(readWholeFile(g.settingsPath(), &saved));
        EXPECT_EQ(saved, savedText(values)) << "what gauge " << g.name << " saved";
    }
};

// The value that lets the system place the window.
constexpr int SYSTEM_PLACED = -65535;

TEST_F(GaugePosition, OpenedWhereStoredAndTheLastMoveSaved) {
    Gauge& g = startWith("moved", settingsWith(0, 400, 200, 0x66C0));
    ASSERT_NE(g.window, nullptr);
    EXPECT_EQ(corner(g).x, 400);
    EXPECT_EQ(corner(g).y, 200);
    ASSERT_TRUE(moveWindowTo(g.window, 520, 330));
    ASSERT_TRUE(moveWindowTo(g.window, 530, 340));
    EXPECT_EQ(corner(g).x, 530);
    EXPECT_EQ(corner(g).y, 340);
    closeAndCheck(g, settingsWith(0, 530, 340, 0x66C0));
}

TEST_F(GaugePosition, AnOffScreenPositionIsTakenAsItStands) {
    Gauge& g = startWith("offscreen", settingsWith(1, 3000, -2000, 0x9000));
    ASSERT_NE(g.window, nullptr);
    EXPECT_EQ(corner(g).x, 3000);
    EXPECT_EQ(corner(g).y, -2000);
    closeAndCheck(g, settingsWith(1, 3000, -2000, 0x9000));
}

TEST_F(GaugePosition, SystemPlacedNeverMovedSavesTheStoredValues) {
    Gauge& g = startWith("system-placed", settingsWith(1, SYSTEM_PLACED, 100, 0x9000));
    ASSERT_NE(g.window, nullptr);
    EXPECT_GT(corner(g).x, -1000) << "the system was to place the window";
    closeAndCheck(g, settingsWith(1, SYSTEM_PLACED, 100, 0x9000));
}

TEST_F(GaugePosition, SystemPlacedThenMovedSavesTheRealPlace) {
    Gauge& g = startWith("system-placed-moved", settingsWith(1, 40, SYSTEM_PLACED, 0x9000));
    ASSERT_NE(g.window, nullptr);
    ASSERT_TRUE(moveWindowTo(g.window, 250, 120));
    SCOPED_TRACE("closed through the system menu's command");
    closeAndCheck(g, settingsWith(1, 250, 120, 0x9000), true);
}

// A file an editor saved as "Unicode" (UTF-16LE behind its byte order mark) is read as the same
// text in single bytes, and saved as the usual lines.
TEST_F(GaugePosition, AFileSavedAsUtf16IsRead) {
    const std::string text = "[system]\r\nPosWindowX = 321\r\nPosWindowY = 45\r\n";
    std::string wide = "\xFF\xFE";
    for (char c : text) {
        wide += c;
        wide += '\0';
    }
    ASSERT_TRUE(writeWholeFile(gaugeFolder("utf16") + "\\" SETTINGS_FILE_NAME, wide));
    Gauge& g = startGauge("utf16");
    ASSERT_NE(g.window, nullptr);
    EXPECT_EQ(corner(g).x, 321);
    EXPECT_EQ(corner(g).y, 45);
    Settings values = defaultSettings();
    values.windowX = 321;
    values.windowY = 45;
    closeAndCheck(g, values);
}

} // namespace
