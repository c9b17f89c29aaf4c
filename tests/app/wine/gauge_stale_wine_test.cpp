// The lamp tells stale readings from live ones, and the needle never shows a speed off the dial
// as one on it: the module double stops answering while the link stays up (hangs of 3 s, timed
// from its log to the screen), answers again, answers slowly but steadily, and serves speeds
// above the scale and below zero.
#include "wine_driver.h"

#include <cmath>
#include <cstdlib>

#include "calibration.h"

namespace {

int hangsToRun() {
    const std::string n = environmentText("QUILL_HANGS");
    // Text that is not a number gives 0 from atoi: the 3 s hangs are then skipped and the rest of
    // the test still runs.
    return n.empty() ? 6 : std::atoi(n.c_str());
}

// The angle the calibration alone gives, without the stops, as a direction on the dial.
double unstoppedDegrees(float knots) {
    // fmod keeps the sign of its argument, so a negative angle needs a full turn added: -30
    // becomes 330, while 400 becomes 40.
    const double a = std::fmod(static_cast<double>(airspeedToNeedleAngle(knots)), 360.0);
    return a < 0 ? a + 360.0 : a;
}

using GaugeStale = GaugeWineTest;

TEST_F(GaugeStale, TheLampTellsStaleReadingsAndTheNeedleStopsOffTheDial) {
    // The ring offset stored here is the one the poll's record at 20 must name below.
    ASSERT_TRUE(writeWholeFile(gaugeFolder("stale") + "\\" SETTINGS_FILE_NAME,
                               savedText(settingsWith(0, 0, 0, 0x9000))));
    Gauge& g = startGauge("stale");
    ASSERT_NE(g.window, nullptr);
    ModuleProcess& m = startModule("--ias 60");
    ASSERT_TRUE(moduleProcessRunning(&m));
    {
        SCOPED_TRACE("linked");
        std::string poll;
        // No exchange number is given: any answered poll with the ring record will do.
        ASSERT_TRUE(
            waitLogLine(m, {"exchange=", "rec=20:read:0x9000:1:", "reply=1"}, 10000, &poll));
        std::vector<PictureFact> facts = needleAt(60, 150);
        facts.push_back(lampFact(false));
        ASSERT_TRUE(shows(g, 5000, facts));
    }
    int speed = 60;
    const int hangs = hangsToRun();
    for (int i = 1; i <= hangs; ++i) {
        SCOPED_TRACE("a hang of 3 s, number " + std::to_string(i));
        // The speed has to differ after every hang, or the needle would have no move to time: 60,
        // 150, 60 and so on.
        const int next = speed == 150 ? 60 : 150;
        Hang h = {};
        ASSERT_TRUE(measureHang(g, m, 3000, next, 30, &h));
        speed = next;
        // Each time is a bracket, and a limit fails only when the whole bracket lies beyond it:
        // 1450 to 1550 ms passes the 1500 limit, 1510 to 1600 does not.
        EXPECT_LE(h.on.earliest, 1500) << "the lamp came on late after the module's last answer";
        EXPECT_GE(h.on.latest, 900) << "the lamp came on early after the module's last answer";
        EXPECT_LE(h.off.earliest, 500) << "the lamp stayed after the module answered again; its "
                                          "answers (ms after its first):"
                                       << h.answersAfter;
        EXPECT_LE(h.needle.earliest, 500)
            << "the needle followed late after the module answered again";
        EXPECT_TRUE(h.sameConnection) << "a hang of 3 s cost the connection";
        Sleep(300);
    }
    {
        SCOPED_TRACE("a hang of 2.5 s: the exchange's second try gets through");
        const int next = speed == 150 ? 60 : 150;
        Hang h = {};
        ASSERT_TRUE(measureHang(g, m, 2500, next, 30, &h));
        speed = next;
        // The lamp comes on about 1000 ms after the last answer, so a hang of 2500 ms leaves about
        // 1500 ms of it.
        EXPECT_GE(h.lit.latest, 1000) << "about 1500 ms of lamp expected";
        EXPECT_LE(h.lit.earliest, 2000) << "about 1500 ms of lamp expected";
        EXPECT_TRUE(h.sameConnection) << "the hang of 2.5 s cost the connection";
    }
    {
        SCOPED_TRACE("a slow module: 300 ms an exchange");
        // An answer every 300 ms or so stays well under the 900 ms before which the lamp may not
        // light.
        ASSERT_TRUE(control(m, "slow 300"));
        // Negated, the wait becomes a watch: the lamp must not be seen lit during the 3 s.
        EXPECT_FALSE(shows(g, 3000, {lampFact(true)})) << "the lamp came on for a slow module";
        ASSERT_TRUE(control(m, "set 0x02BC 150kt"));
        std::vector<PictureFact> facts = needleAt(150, 60);
        facts.push_back(lampFact(false));
        EXPECT_TRUE(shows(g, 3000, facts));
        EXPECT_FALSE(shows(g, 2000, {lampFact(true)})) << "the lamp came on for a slow module";
        // Back to full speed, so that the checks below are not timed against a slow module.
        ASSERT_TRUE(control(m, "slow 0"));
    }
    for (float knots : {300.0f, 500.0f, -100.0f}) {
        SCOPED_TRACE("off the dial: " + std::to_string(static_cast<int>(knots)) + " kt");
        ASSERT_TRUE(control(m, "set 0x02BC " + std::to_string(static_cast<int>(knots)) + "kt"));
        // The lamp stays out because the readings are live, only off the scale. The needle must
        // stand at its stop, neither where the bare calibration would turn it nor at 150 kt, the
        // last speed on the dial.
        EXPECT_TRUE(shows(g, 3000,
                          {lampFact(false), needleFact(needleDegreesFor(knots), true),
                           needleFact(unstoppedDegrees(knots), false),
                           needleFact(needleDegreesFor(150), false)}));
    }
    // One speed beyond each end of the scale, now with the whole picture compared rather than
    // single points.
    for (float knots : {300.0f, -100.0f}) {
        SCOPED_TRACE("the frame at " + std::to_string(static_cast<int>(knots)) + " kt");
        ASSERT_TRUE(control(m, "set 0x02BC " + std::to_string(static_cast<int>(knots)) + "kt"));
        const FrameInputs frame = {needleAngleOnDial(knots), ringByteToAngle(0), false,
                                   glowShown(0, 0)};
        // The expected frame is drawn at the base DPI, so this check needs a prefix at that
        // display scale.
        EXPECT_TRUE(
            looksLikeFrame(g, dpiScale(GAUGE_BASE_DPI), frame, knots > 0 ? "stop" : "zero", 10000));
    }
    SCOPED_TRACE("closed");
    EXPECT_TRUE(closeGauge(g));
    EXPECT_TRUE(stopModule(m));
}

} // namespace
