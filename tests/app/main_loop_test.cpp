// The main loop's passes against doubles of the window, the clock, the composition and the
// link workers' threads.
#include <gtest/gtest.h>

#include "app_doubles.h"
#include "calibration.h"
#include "gauge_scale.h"
#include "link_workers.h"
#include "main_loop.h"

using namespace doubles;

namespace {

using Log = std::vector<std::string>;

class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAll();
    }

    // What one pass did, as frames, pauses, polls and worker starts.
    Log pass(bool* goesOn = nullptr) {
        callLog().clear();
        bool more = runMainLoopPass();
        if (goesOn != nullptr) {
            *goesOn = more;
        }
        return logOf({"frame", "sleep", "poll", "start"});
    }

    static void setReadings(int32_t iasRaw, int8_t ringByte) {
        gaugeReadings.iasRaw.store(iasRaw);
        gaugeReadings.ringByte.store(ringByte);
    }

    // Whether the polling worker that the loop started has been asked to stop.
    static bool pollingWorkerAskedToStop() {
        return !pollingWorkerPass();
    }
};

const Log kLinkDownPass = {"frame lamp", "sleep 10", "poll", "sleep 10"};
const Log kLinkUpPass = {"frame", "poll", "sleep 10"};

TEST_F(MainLoopTest, WithoutSimulatorEveryFrameShowsTheLampAndNoPollingWorkerStarts) {
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pass(), kLinkDownPass) << "pass " << i;
    }
    ASSERT_EQ(render.frames.size(), 5u);
    for (const Frame& frame : render.frames) {
        EXPECT_TRUE(frame.lamp);
        EXPECT_EQ(frame.needle, 0.0f);
        EXPECT_EQ(frame.ring, 0);
    }
    EXPECT_TRUE(platform.threads.empty());
}

TEST_F(MainLoopTest, LinkUpStartsOnePollingWorkerAndDropsTheLamp) {
    linkState.connected.store(true);
    EXPECT_EQ(pass(), (Log{"start polling", "frame", "poll", "sleep 10"}));
    EXPECT_EQ(pass(), kLinkUpPass);
    EXPECT_EQ(platform.threads.size(), 1u);
}

TEST_F(MainLoopTest, PollingWorkerThatCannotStartIsTriedAgainNextPass) {
    linkState.connected.store(true);
    platform.threadsStart = false;
    EXPECT_EQ(pass(), (Log{"start polling", "frame", "poll", "sleep 10"}));
    platform.threadsStart = true;
    EXPECT_EQ(pass(), (Log{"start polling", "frame", "poll", "sleep 10"}));
    EXPECT_EQ(pass(), kLinkUpPass);
}

TEST_F(MainLoopTest, LinkLostShowsTheLampKeepsTheNeedleAndStopsThePollingWorker) {
    linkState.connected.store(true);
    setReadings(120 * 128, 12);
    EXPECT_EQ(pass(), (Log{"start polling", "frame", "poll", "frame", "sleep 10"}));
    float needle = needleAngle;
    EXPECT_EQ(needle, airspeedToNeedleAngle(120.0f));
    EXPECT_EQ(ringAngle, -12);

    linkState.connected.store(false);
    EXPECT_EQ(pass(), kLinkDownPass);
    EXPECT_TRUE(pollingWorkerAskedToStop());
    EXPECT_EQ(pass(), kLinkDownPass);
    const Frame& last = render.frames.back();
    EXPECT_TRUE(last.lamp);
    EXPECT_EQ(last.needle, needle);
    EXPECT_EQ(last.ring, -12);
}

TEST_F(MainLoopTest, ReadingThatStaysTheSameMakesNoChangeFrame) {
    linkState.connected.store(true);
    setReadings(80 * 128, -5);
    pass();
    size_t framesAfterChange = render.frames.size();
    EXPECT_EQ(framesAfterChange, 2u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pass(), kLinkUpPass);
    }
    EXPECT_EQ(render.frames.size(), framesAfterChange + 3);
    EXPECT_EQ(render.frames.back().needle, airspeedToNeedleAngle(80.0f));
    EXPECT_EQ(render.frames.back().ring, 5);
}

TEST_F(MainLoopTest, EitherReadingAloneMakesAChangeFrameWithoutTheLamp) {
    // The link is down: the last exchange's values arrive after the loop has seen the loss.
    struct Case {
        int32_t iasRaw;
        int8_t ringByte;
        float needle;
        int32_t ring;
    };
    const Case cases[] = {
        {64, 0, airspeedToNeedleAngle(0.5f), 0},      // half a knot
        {64, -128, airspeedToNeedleAngle(0.5f), 128}, // ring byte alone
        {-130 * 128, -128, airspeedToNeedleAngle(-130.0f), 128},
        {300 * 128 + 1, 127, airspeedToNeedleAngle(rawAirspeedToKnots(300 * 128 + 1)), -127},
    };
    for (const Case& c : cases) {
        setReadings(c.iasRaw, c.ringByte);
        EXPECT_EQ(pass(), (Log{"frame lamp", "sleep 10", "poll", "frame", "sleep 10"}))
            << c.iasRaw << " " << static_cast<int>(c.ringByte);
        EXPECT_FALSE(render.frames.back().lamp);
        EXPECT_EQ(render.frames.back().needle, c.needle);
        EXPECT_EQ(render.frames.back().ring, c.ring);
        EXPECT_EQ(mainLoop.lastIasRaw, c.iasRaw);
        EXPECT_EQ(mainLoop.lastRingByte, c.ringByte);
    }
}

