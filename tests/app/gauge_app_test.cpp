// The program from start-up to exit, with the real settings, IPC and composition libraries over
// their doubles: the order of start-up, the fatal path, shutdown and what the settings file gets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <string>

#include "gauge_app.h"
#include "gauge_frame.h"
#include "gauge_platform_double.h"
#include "gauge_scale.h"
#include "link_workers.h"
#include "memory_settings_file.h"
#include "module_double_inproc.h"
#include "recording_sprite_layer.h"
#include "settings.h"

using namespace doubles;

namespace {

using Log = std::vector<std::string>;

// The version as the build wrote it for every script and test.
std::string buildVersion() {
    std::string text;
    // When the file cannot be opened, text stays empty. Binary mode leaves line endings as they
    // are, hence the trimming of carriage returns and line feeds below.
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

// What the window and system calls find done when they are made: the steps of start-up and
// shutdown that the other libraries show by then.
struct Seen {
    bool settingsLoaded; // the file's values are in the root
    bool layerReady;     // the drawing layer was initialised
    bool surfaceOpen;
    bool spritesLoaded;
    bool saved;
};

bool operator==(const Seen& a, const Seen& b) {
    return a.settingsLoaded == b.settingsLoaded && a.layerReady == b.layerReady &&
           a.surfaceOpen == b.surfaceOpen && a.spritesLoaded == b.spritesLoaded &&
           a.saved == b.saved;
}

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "settings loaded " << s.settingsLoaded << ", layer ready " << s.layerReady
               << ", surface open " << s.surfaceOpen << ", sprites loaded " << s.spritesLoaded
               << ", saved " << s.saved;
}

bool recorded(const char* prefix) {
    for (const std::string& call : recordedCalls()) {
        if (call.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// Where in the recording a call first (or last) begins with `prefix`; the size when none does.
size_t recordedAt(const char* prefix, bool last = false) {
    const std::vector<std::string>& calls = recordedCalls();
    size_t at = calls.size();
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].rfind(prefix, 0) == 0) {
            at = i;
            if (!last) {
                break;
            }
        }
    }
    return at;
}

class GaugeAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAll();
    }

    // "Tarnwick.ini" as a pilot may leave it: the values of `settings`, and a comment line that a
    // save does not write back, so a save shows.
    static void putPilotsFile(const Settings& settings) {
        putSettingsFile(settings);
        memoryFiles.files[SETTINGS_FILE_NAME] += "; as the pilot left it\r\n";
    }

    static bool savedAs(const Settings& settings) {
        return settingsFileText() == settingsTextFor(settings);
    }

    // Appends to whatever is queued. The double keeps answering none once its queue is empty, so
    // the closeRequest at the end is what lets runGauge return. closeAfter(2) gives three polls:
    // none, none, closeRequest.
    static void closeAfter(int passes) {
        for (int i = 0; i < passes; ++i) {
            platform.events.push_back({GaugeEvent::none, 0, 0});
        }
        platform.events.push_back({GaugeEvent::closeRequest, 0, 0});
    }

    // The connection worker's first pass, as its thread makes it at once, with the link's lock.
    static void openLinkAsTheWorkerStarts() {
        platform.onCall = [](const std::string& entry) {
            if (entry == "start connection") {
                connectionPass();
            }
        };
    }

    static bool connectionClosed() {
        return state.ipc.view == nullptr && inprocHeldResources() == 0;
    }
};

