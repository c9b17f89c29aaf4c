// The main loop's passes against doubles of the window, the clock and the link workers' threads,
// with the real composition drawing over the recording sprite layer.
#include <gtest/gtest.h>

#include "calibration.h"
#include "gauge_app.h"
#include "gauge_frame.h"
#include "gauge_platform_double.h"
#include "gauge_scale.h"
#include "link_workers.h"
#include "main_loop.h"

using namespace doubles;

namespace {

using Log = std::vector<std::string>;

class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
    }

    static void reset() {
        resetAll();
        openGaugeSurface(dpiScale(GAUGE_BASE_DPI));
    }

    // What one pass did, as frames, pauses, polls and worker starts.
    Log pass(bool* goesOn = nullptr) {
        callLog().clear();
        bool more = runMainLoopPass(&state);
        if (goesOn != nullptr) {
            *goesOn = more;
        }
        return logOf({"frame", "sleep", "poll", "start"});
    }

    // Whether the polling worker that the loop started has been asked to stop.
    static bool pollingWorkerAskedToStop() {
        return !pollingPass();
    }
};

// The frame comes after the event and the change step; the link-down pause before the poll.
const Log LINK_DOWN_PASS = {"sleep 10", "poll", "frame lamp", "sleep 10"};
const Log LINK_UP_PASS = {"poll", "frame", "sleep 10"};
const Log STARTING_PASS = {"start polling", "poll", "frame", "sleep 10"};

TEST_F(MainLoopTest, WithoutSimulatorEveryFrameShowsTheLampAndNoPollingWorkerStarts) {
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pass(), LINK_DOWN_PASS) << "pass " << i;
    }
    ASSERT_EQ(frames().size(), 5u);
    for (const Frame& frame : frames()) {
        EXPECT_TRUE(frame.lamp);
        EXPECT_NEAR(frame.needle, 0.0f, NEEDLE_READ_TOLERANCE);
        EXPECT_EQ(frame.ring, 0);
    }
    EXPECT_TRUE(platform.threads.empty());
}

TEST_F(MainLoopTest, LinkUpStartsOnePollingWorkerAndDropsTheLamp) {
    state.link.connected.store(true);
    EXPECT_EQ(pass(), STARTING_PASS);
    EXPECT_EQ(pass(), LINK_UP_PASS);
    EXPECT_EQ(platform.threads.size(), 1u);
}

TEST_F(MainLoopTest, PollingWorkerThatCannotStartIsTriedAgainNextPass) {
    state.link.connected.store(true);
    platform.threadsStart = false;
    EXPECT_EQ(pass(), STARTING_PASS);
    platform.threadsStart = true;
    EXPECT_EQ(pass(), STARTING_PASS);
    EXPECT_EQ(pass(), LINK_UP_PASS);
}

