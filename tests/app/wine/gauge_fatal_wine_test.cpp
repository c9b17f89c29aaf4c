// Without Direct3D 9 the drawing surface cannot open: the fatal message, answered here, then an
// exit with code 0 that leaves the settings file as it was, and creates none where there was
// none.
#include "wine_driver.h"

namespace {

using GaugeFatal = GaugeWineTest;

// Wine takes a program's DLL overrides from the Linux environment of the process that started it,
// not from the one CreateProcess hands over: the registration disables d3d9.dll for this
// program, and so for the gauges it starts.
TEST_F(GaugeFatal, MessageThenExitZeroWithTheFileUntouched) {
    ASSERT_EQ(LoadLibraryA("d3d9.dll"), nullptr) << "this test needs d3d9.dll disabled";
    // A hand-edited file: a rewrite would change its case, its line ends and its comment.
    const std::string mine = "; mine\n[System]\nLIGHT=0\nPosWindowX = 300\nPosWindowY = 150\n";
    ASSERT_TRUE(writeWholeFile(gaugeFolder("fatal") + "\\" SETTINGS_FILE_NAME, mine));
    Gauge& g = launchGauge("fatal");
    {
        SCOPED_TRACE("the message box");
        MessageBoxFacts box;
        ASSERT_TRUE(answerMessageBox("Erreur", 20000, &box)) << "no message box titled Erreur";
        // In Windows-1252, as the system shows it.
        EXPECT_EQ(box.text, "Impossible d'ouvrir un \xE9"
                            "cran dans la fen\xEAtre!");
        EXPECT_EQ(box.buttons, 1);
        EXPECT_TRUE(box.owner == title || box.owner == "none") << box.owner;
        EXPECT_TRUE(box.pressedOk);
    }
    SCOPED_TRACE("after OK");
    EXPECT_EQ(waitExit(g, 10000), 0u);
    std::string after;
    ASSERT_TRUE(readWholeFile(g.settingsPath(), &after));
    EXPECT_EQ(after, mine);
    EXPECT_TRUE(waitNoWindow(title.c_str(), 2000)) << "the window is still there";
}

TEST_F(GaugeFatal, NoFileIsCreatedOnTheFailurePath) {
    Gauge& g = launchGauge("fatal-nofile");
    MessageBoxFacts box;
    ASSERT_TRUE(answerMessageBox("Erreur", 20000, &box)) << "no message box titled Erreur";
    EXPECT_EQ(waitExit(g, 10000), 0u);
    EXPECT_FALSE(fileExists(g.settingsPath()));
}

} // namespace