TEST_F(MainLoopTest, CloseWhileLinkIsDownFinishesThePass) {
    platform.events.push_back({GaugeEvent::closeRequest, 0, 0});
    setReadings(50 * 128, 1);
    bool goesOn = true;
    EXPECT_EQ(pass(&goesOn), (Log{"frame lamp", "sleep 10", "poll", "frame", "sleep 10"}));
    EXPECT_FALSE(goesOn);
    EXPECT_EQ(needleAngle, airspeedToNeedleAngle(50.0f));
}

TEST_F(MainLoopTest, CloseWhileLinkIsUpEndsTheLoopAfterItsPause) {
    linkState.connected.store(true);
    platform.events.push_back({GaugeEvent::closeRequest, 0, 0});
    bool goesOn = true;
    EXPECT_EQ(pass(&goesOn), (Log{"start polling", "frame", "poll", "sleep 10"}));
    EXPECT_FALSE(goesOn);
}

TEST_F(MainLoopTest, MovedTakesTheWindowRectAndOneEventPerPass) {
    settings.windowX = 7;
    settings.windowY = 9;
    platform.events.push_back({GaugeEvent::moved, 300, -20});
    platform.events.push_back({GaugeEvent::moved, 310, -25});
    platform.events.push_back({GaugeEvent::closeRequest, 0, 0});
    bool goesOn = false;
    pass(&goesOn);
    EXPECT_TRUE(goesOn);
    EXPECT_EQ(settings.windowX, 300);
    EXPECT_EQ(settings.windowY, -20);
    pass(&goesOn);
    EXPECT_TRUE(goesOn);
    EXPECT_EQ(settings.windowX, 310);
    EXPECT_EQ(settings.windowY, -25);
    pass(&goesOn);
    EXPECT_FALSE(goesOn);
    EXPECT_EQ(settings.windowX, 310);
}

// The window has already taken the system's rectangle; the pass makes its client area exact,
// gives the surface the new DPI, records the new position, and the next frames are at the
// new scale.
TEST_F(MainLoopTest, DpiChangedFitsTheWindowRescalesTheSurfaceAndRecordsThePosition) {
    struct Case {
        const char* name;
        int32_t dpi;
        int32_t suggestedClient; // the client side of the system's rectangle
        const char* fit;
        const char* change;
    };
    const Case cases[] = {
        {"to 150 %", 144, 399, "fitClientArea 399 144", "changeDrawingDpi 144"},
        {"to 125 %, a rectangle a pixel short", 120, 332, "fitClientArea 333 120",
         "changeDrawingDpi 120"},
        {"back to 100 %", 96, 266, "fitClientArea 266 96", "changeDrawingDpi 96"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        render.dpi = 192;
        linkState.connected.store(true);
        setReadings(100 * 128, 3);
        platform.events.push_back({GaugeEvent::dpiChanged, 1930, 20, c.dpi, c.suggestedClient});
        callLog().clear();
        EXPECT_TRUE(runMainLoopPass());
        EXPECT_EQ(
            logOf({"frame", "poll", "fitClientArea", "changeDrawingDpi", "readWindowPosition"}),
            (Log{"frame", "poll", c.fit, c.change, "readWindowPosition", "frame"}));
        EXPECT_EQ(platform.clientSize, scaledLength(266, c.dpi));
        EXPECT_EQ(settings.windowX, 1930);
        EXPECT_EQ(settings.windowY, 20);
        ASSERT_EQ(render.frames.size(), 2u);
        EXPECT_EQ(render.frames[0].dpi, 192);
        EXPECT_EQ(render.frames[1].dpi, c.dpi); // the change step's frame
        pass();
        EXPECT_EQ(render.frames.back().dpi, c.dpi);
    }
}

// With a side chosen in the settings a new monitor's DPI changes only the frame round the client
// area: the side and the picture's scale stay.
TEST_F(MainLoopTest, AChosenSizeOutlivesADpiChange) {
    settings.size = 400;
    render.scale = {400, 266};
    platform.events.push_back({GaugeEvent::dpiChanged, 10, 20, 144, 399});
    callLog().clear();
    EXPECT_TRUE(runMainLoopPass());
    EXPECT_EQ(logOf({"fitClientArea", "changeDrawingScale 400/266"}),
              (Log{"fitClientArea 400 144", "changeDrawingScale 400/266"}));
    EXPECT_EQ(platform.clientSize, 400);
    EXPECT_EQ(render.scale.num, 400);
    EXPECT_EQ(render.scale.den, 266);
    settings.size = 0;
}

TEST_F(MainLoopTest, LoopRunsUntilTheCloseRequest) {
    for (int i = 0; i < 4; ++i) {
        platform.events.push_back({GaugeEvent::none, 0, 0});
    }
    platform.events.push_back({GaugeEvent::closeRequest, 0, 0});
    runMainLoop();
    EXPECT_EQ(logOf({"poll"}).size(), 5u);
    EXPECT_EQ(render.frames.size(), 5u);
}

} // namespace