// Whatever the pass finds, it presents one frame, never a second one.
TEST_F(MainLoopTest, EveryPassPresentsExactlyOneFrameWhateverTheLinkState) {
    struct Case {
        const char* name;
        bool connected;
        bool threadsStart;
        uint32_t nowMs; // the readings were last delivered at 0
        bool readingChanges;
        GaugeEvent event;
    };
    const Case cases[] = {
        {"link down", false, true, 0, false, GaugeEvent::none},
        {"link down, a reading changes", false, true, 0, true, GaugeEvent::none},
        {"link up, the worker starts", true, true, 0, true, GaugeEvent::none},
        {"link up, the worker cannot start", true, false, 0, true, GaugeEvent::none},
        {"link up, stale", true, true, 5000, true, GaugeEvent::none},
        {"link up, moved", true, true, 0, true, GaugeEvent::moved},
        {"link up, DPI changed", true, true, 0, true, GaugeEvent::dpiChanged},
        {"link down, close request", false, true, 0, true, GaugeEvent::closeRequest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        platform.sizeRule = {gaugeClientSize, state.settings.size};
        state.link.connected.store(c.connected);
        platform.threadsStart = c.threadsStart;
        platform.nowMs = c.nowMs;
        for (int i = 0; i < 3; ++i) {
            if (c.readingChanges) {
                setReadings((70 + i) * 128, static_cast<int8_t>(i));
            }
            platform.events.push_back({c.event, 40, 50, 144, 399});
            pass();
            EXPECT_EQ(logOf({"frame"}).size(), 1u) << "pass " << i;
            EXPECT_EQ(frames().size(), static_cast<size_t>(i + 1));
        }
    }
}

// The pass's one frame carries the reading its change step took, wherever in the pass the
// reading arrived before it: no frame with older angles goes out first.
TEST_F(MainLoopTest, AChangeShowsInTheVeryNextFramePresented) {
    enum class Arrives {
        beforeThePass,
        duringTheEventPoll,
    };
    struct Case {
        const char* name;
        bool connected;
        uint32_t nowMs;
        Arrives arrives;
        GaugeEvent event;
    };
    const Case cases[] = {
        {"link up, between passes", true, 0, Arrives::beforeThePass, GaugeEvent::none},
        {"link up, during the poll", true, 0, Arrives::duringTheEventPoll, GaugeEvent::none},
        {"link up, with a move", true, 0, Arrives::duringTheEventPoll, GaugeEvent::moved},
        {"link up, with a DPI change", true, 0, Arrives::beforeThePass, GaugeEvent::dpiChanged},
        {"stale", true, 5000, Arrives::beforeThePass, GaugeEvent::none},
        {"link down, between passes", false, 0, Arrives::beforeThePass, GaugeEvent::none},
        {"link down, during the poll", false, 0, Arrives::duringTheEventPoll, GaugeEvent::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        platform.sizeRule = {gaugeClientSize, state.settings.size};
        state.link.connected.store(c.connected);
        platform.nowMs = c.nowMs;
        pass(); // the worker runs and the readings stand at 0
        const int32_t knots[] = {120, 45, 250, 45};
        for (int32_t kt : knots) {
            const int8_t ringByte = static_cast<int8_t>(kt / 10);
            if (c.arrives == Arrives::beforeThePass) {
                setReadings(kt * 128, ringByte);
            } else {
                platform.onPoll = [&](GaugeEvent) { setReadings(kt * 128, ringByte); };
            }
            platform.events.push_back({c.event, 40, 50, 144, 399});
            const size_t before = frames().size();
            pass();
            platform.onPoll = nullptr;
            ASSERT_EQ(frames().size(), before + 1) << kt << " kt";
            EXPECT_NEAR(frames().back().needle, airspeedToNeedleAngle(static_cast<float>(kt)),
                        NEEDLE_READ_TOLERANCE)
                << kt << " kt";
            EXPECT_EQ(frames().back().ring, -ringByte) << kt << " kt";
        }
    }
}

TEST_F(MainLoopTest, LinkLostShowsTheLampKeepsTheNeedleAndStopsThePollingWorker) {
    state.link.connected.store(true);
    setReadings(120 * 128, 12);
    EXPECT_EQ(pass(), STARTING_PASS);
    float needle = frames().back().needle;
    EXPECT_EQ(needle, airspeedToNeedleAngle(120.0f));
    EXPECT_EQ(frames().back().ring, -12);

    state.link.connected.store(false);
    EXPECT_EQ(pass(), LINK_DOWN_PASS);
    EXPECT_TRUE(pollingWorkerAskedToStop());
    EXPECT_EQ(pass(), LINK_DOWN_PASS);
    const Frame last = frames().back();
    EXPECT_TRUE(last.lamp);
    EXPECT_NEAR(last.needle, needle, NEEDLE_READ_TOLERANCE);
    EXPECT_EQ(last.ring, -12);
}

TEST_F(MainLoopTest, ReadingThatStaysTheSameKeepsTheAnglesAndEveryPassStillPresents) {
    state.link.connected.store(true);
    setReadings(80 * 128, -5);
    pass();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pass(), LINK_UP_PASS);
    }
    ASSERT_EQ(frames().size(), 4u);
    for (const Frame& frame : frames()) {
        EXPECT_NEAR(frame.needle, airspeedToNeedleAngle(80.0f), NEEDLE_READ_TOLERANCE);
        EXPECT_EQ(frame.ring, 5);
    }
}

