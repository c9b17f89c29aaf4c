// The program from start-up to exit against doubles: the order of start-up, the fatal path,
// shutdown and what the settings file gets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app_doubles.h"
#include "gauge_app.h"
#include "gauge_scale.h"
#include "link_workers.h"

using namespace doubles;

namespace {

using Log = std::vector<std::string>;

// The version as the build wrote it for every script and test.
std::string buildVersion() {
    std::string text;
    if (FILE* f = std::fopen(QUILL_VERSION_FILE, "rb")) {
        char buffer[32] = {};
        text.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
        std::fclose(f);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

const char* const LIFECYCLE[] = {"initPlatform",
                                 "lock create",
                                 "loadSettings",
                                 "start",
                                 "initDrawingLayer",
                                 "createWindow",
                                 "openDrawingSurface",
                                 "setRepaintCallback",
                                 "makeTopmost",
                                 "loadGaugeSprites",
                                 "showFatalMessage",
                                 "saveSettings",
                                 "releaseSettingsFile",
                                 "releaseGaugeSprites",
                                 "closeDrawingSurface",
                                 "destroyWindow",
                                 "ipcClose"};

class GaugeAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAll();
    }

    static Log lifecycle() {
        Log out;
        for (const std::string& entry : callLog()) {
            for (const char* name : LIFECYCLE) {
                if (entry.rfind(name, 0) == 0) {
                    out.push_back(entry);
                    break;
                }
            }
        }
        return out;
    }

    static void closeAfter(int passes) {
        for (int i = 0; i < passes; ++i) {
            platform.events.push_back({GaugeEvent::none, 0, 0});
        }
        platform.events.push_back({GaugeEvent::closeRequest, 0, 0});
    }
};

TEST_F(GaugeAppTest, StartsInItsFixedOrderAndShutsDownOnTheCloseRequest) {
    closeAfter(2);
    EXPECT_EQ(runGauge(&state), 0);
    EXPECT_EQ(lifecycle(),
              (Log{"initPlatform", "lock create", "loadSettings", "start connection",
                   "initDrawingLayer", "createWindow", "openDrawingSurface", "setRepaintCallback",
                   "makeTopmost", "loadGaugeSprites", "saveSettings", "releaseGaugeSprites",
                   "closeDrawingSurface", "destroyWindow", "ipcClose"}));
    EXPECT_EQ(platform.title, "TAS Quillmore - " + buildVersion());
    EXPECT_EQ(platform.clientSize, 266);
    EXPECT_EQ(logOf({"poll"}).size(), 3u);
    ASSERT_FALSE(render.frames.empty());
    EXPECT_TRUE(render.frames.front().lamp);
    // The window's paint requests show the last frame again, through what the app handed down.
    ASSERT_NE(platform.repaint, nullptr);
    platform.repaint();
    EXPECT_EQ(logOf({"repaintLastFrame"}).size(), 1u);
}

TEST_F(GaugeAppTest, WindowOpensAtTheStoredPositionUnlessEitherValueIsTheSystemMark) {
    struct Case {
        int32_t x;
        int32_t y;
        bool systemPlaced;
    };
    const Case cases[] = {
        {0, 0, false},      {-8, 40, false},        {5000, -3000, false},    {-65535, 40, true},
        {40, -65535, true}, {-65535, -65535, true}, {-65534, -65536, false},
    };
    for (const Case& c : cases) {
        resetAll();
        settingsFile.file = {1, c.x, c.y, 0x9000, 0};
        closeAfter(0);
        runGauge(&state);
        EXPECT_EQ(platform.systemPlaced, c.systemPlaced) << c.x << "," << c.y;
        EXPECT_EQ(platform.x, c.x);
        EXPECT_EQ(platform.y, c.y);
        // Never moved: the loaded values go back unchanged, the mark included.
        ASSERT_EQ(settingsFile.saved.size(), 1u);
        EXPECT_EQ(settingsFile.saved[0].windowX, c.x);
        EXPECT_EQ(settingsFile.saved[0].windowY, c.y);
    }
}

// The window is made at the DPI of the monitor at the stored corner; once it exists the system's
// own answer decides, and the client area (fitted whatever frame was drawn) and the surface
// follow it.
TEST_F(GaugeAppTest, WindowAndSurfaceTakeTheDpiOfTheMonitorThenTheWindowsOwn) {
    struct Case {
        const char* name;
        int32_t monitorDpi;
        int32_t windowDpi; // 0: the one it was made for
        int32_t madeSize, madeDpi;
        const char* fit;
        int32_t surfaceDpi;
    };
    const Case cases[] = {
        {"100 %", 96, 0, 266, 96, "fitClientArea 266 96", 96},
        {"125 %", 120, 0, 333, 120, "fitClientArea 333 120", 120},
        {"150 %", 144, 0, 399, 144, "fitClientArea 399 144", 144},
        {"300 %", 288, 0, 798, 288, "fitClientArea 798 288", 288},
        {"corner on a 100 % monitor, window on a 150 % one", 96, 144, 266, 96,
         "fitClientArea 399 144", 144},
        {"corner on a 200 % monitor, window on a 100 % one", 192, 96, 532, 192,
         "fitClientArea 266 96", 96},
        {"no answer from the system", 0, 0, 266, 96, "fitClientArea 266 96", 96},
        {"beyond 1000 %", 1200, 0, 2660, 960, "fitClientArea 2660 960", 960},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        settingsFile.file = {1, 1500, -40, 0x9000, 0};
        platform.monitorDpi = c.monitorDpi;
        platform.windowDpi = c.windowDpi;
        closeAfter(0);
        runGauge(&state);
        EXPECT_EQ(platform.dpiAtX, 1500);
        EXPECT_EQ(platform.dpiAtY, -40);
        EXPECT_FALSE(platform.dpiAtSystemPlaced);
        EXPECT_EQ(platform.madeClientSize, c.madeSize);
        EXPECT_EQ(platform.madeForDpi, c.madeDpi);
        EXPECT_EQ(
            logOf({"dpiAt", "createWindow", "windowDpi", "fitClientArea", "openDrawingSurface"}),
            (Log{"dpiAt", "createWindow", "windowDpi", c.fit, "openDrawingSurface"}));
        EXPECT_EQ(render.dpi, c.surfaceDpi);
        ASSERT_FALSE(render.frames.empty());
        EXPECT_EQ(render.frames.front().dpi, c.surfaceDpi);
    }
}

// "Size" in the file: the client area is that side at whatever DPI the window is made for or
// ends up at, and the picture is drawn at side / 266.
TEST_F(GaugeAppTest, AChosenSizeHoldsAtEveryDpi) {
    struct Case {
        const char* name;
        int32_t monitorDpi, windowDpi;
        const char* fit;
    };
    const Case cases[] = {
        {"100 %", 96, 0, "fitClientArea 400 96"},
        {"150 %", 144, 0, "fitClientArea 400 144"},
        {"corner on a 100 % monitor, window on a 200 % one", 96, 192, "fitClientArea 400 192"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        settingsFile.file = {1, 0, 0, 0x9000, 400};
        platform.monitorDpi = c.monitorDpi;
        platform.windowDpi = c.windowDpi;
        closeAfter(0);
        runGauge(&state);
        EXPECT_EQ(platform.madeClientSize, 400);
        EXPECT_EQ(platform.madeForDpi, c.monitorDpi);
        EXPECT_EQ(logOf({"fitClientArea"}), (Log{c.fit}));
        EXPECT_EQ(render.scale.num, 400);
        EXPECT_EQ(render.scale.den, 266);
    }
}

TEST_F(GaugeAppTest, SystemPlacedWindowAsksForTheSystemsDpi) {
    settingsFile.file = {1, -65535, 10, 0x9000, 0};
    closeAfter(0);
    runGauge(&state);
    EXPECT_TRUE(platform.dpiAtSystemPlaced);
}

// The window asks the rule it is handed for the size at a DPI it moves to, before the main loop
// hears of the change: the sides the loop fits to, the cap beyond 1000 % included.
TEST_F(GaugeAppTest, TheWindowIsHandedTheGaugesSizeRule) {
    closeAfter(0);
    runGauge(&state);
    EXPECT_EQ(platform.sizeRule.clientSizeAt, &gaugeClientSize);
    EXPECT_EQ(platform.sizeRule.chosenSide, 0);
    const int32_t cases[][2] = {{96, 266}, {120, 333},  {144, 399},
                                {0, 266},  {960, 2660}, {1200, 2660}};
    for (const auto& c : cases) {
        EXPECT_EQ(gaugeClientSize(c[0], 0), c[1]) << c[0];
    }
}

TEST(UsableDpi, NoneIs96AndTheLargestIs960) {
    struct Case {
        int32_t reported, usable;
    };
    const Case cases[] = {{-1, 96}, {0, 96},    {1, 1},     {72, 72},
                          {96, 96}, {144, 144}, {960, 960}, {961, 960}};
    for (const Case& c : cases) {
        EXPECT_EQ(usableDpi(c.reported), c.usable) << c.reported;
    }
}

TEST_F(GaugeAppTest, MovedThenClosedSavesTheLastPosition) {
    settingsFile.file = {-1, -65535, -65535, 0x12345, 0};
    platform.events = {{GaugeEvent::moved, 120, 80},
                       {GaugeEvent::none, 0, 0},
                       {GaugeEvent::moved, -4, 700},
                       {GaugeEvent::closeRequest, 0, 0}};
    runGauge(&state);
    ASSERT_EQ(settingsFile.saved.size(), 1u);
    const Settings& saved = settingsFile.saved[0];
    EXPECT_EQ(saved.windowX, -4);
    EXPECT_EQ(saved.windowY, 700);
    EXPECT_EQ(saved.light, -1);
    EXPECT_EQ(saved.ringOffset, 0x12345);
}

TEST_F(GaugeAppTest, SurfaceThatCannotOpenShowsTheFatalMessageAndWritesNothing) {
    render.surfaceOpens = false;
    EXPECT_EQ(runGauge(&state), 0);
    EXPECT_EQ(lifecycle(),
              (Log{"initPlatform", "lock create", "loadSettings", "start connection",
                   "initDrawingLayer", "createWindow", "openDrawingSurface", "showFatalMessage",
                   "releaseSettingsFile", "closeDrawingSurface", "destroyWindow", "ipcClose"}));
    EXPECT_TRUE(settingsFile.saved.empty());
    EXPECT_TRUE(render.frames.empty());
    EXPECT_EQ(platform.fatalTitle, "Erreur");
    // Windows-1252 bytes: e acute E9, e circumflex EA.
    EXPECT_EQ(platform.fatalText, "Impossible d'ouvrir un \xE9"
                                  "cran dans la fen\xEAtre!");
    EXPECT_EQ(std::strlen(FATAL_MESSAGE_TEXT), 45u);
}

TEST_F(GaugeAppTest, WindowThatCannotBeMadeTakesTheSameFailurePath) {
    platform.windowCreates = false;
    EXPECT_EQ(runGauge(&state), 0);
    EXPECT_EQ(lifecycle(), (Log{"initPlatform", "lock create", "loadSettings", "start connection",
                                "initDrawingLayer", "createWindow", "showFatalMessage",
                                "releaseSettingsFile", "closeDrawingSurface", "ipcClose"}));
    EXPECT_TRUE(settingsFile.saved.empty());
}

TEST_F(GaugeAppTest, ConnectionWorkerThatCannotStartLeavesTheGaugeRunningWithTheLamp) {
    platform.threadsStart = false;
    closeAfter(3);
    EXPECT_EQ(runGauge(&state), 0);
    for (const Frame& frame : render.frames) {
        EXPECT_TRUE(frame.lamp);
    }
    EXPECT_EQ(settingsFile.saved.size(), 1u);
}

TEST_F(GaugeAppTest, LinkUpAtCloseIsClosedOnlyAfterThePollingWorkerIsAskedToStop) {
    platform.onPoll = [](GaugeEvent) { state.link.connected.store(true); };
    ipc.open = true;
    closeAfter(1);
    runGauge(&state);
    ASSERT_EQ(platform.threads.size(), 2u); // connection, then polling
    EXPECT_FALSE(pollingPass()) << "the polling worker was asked to stop";
    EXPECT_FALSE(ipc.open);
    EXPECT_TRUE(lock.held) << "the lock is kept until the process ends";
    EXPECT_EQ(ipc.callsWithoutLock, 0);
}

} // namespace

namespace {

struct SessionEndCase {
    const char* name;
    bool moved;
    int32_t savedX, savedY;
};

// What the window hands the end of the session saves as a close would: the place of a move not
// yet taken, else the place last recorded.
TEST_F(GaugeAppTest, TheEndOfTheSessionSavesAsACloseWould) {
    const SessionEndCase cases[] = {
        {"a move waiting", true, 640, 480},
        {"no move since the last one taken", false, 12, 34},
    };
    for (const SessionEndCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        settingsFile.file.windowX = 12;
        settingsFile.file.windowY = 34;
        closeAfter(0);
        EXPECT_EQ(runGauge(&state), 0);
        ASSERT_NE(platform.saveAtSessionEnd, nullptr) << "handed down once the surface is open";
        settingsFile.saved.clear();
        const GaugeWindowEvent move = c.moved
                                          ? GaugeWindowEvent{GaugeEvent::moved, true, 640, 480, 0}
                                          : GaugeWindowEvent{GaugeEvent::none, false, 0, 0, 0};
        platform.saveAtSessionEnd(platform.sessionEndContext, move);
        ASSERT_EQ(settingsFile.saved.size(), 1u);
        EXPECT_EQ(settingsFile.saved[0].windowX, c.savedX);
        EXPECT_EQ(settingsFile.saved[0].windowY, c.savedY);
    }
}

} // namespace