TEST_F(GaugeAppTest, StartsInItsFixedOrderAndShutsDownOnTheCloseRequest) {
    const Settings file = {1, 321, 45, 0x9000, 0};
    putPilotsFile(file);
    std::map<std::string, Seen> seen;
    bool linkOpenAtDestroy = false;
    platform.onCall = [&](const std::string& entry) {
        if (entry == "start connection") {
            connectionPass();
        }
        if (entry == "destroyWindow") {
            linkOpenAtDestroy = state.ipc.view != nullptr;
        }
        seen.emplace(entry, Seen{state.settings.windowX == 321, recorded("init"),
                                 recordedAt("open") < recordedCalls().size() && !recorded("close"),
                                 loadedGaugeSprites().faceImage != nullptr, savedAs(file)});
    };
    closeAfter(2);
    EXPECT_EQ(runGauge(&state), 0);
    EXPECT_EQ(logOf({"initPlatform", "lock create", "start connection", "createWindow",
                     "makeTopmost", "destroyWindow"}),
              (Log{"initPlatform", "lock create", "start connection", "createWindow", "makeTopmost",
                   "destroyWindow"}));
    const struct {
        const char* call;
        Seen seen;
    } steps[] = {
        {"lock create", {false, false, false, false, false}},
        {"start connection", {true, false, false, false, false}},
        {"createWindow", {true, true, false, false, false}},
        {"setRepaintCallback", {true, true, true, false, false}},
        {"makeTopmost", {true, true, true, false, false}},
        {"poll", {true, true, true, true, false}},
        {"destroyWindow", {true, true, false, false, true}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.call);
        ASSERT_EQ(seen.count(step.call), 1u);
        EXPECT_EQ(seen[step.call], step.seen);
    }
    // The sprites go before the surface they were made for; the link is closed last.
    EXPECT_LT(recordedAt("release image", true), recordedAt("close"));
    EXPECT_TRUE(linkOpenAtDestroy);
    EXPECT_TRUE(connectionClosed());
    EXPECT_EQ(recordingKnobs.openedWindow, &platform) << "the surface is the gauge window's";
    EXPECT_EQ(platform.title, "TAS Quillmore - " + buildVersion());
    EXPECT_EQ(platform.clientSize, 266);
    EXPECT_EQ(logOf({"poll"}).size(), 3u);
    ASSERT_FALSE(frames().empty());
    EXPECT_FALSE(frames().front().lamp) << "the link came up with the worker's first attempt";
    // The window's paint requests show the last frame again, through what the app handed down.
    ASSERT_NE(platform.repaint, nullptr);
    resetRecording();
    platform.repaint();
    EXPECT_EQ(recordedCalls(), std::vector<std::string>{"repaint"});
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
        const Settings file = {1, c.x, c.y, 0x9000, 0};
        putPilotsFile(file);
        closeAfter(0);
        runGauge(&state);
        EXPECT_EQ(platform.systemPlaced, c.systemPlaced) << c.x << "," << c.y;
        EXPECT_EQ(platform.x, c.x);
        EXPECT_EQ(platform.y, c.y);
        // Never moved: the loaded values go back unchanged, the mark included.
        EXPECT_TRUE(savedAs(file)) << settingsFileText();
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
        putSettingsFile({1, 1500, -40, 0x9000, 0});
        platform.monitorDpi = c.monitorDpi;
        platform.windowDpi = c.windowDpi;
        closeAfter(0);
        runGauge(&state);
        EXPECT_EQ(platform.dpiAtX, 1500);
        EXPECT_EQ(platform.dpiAtY, -40);
        EXPECT_FALSE(platform.dpiAtSystemPlaced);
        EXPECT_EQ(platform.madeClientSize, c.madeSize);
        EXPECT_EQ(platform.madeForDpi, c.madeDpi);
        EXPECT_EQ(logOf({"dpiAt", "createWindow", "windowDpi", "fitClientArea"}),
                  (Log{"dpiAt", "createWindow", "windowDpi", c.fit}));
        EXPECT_EQ(loadedGaugeSprites().scale, dpiScale(c.surfaceDpi));
        ASSERT_FALSE(frames().empty());
        EXPECT_EQ(frames().front().side, scaledLength(266, c.surfaceDpi));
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
        putSettingsFile({1, 0, 0, 0x9000, 400});
        platform.monitorDpi = c.monitorDpi;
        platform.windowDpi = c.windowDpi;
        closeAfter(0);
        runGauge(&state);
        EXPECT_EQ(platform.madeClientSize, 400);
        EXPECT_EQ(platform.madeForDpi, c.monitorDpi);
        EXPECT_EQ(logOf({"fitClientArea"}), (Log{c.fit}));
        EXPECT_EQ(loadedGaugeSprites().scale, (GaugeScale{400, 266}));
        ASSERT_FALSE(frames().empty());
        EXPECT_EQ(frames().front().side, 400);
    }
}

TEST_F(GaugeAppTest, SystemPlacedWindowAsksForTheSystemsDpi) {
    putSettingsFile({1, -65535, 10, 0x9000, 0});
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
    // There is no lower limit besides zero and below: 1 and 72 pass unchanged. 960 and 961 sit on
    // either side of the upper cap.
    const Case cases[] = {{-1, 96}, {0, 96},    {1, 1},     {72, 72},
                          {96, 96}, {144, 144}, {960, 960}, {961, 960}};
    for (const Case& c : cases) {
        EXPECT_EQ(usableDpi(c.reported), c.usable) << c.reported;
    }
}

TEST_F(GaugeAppTest, MovedThenClosedSavesTheLastPosition) {
    putSettingsFile({-1, -65535, -65535, 0x12345, 0});
    platform.events = {{GaugeEvent::moved, 120, 80},
                       {GaugeEvent::none, 0, 0},
                       {GaugeEvent::moved, -4, 700},
                       {GaugeEvent::closeRequest, 0, 0}};
    runGauge(&state);
    // The light option and the ring offset as they were loaded.
    EXPECT_TRUE(savedAs({-1, -4, 700, 0x12345, 0})) << settingsFileText();
}