TEST_F(MainLoopTest, EitherReadingAloneTurnsTheAnglesOfThePassFrame) {
    // The link is down: the last exchange's values arrive after the loop has seen the loss, and
    // the frame that shows them keeps the lamp of the pass rather than blinking it off.
    struct Case {
        int32_t iasRaw;
        int8_t ringByte;
        float needle;
        int32_t ring;
    };
    const Case cases[] = {
        {64, 0, airspeedToNeedleAngle(0.5f), 0},      // half a knot
        {64, -128, airspeedToNeedleAngle(0.5f), 128}, // ring byte alone
        {-130 * 128, -128, 0.0f, 128},
        {300 * 128 + 1, 127, NEEDLE_STOP_DEGREES, -127},
    };
    for (const Case& c : cases) {
        setReadings(c.iasRaw, c.ringByte);
        EXPECT_EQ(pass(), LINK_DOWN_PASS) << c.iasRaw << " " << static_cast<int>(c.ringByte);
        EXPECT_NEAR(frames().back().needle, c.needle, NEEDLE_READ_TOLERANCE);
        EXPECT_EQ(frames().back().ring, c.ring);
        EXPECT_EQ(state.loop.lastIasRaw, c.iasRaw);
        EXPECT_EQ(state.loop.lastRingByte, c.ringByte);
    }
}

