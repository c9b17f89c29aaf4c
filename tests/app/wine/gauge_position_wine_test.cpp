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

// Folders named in scripts the ANSI code page (1252 here) lacks, and one it has: the position
// moved to is saved there and read back by the next start.
TEST_F(GaugePosition, FoldersOfAnyNameKeepThePosition) {
    int n = 0;
    for (const wchar_t* folder : {L"日本語", L"✈ plane", L"Привет", L"Flüge"}) {
        ++n;
        const std::string name = "script-" + std::to_string(n);
        SCOPED_TRACE("folder " + name);
        const std::wstring dir = widePath(runs) + L"\\" + folder;
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
        const std::wstring file = dir + L"\\" SETTINGS_FILE_NAME;
        ASSERT_TRUE(writeWholeFileW(file, savedText(settingsWith(0, 410, 220, 0x66C0))));
        Gauge& g = startGaugeW(name, dir);
        ASSERT_NE(g.window, nullptr);
        EXPECT_EQ(corner(g).x, 410);
        EXPECT_EQ(corner(g).y, 220);
        const int x = 440 + n;
        ASSERT_TRUE(moveWindowTo(g.window, x, 260));
        ASSERT_TRUE(closeGauge(g));
        std::string saved;
        ASSERT_TRUE(readWholeFileW(file, &saved));
        EXPECT_EQ(saved, savedText(settingsWith(0, x, 260, 0x66C0)));
        EXPECT_EQ(folderEntries(dir), std::vector<std::wstring>{L"" SETTINGS_FILE_NAME})
            << "something left behind beside the settings file";
        Gauge& again = startGaugeW(name + "-again", dir);
        ASSERT_NE(again.window, nullptr);
        EXPECT_EQ(corner(again).x, x) << "the next start";
        EXPECT_EQ(corner(again).y, 260) << "the next start";
        ASSERT_TRUE(closeGauge(again));
        ASSERT_TRUE(readWholeFileW(file, &saved));
        EXPECT_EQ(saved, savedText(settingsWith(0, x, 260, 0x66C0)));
    }
}

// As a shortcut starts it: the program in one such folder, its working directory ("Start in")
// another.
TEST_F(GaugePosition, StartedInAnotherFolderThanItsOwn) {
    const std::wstring root = widePath(runs);
    const std::wstring exeFolder = root + L"\\Программы ✈\\日本語";
    ASSERT_TRUE(CreateDirectoryW((root + L"\\Программы ✈").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(exeFolder.c_str(), nullptr));
    const std::wstring exe = exeFolder + L"\\TAS Quillmore.exe";
    ASSERT_TRUE(CopyFileW(widePath(windowsPath(environmentText("QUILL_GAUGE_EXE"))).c_str(),
                          exe.c_str(), FALSE));
    const std::wstring dir = root + L"\\Flüge 日本語 Привет";
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    const std::wstring file = dir + L"\\" SETTINGS_FILE_NAME;
    ASSERT_TRUE(writeWholeFileW(file, savedText(settingsWith(1, 300, 140, 0x9000))));
    Gauge& g = startGaugeW("shortcut", dir, exe);
    ASSERT_NE(g.window, nullptr);
    EXPECT_EQ(corner(g).x, 300);
    EXPECT_EQ(corner(g).y, 140);
    ASSERT_TRUE(moveWindowTo(g.window, 350, 170));
    ASSERT_TRUE(closeGauge(g));
    std::string saved;
    ASSERT_TRUE(readWholeFileW(file, &saved));
    EXPECT_EQ(saved, savedText(settingsWith(1, 350, 170, 0x9000)));
    EXPECT_EQ(GetFileAttributesW((exeFolder + L"\\" SETTINGS_FILE_NAME).c_str()),
              INVALID_FILE_ATTRIBUTES)
        << "a settings file beside the program rather than in its working directory";
}

} // namespace
