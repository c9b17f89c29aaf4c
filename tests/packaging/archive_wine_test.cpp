// The release archive as a pilot uses it, from the folder tests/packaging/archive_wine_test.sh
// unpacked it into (QUILL_APP_DIR, a Windows path with spaces and a letter of the ANSI code
// page): the gauge and then the demo started from there, with it as working directory and
// without arguments. The lamp goes when the demo is up, the needle stands at the airspeed the
// demo's window says it serves and follows the demo flight, a second demo refuses to start, the
// gauge's first close writes the file of the defaults there, and closing the demo's window ends
// the demo.
#include "wine_driver.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

std::wstring environmentTextW(const wchar_t* name) {
    wchar_t value[4096];
    const DWORD n = GetEnvironmentVariableW(name, value, 4096);
    return n > 0 && n < 4096 ? std::wstring(value, n) : std::wstring();
}

// The airspeed the demo's window says it serves, from its line "Serving N kt"; false when no
// line says so.
bool servedKnots(HWND demo, int* knots) {
    for (const std::string& text : childTexts(demo)) {
        char unit[4] = {};
        if (std::sscanf(text.c_str(), "Serving %d %3s", knots, unit) == 2 &&
            std::string(unit) == "kt") {
            return true;
        }
    }
    return false;
}

class ReleaseArchive : public GaugeWineTest {
protected:
    // Waits up to ms for the needle to stand where the calibration puts the speed the demo's
    // window shows, at least `awayDegrees` from `fromDegrees` (when that is not negative). The
    // screen is read just after the text, which the demo refreshes five times a second while the
    // speed climbs about 3 kt a second on the take-off roll, so one reading may miss and the next
    // will not. The speed it stood at in *knots.
    ::testing::AssertionResult needleAtServedSpeed(const Gauge& g, HWND demo, DWORD ms,
                                                   double fromDegrees, double awayDegrees,
                                                   int* knots) {
        const DWORD start = nowMs();
        std::vector<PictureFact> facts;
        int served = -1;
        for (;;) {
            if (servedKnots(demo, &served)) {
                const double degrees = needleDegreesFor(static_cast<float>(served));
                facts = {needleFact(degrees, true)};
                if ((fromDegrees < 0 || std::fabs(degrees - fromDegrees) >= awayDegrees) &&
                    waitForPicture(g.window, &facts, 0)) {
                    *knots = served;
                    return ::testing::AssertionSuccess();
                }
            }
            if (nowMs() - start >= ms) {
                break;
            }
            Sleep(50);
        }
        if (served < 0) {
            std::string lines;
            for (const std::string& text : childTexts(demo)) {
                lines += " \"" + text + "\"";
            }
            return ::testing::AssertionFailure()
                   << "the demo's window shows no \"Serving N kt\" line; its lines:" << lines;
        }
        const std::string shot = runs + "\\needle.png";
        saveScreen(shot.c_str());
        return ::testing::AssertionFailure()
               << "within " << ms << " ms the needle never stood at the speed the demo's window "
               << "showed, " << awayDegrees << " degrees or more from " << fromDegrees
               << "; the last: \"Serving " << served << " kt\", " << describePicture(facts)
               << "the screen then: " << shot;
    }
};

TEST_F(ReleaseArchive, TheUnpackedProgramsRunAsAPilotRunsThem) {
    const std::wstring app = environmentTextW(L"QUILL_APP_DIR");
    ASSERT_FALSE(app.empty()) << "QUILL_APP_DIR names the unpacked folder (archive_wine_test.sh)";
    const std::wstring settings = app + L"\\" SETTINGS_FILE_NAME;
    Gauge& g = startGaugeW("gauge", app, app + L"\\TAS Quillmore.exe");
    ASSERT_NE(g.window, nullptr);
    {
        SCOPED_TRACE("the gauge alone: no simulator");
        EXPECT_TRUE(shows(g, 10000, {lampFact(true)}));
    }
    Gauge& demo = startGaugeW("demo", app, app + L"\\Quillmore Demo.exe");
    ASSERT_NE(demo.window, nullptr);
    char className[64] = {};
    GetClassNameA(demo.window, className, sizeof className);
    EXPECT_STREQ(className, "QuillmoreDemo") << "the demo's window";
    {
        SCOPED_TRACE("the demo up: linked");
        EXPECT_TRUE(shows(g, 15000, {lampFact(false)}));
    }
    {
        SCOPED_TRACE("the needle at the demo's speed, following its take-off roll");
        int first = 0;
        ASSERT_TRUE(needleAtServedSpeed(g, demo.window, 10000, -1, 0, &first));
        // 20 degrees on the needle is past 40 kt, where the dial is steep enough for a needle or
        // a text a few knots off to miss the needle's shaft.
        int later = 0;
        ASSERT_TRUE(needleAtServedSpeed(g, demo.window, 25000,
                                        needleDegreesFor(static_cast<float>(first)), 20, &later));
        std::printf("the needle at the demo's \"Serving %d kt\" (%.1f degrees), then at its "
                    "\"Serving %d kt\" (%.1f degrees)\n",
                    first, needleDegreesFor(static_cast<float>(first)), later,
                    needleDegreesFor(static_cast<float>(later)));
    }
    {
        // A second demo beside the first would leave the gauge reading either.
        SCOPED_TRACE("a second demo says why in a message box and ends");
        Gauge& second = launchGauge("demo-2", {}, "", app, app + L"\\Quillmore Demo.exe");
        MessageBoxFacts box = {};
        EXPECT_TRUE(answerMessageBox("Quillmore Demo", 15000, &box));
        EXPECT_TRUE(box.pressedOk);
        EXPECT_EQ(waitExit(second, 10000), 3u);
    }
    {
        SCOPED_TRACE("the gauge's first close: the file of the defaults beside it");
        EXPECT_EQ(GetFileAttributesW(settings.c_str()), INVALID_FILE_ATTRIBUTES)
            << "a settings file before the first close";
        ASSERT_TRUE(closeGauge(g));
        std::string saved;
        ASSERT_TRUE(readWholeFileW(settings, &saved)) << "no settings file after the close";
        EXPECT_EQ(saved, savedText(defaultSettings()));
    }
    SCOPED_TRACE("the demo's window closed: the demo ends");
    EXPECT_TRUE(closeGauge(demo));
}

} // namespace