// The frame takes the glow from the lights byte and the light option as they stand; what the
// glow rule gives for each pair is the picture's test.
TEST_F(MainLoopTest, EveryFrameTakesTheGlowFromTheLightsByteAndTheLightOption) {
    struct Case {
        const char* name;
        bool connected;
        uint8_t lightsByte;
        int8_t lightOption;
        bool glow;
    };
    const Case cases[] = {
        {"link down, lights on, option on", false, 1, 1, true},
        {"link up, lights on, option on", true, 0x80, -1, true},
        {"lights off", true, 0, 1, false},
        {"option off", false, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        state.link.connected.store(c.connected);
        setLightsByte(c.lightsByte);
        state.settings.light = c.lightOption;
        setReadings(100 * 128, 3);
        pass();
        setLightsByte(0); // without a reading changing
        pass();
        ASSERT_EQ(frames().size(), 2u);
        EXPECT_EQ(frames()[0].glow, c.glow);
        EXPECT_FALSE(frames()[1].glow);
    }
}

TEST_F(MainLoopTest, CloseWhileLinkIsDownFinishesThePass) {
    platform.events.push_back({GaugeEvent::closeRequest, 0, 0});
    setReadings(50 * 128, 1);
    bool goesOn = true;
    EXPECT_EQ(pass(&goesOn), LINK_DOWN_PASS);
    EXPECT_FALSE(goesOn);
    EXPECT_NEAR(frames().back().needle, airspeedToNeedleAngle(50.0f), NEEDLE_READ_TOLERANCE);
}

// The lamp follows the age of the last delivered exchange as well as the link flag; a stale
// pass keeps its polling worker and its one pause.
TEST_F(MainLoopTest, LampShowsOnceNoExchangeHasDeliveredForLongerThanTheLimit) {
    struct Case {
        const char* name;
        bool connected;
        uint32_t lastDeliveredMs;
        uint32_t nowMs;
        Log passLog;
    };
    const Log staleUpPass = {"poll", "frame lamp", "sleep 10"};
    const Case cases[] = {
        {"just delivered", true, 50000, 50000, LINK_UP_PASS},
        {"just under the limit", true, 50000, 50000 + STALE_LIMIT_MS - 1, LINK_UP_PASS},
        {"at the limit", true, 50000, 50000 + STALE_LIMIT_MS, LINK_UP_PASS},
        {"just over the limit", true, 50000, 50000 + STALE_LIMIT_MS + 1, staleUpPass},
        {"a minute without an answer", true, 50000, 110000, staleUpPass},
        {"the clock wrapped round since", true, 0xFFFFFF00u, 0x100u, LINK_UP_PASS},
        {"stale across the clock's wrap", true, 0xFFFFFF00u, 0x100u + STALE_LIMIT_MS, staleUpPass},
        {"link down, just delivered", false, 50000, 50000, LINK_DOWN_PASS},
        {"link down, stale", false, 50000, 60000, LINK_DOWN_PASS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        state.link.connected.store(c.connected);
        if (c.connected) {
            pass(); // the polling worker runs
        }
        setReadings(90 * 128, 4);
        state.link.lastDeliveredMs.store(c.lastDeliveredMs);
        platform.nowMs = c.nowMs;
        // The readings changed in this pass: its one frame shows them with the pass's lamp.
        EXPECT_EQ(pass(), c.passLog);
        bool lamp = c.passLog != LINK_UP_PASS;
        EXPECT_EQ(lampShown(c.connected, c.nowMs, c.lastDeliveredMs), lamp);
        EXPECT_NEAR(frames().back().needle, airspeedToNeedleAngle(90.0f), NEEDLE_READ_TOLERANCE);
        if (c.connected) {
            EXPECT_FALSE(pollingWorkerAskedToStop());
            EXPECT_EQ(platform.threads.size(), 1u);
        }
    }
}

TEST_F(MainLoopTest, LampGoesOutWithTheFirstExchangeThatDelivers) {
    state.link.connected.store(true);
    setReadings(60 * 128, 0);
    pass();
    platform.nowMs = 5000; // the module has not answered since the clock stood at 0
    const Log staleUpPass = {"poll", "frame lamp", "sleep 10"};
    EXPECT_EQ(pass(), staleUpPass);
    EXPECT_EQ(pass(), staleUpPass);
    EXPECT_NEAR(frames().back().needle, airspeedToNeedleAngle(60.0f), NEEDLE_READ_TOLERANCE);

    // Between two passes: the next pass has no lamp and the new needle.
    setReadings(150 * 128, 0);
    state.link.lastDeliveredMs.store(platform.nowMs);
    EXPECT_EQ(pass(), LINK_UP_PASS);
    EXPECT_FALSE(frames().back().lamp);
    EXPECT_NEAR(frames().back().needle, airspeedToNeedleAngle(150.0f), NEEDLE_READ_TOLERANCE);

    // Within a pass, after its decision: the pass's frame shows the new needle with the pass's
    // lamp, the next pass has none.
    platform.nowMs += 3000;
    EXPECT_EQ(pass(), staleUpPass);
    platform.onPoll = [](GaugeEvent) {
        setReadings(60 * 128, 0);
        state.link.lastDeliveredMs.store(platform.nowMs);
    };
    EXPECT_EQ(pass(), staleUpPass);
    EXPECT_NEAR(frames().back().needle, airspeedToNeedleAngle(60.0f), NEEDLE_READ_TOLERANCE);
    platform.onPoll = nullptr;
    EXPECT_EQ(pass(), LINK_UP_PASS);
}

// A link that comes up again after a while shows the lamp until its first exchange delivers.
TEST_F(MainLoopTest, RelinkedShowsTheLampUntilItsFirstExchangeDelivers) {
    platform.nowMs = 20000;
    state.link.lastDeliveredMs.store(8000); // the old connection's last answer
    pass();
    state.link.connected.store(true);
    EXPECT_EQ(pass(), (Log{"start polling", "poll", "frame lamp", "sleep 10"}));
    state.link.lastDeliveredMs.store(platform.nowMs);
    EXPECT_EQ(pass(), LINK_UP_PASS);
}

// Every 300 ms an exchange delivers a new airspeed, for ten seconds of the loop's clock.
TEST_F(MainLoopTest, SlowButSteadyModuleNeverShowsTheLamp) {
    state.link.connected.store(true);
    uint32_t nextAnswerMs = 0;
    int32_t knots = 60;
    while (platform.nowMs < 10000) {
        if (platform.nowMs >= nextAnswerMs) {
            knots = knots == 60 ? 150 : 60;
            setReadings(knots * 128, 0);
            state.link.lastDeliveredMs.store(platform.nowMs);
            nextAnswerMs += 300;
        }
        pass();
        const std::vector<Frame> shown = frames();
        ASSERT_EQ(shown.size(), 1u) << "at " << platform.nowMs << " ms";
        EXPECT_FALSE(shown[0].lamp) << "at " << platform.nowMs << " ms";
        EXPECT_NEAR(shown[0].needle, airspeedToNeedleAngle(static_cast<float>(knots)),
                    NEEDLE_READ_TOLERANCE);
        clearFrames(); // a thousand passes: each frame is read once
    }
}

// The frame's needle stands between the stops whatever the module serves; from 0 to 260 kt it
// is the calibration's angle itself.
TEST_F(MainLoopTest, FramesNeedleRestsAtTheStopsOffTheDial) {
    const int32_t stopRaw = 34185; // 267.0703 kt, the first raw value past the stop
    struct Case {
        const char* name;
        int32_t iasRaw;
        float needle;
    };
    const Case cases[] = {
        {"smallest raw value", INT32_MIN, 0.0f},
        {"-100 kt", -100 * 128, 0.0f},
        {"one raw unit below zero", -1, 0.0f},
        {"0 kt", 0, 0.0f},
        {"one raw unit", 1, airspeedToNeedleAngle(1.0f / 128.0f)},
        {"259.9 kt", 33267, airspeedToNeedleAngle(33267.0f / 128.0f)},
        {"260 kt", 260 * 128, 331.0f},
        {"just short of the stop", stopRaw - 1, airspeedToNeedleAngle((stopRaw - 1) / 128.0f)},
        {"just past the stop", stopRaw, NEEDLE_STOP_DEGREES},
        {"300 kt", 300 * 128, NEEDLE_STOP_DEGREES},
        {"500 kt", 500 * 128, NEEDLE_STOP_DEGREES},
        {"largest raw value", INT32_MAX, NEEDLE_STOP_DEGREES},
    };
    state.link.connected.store(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.loop.lastIasRaw = c.iasRaw ^ 1; // so that the reading counts as a change
        setReadings(c.iasRaw, 0);
        pass();
        EXPECT_NEAR(frames().back().needle, c.needle, NEEDLE_READ_TOLERANCE);
    }
    EXPECT_LT(airspeedToNeedleAngle((stopRaw - 1) / 128.0f), NEEDLE_STOP_DEGREES);
    EXPECT_GT(airspeedToNeedleAngle(stopRaw / 128.0f), NEEDLE_STOP_DEGREES);
}

TEST_F(MainLoopTest, CloseWhileLinkIsUpEndsTheLoopAfterItsPause) {
    state.link.connected.store(true);
    platform.events.push_back({GaugeEvent::closeRequest, 0, 0});
    bool goesOn = true;
    EXPECT_EQ(pass(&goesOn), STARTING_PASS);
    EXPECT_FALSE(goesOn);
}

TEST_F(MainLoopTest, MovedTakesTheWindowRectAndOneEventPerPass) {
    state.settings.windowX = 7;
    state.settings.windowY = 9;
    platform.events.push_back({GaugeEvent::moved, 300, -20});
    platform.events.push_back({GaugeEvent::moved, 310, -25});
    platform.events.push_back({GaugeEvent::closeRequest, 0, 0});
    bool goesOn = false;
    pass(&goesOn);
    EXPECT_TRUE(goesOn);
    EXPECT_EQ(state.settings.windowX, 300);
    EXPECT_EQ(state.settings.windowY, -20);
    pass(&goesOn);
    EXPECT_TRUE(goesOn);
    EXPECT_EQ(state.settings.windowX, 310);
    EXPECT_EQ(state.settings.windowY, -25);
    pass(&goesOn);
    EXPECT_FALSE(goesOn);
    EXPECT_EQ(state.settings.windowX, 310);
}

// The window has already taken the system's rectangle; the pass makes its client area exact,
// gives the surface the new DPI, records the new position, and its frame is at the new scale.
TEST_F(MainLoopTest, DpiChangedFitsTheWindowRescalesTheSurfaceAndRecordsThePosition) {
    struct Case {
        const char* name;
        int32_t dpi;
        int32_t suggestedClient; // the client side of the system's rectangle
        const char* fit;
    };
    const Case cases[] = {
        {"to 150 %", 144, 399, "fitClientArea 399 144"},
        {"to 125 %, a rectangle a pixel short", 120, 332, "fitClientArea 333 120"},
        {"back to 100 %", 96, 266, "fitClientArea 266 96"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        openGaugeSurface(dpiScale(192));
        platform.sizeRule = {gaugeClientSize,
                             state.settings.size}; // as handed when the window was made
        state.link.connected.store(true);
        setReadings(100 * 128, 3);
        platform.events.push_back({GaugeEvent::dpiChanged, 1930, 20, c.dpi, c.suggestedClient});
        callLog().clear();
        EXPECT_TRUE(runMainLoopPass(&state));
        EXPECT_EQ(logOf({"frame", "poll", "fitClientArea"}), (Log{"poll", c.fit, "frame"}));
        EXPECT_EQ(platform.clientSize, scaledLength(266, c.dpi));
        EXPECT_EQ(state.settings.windowX, 1930);
        EXPECT_EQ(state.settings.windowY, 20);
        EXPECT_EQ(loadedGaugeSprites().scale, dpiScale(c.dpi));
        ASSERT_EQ(frames().size(), 1u);
        // The pass's own frame is at the new scale.
        EXPECT_EQ(frames()[0].side, scaledLength(266, c.dpi));
    }
}

// With a side chosen in the settings a new monitor's DPI changes only the frame round the client
// area: the side and the picture's scale stay.
TEST_F(MainLoopTest, AChosenSizeOutlivesADpiChange) {
    state.settings.size = 400;
    openGaugeSurface({400, 266});
    platform.sizeRule = {gaugeClientSize,
                         state.settings.size}; // as handed when the window was made
    platform.events.push_back({GaugeEvent::dpiChanged, 10, 20, 144, 399});
    callLog().clear();
    EXPECT_TRUE(runMainLoopPass(&state));
    EXPECT_EQ(logOf({"fitClientArea"}), (Log{"fitClientArea 400 144"}));
    EXPECT_EQ(platform.clientSize, 400);
    EXPECT_EQ(loadedGaugeSprites().scale, (GaugeScale{400, 266}));
    ASSERT_EQ(frames().size(), 1u);
    EXPECT_EQ(frames()[0].side, 400);
    state.settings.size = 0;
}

TEST_F(MainLoopTest, LoopRunsUntilTheCloseRequest) {
    for (int i = 0; i < 4; ++i) {
        platform.events.push_back({GaugeEvent::none, 0, 0});
    }
    platform.events.push_back({GaugeEvent::closeRequest, 0, 0});
    runMainLoop(&state);
    EXPECT_EQ(logOf({"poll"}).size(), 5u);
    EXPECT_EQ(frames().size(), 5u);
}

} // namespace