// Start-up's calls that a failure path still makes, in order.
const Log FAILURE_STEPS = {"initPlatform", "lock create",      "start connection",
                           "createWindow", "showFatalMessage", "destroyWindow"};

TEST_F(GaugeAppTest, SurfaceThatCannotOpenShowsTheFatalMessageAndWritesNothing) {
    putPilotsFile({1, 5, 6, 0x9000, 0});
    const std::string before = settingsFileText();
    openLinkAsTheWorkerStarts();
    recordingKnobs.openFails = true;
    EXPECT_EQ(runGauge(&state), 0);
    EXPECT_EQ(logOf({"initPlatform", "lock create", "start", "createWindow", "showFatalMessage",
                     "destroyWindow"}),
              FAILURE_STEPS);
    EXPECT_EQ(settingsFileText(), before);
    EXPECT_TRUE(strayMemoryFiles().empty());
    EXPECT_EQ(memoryFiles.openFiles, 0) << "the file held since the load is let go";
    EXPECT_TRUE(frames().empty());
    EXPECT_TRUE(recorded("close")) << "what the failed open made is released";
    EXPECT_TRUE(connectionClosed());
    EXPECT_EQ(platform.fatalTitle, "Erreur");
    // Windows-1252 bytes: e acute E9, e circumflex EA.
    EXPECT_EQ(platform.fatalText, "Impossible d'ouvrir un \xE9"
                                  "cran dans la fen\xEAtre!");
    EXPECT_EQ(std::strlen(FATAL_MESSAGE_TEXT), 45u);
}

TEST_F(GaugeAppTest, WindowThatCannotBeMadeTakesTheSameFailurePath) {
    putPilotsFile({1, 5, 6, 0x9000, 0});
    const std::string before = settingsFileText();
    openLinkAsTheWorkerStarts();
    platform.windowCreates = false;
    EXPECT_EQ(runGauge(&state), 0);
    Log withoutWindow = FAILURE_STEPS;
    withoutWindow.pop_back(); // no window to destroy
    EXPECT_EQ(logOf({"initPlatform", "lock create", "start", "createWindow", "showFatalMessage",
                     "destroyWindow"}),
              withoutWindow);
    EXPECT_EQ(settingsFileText(), before);
    EXPECT_EQ(memoryFiles.openFiles, 0);
    EXPECT_FALSE(recorded("open"));
    EXPECT_TRUE(connectionClosed());
}

TEST_F(GaugeAppTest, ConnectionWorkerThatCannotStartLeavesTheGaugeRunningWithTheLamp) {
    const Settings file = {1, 5, 6, 0x9000, 0};
    putPilotsFile(file);
    platform.threadsStart = false;
    closeAfter(3);
    EXPECT_EQ(runGauge(&state), 0);
    ASSERT_FALSE(frames().empty());
    for (const Frame& frame : frames()) {
        EXPECT_TRUE(frame.lamp);
    }
    EXPECT_TRUE(savedAs(file));
}

TEST_F(GaugeAppTest, LinkUpAtCloseIsClosedOnlyAfterThePollingWorkerIsAskedToStop) {
    bool opened = false;
    platform.onPoll = [&opened](GaugeEvent) {
        if (!opened) {
            connectionPass(); // the link comes up while the gauge runs
            opened = state.link.connected.load();
        }
    };
    closeAfter(1);
    runGauge(&state);
    ASSERT_TRUE(opened);
    ASSERT_EQ(platform.threads.size(), 2u); // connection, then polling
    EXPECT_FALSE(pollingPass()) << "the polling worker was asked to stop";
    EXPECT_TRUE(connectionClosed());
    EXPECT_TRUE(lock.held) << "the lock is kept until the process ends";
    EXPECT_EQ(lock.ipcCallsWithoutLock, 0);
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
        putSettingsFile({1, 12, 34, 0x9000, 0});
        closeAfter(0);
        EXPECT_EQ(runGauge(&state), 0);
        ASSERT_NE(platform.saveAtSessionEnd, nullptr) << "handed down once the surface is open";
        memoryFiles.files.erase(SETTINGS_FILE_NAME); // so that only this save can make it
        const GaugeWindowEvent move = c.moved
                                          ? GaugeWindowEvent{GaugeEvent::moved, true, 640, 480, 0}
                                          : GaugeWindowEvent{GaugeEvent::none, false, 0, 0, 0};
        platform.saveAtSessionEnd(platform.sessionEndContext, move);
        EXPECT_TRUE(savedAs({1, c.savedX, c.savedY, 0x9000, 0})) << settingsFileText();
    }
}

} // namespace
