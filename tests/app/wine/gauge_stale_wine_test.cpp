// The lamp tells stale readings from live ones, and the needle never shows a speed off the dial
// as one on it: the module double stops answering while the link stays up (hangs of 3 s, timed
// from its log to the screen), answers again, answers slowly but steadily, and serves speeds
// above the scale and below zero.
#include "wine_driver.h"

#include <cmath>
#include <cstdlib>

#include "calibration.h"

namespace {

// The screen watched from a thread of this program while the module is driven.
struct Watch {
    HWND window;
    std::vector<PictureFact> facts;
    DWORD ms;
    volatile LONG stop;
    CRITICAL_SECTION lock;
    std::vector<PictureChange> changes;
    HANDLE thread;
};

DWORD WINAPI watchThread(void* context) {
    Watch* w = static_cast<Watch*>(context);
    watchPicture(w->window, w->facts, w->ms, 250, &w->stop, &w->changes, &w->lock);
    return 0;
}

// When the lamp (fact 0) came on, went off after that, and the needle (fact 1) came to the new
// speed after the lamp came on, each as the reading that first showed it and the reading before
// (between them the change happened: a watch that was held up widens that span, it does not
// move it); 0 for what has not happened.
struct Seen {
    long long at, before;
};
struct HangSeen {
    Seen on, off, needle;
};

HangSeen hangSeen(const std::vector<PictureChange>& changes) {
    HangSeen s = {};
    for (const PictureChange& c : changes) {
        const Seen seen = {c.realtimeUs, c.previousUs != 0 ? c.previousUs : c.realtimeUs};
        if (c.fact == 0 && c.shown && s.on.at == 0) {
            s.on = seen;
        } else if (s.on.at != 0 && c.fact == 0 && !c.shown && s.off.at == 0) {
            s.off = seen;
        } else if (s.on.at != 0 && c.fact == 1 && c.shown && s.needle.at == 0) {
            s.needle = seen;
        }
    }
    return s;
}

// What one hang showed, in ms, each as the span the watch leaves for it: from the module's last
// answer to the lamp on, from its next answer to the lamp gone and to the needle at the new
// speed, and how long the lamp was lit.
struct Span {
    double earliest, latest;
};
struct Hang {
    Span on, off, needle, lit;
    bool sameConnection;
    // The module's answers from the first after the hang to the lamp gone: ms after the first.
    std::string answersAfter;
};

struct LogLine {
    double seconds;
    std::string text;
};

std::vector<LogLine> logLines(const std::string& log) {
    std::vector<LogLine> lines;
    size_t at = 0;
    for (size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string text = log.substr(at, end - at);
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        lines.push_back({logSeconds(text), text});
    }
    return lines;
}

std::string blockOf(const std::string& line) {
    const size_t at = line.find("block=");
    return at == std::string::npos ? "" : line.substr(at, line.find(' ', at) - at);
}

class GaugeStale : public GaugeWineTest {
protected:
    // One command, noting when it was written on the realtime clock: from those the module's
    // clock is put on the realtime clock. The module polls its control file every 10 ms, so a
    // time derived with it errs early by up to that much, never late.
    bool controlTimed(ModuleProcess& m, const std::string& command) {
        const long long wrote = realtimeMicros();
        const bool ok = control(m, command);
        writes.push_back({m.controlLines, wrote});
        return ok;
    }

    // Microseconds to take from a module log stamp (times a million) for the realtime clock.
    bool clockOffset(const std::vector<LogLine>& lines, double* offset) {
        bool found = false;
        for (const LogLine& l : lines) {
            for (const auto& w : writes) {
                const std::string ack = "control line=" + std::to_string(w.first) + " ";
                if (l.text.find(ack) != std::string::npos && l.text.size() > 3 &&
                    l.text.compare(l.text.size() - 3, 3, " ok") == 0) {
                    const double d = l.seconds * 1e6 - static_cast<double>(w.second);
                    if (!found || d < *offset) {
                        *offset = d;
                    }
                    found = true;
                }
            }
        }
        return found;
    }

    // The module stops answering for ms with the gauge showing live readings at another speed,
    // and serves `knots` from its next answer on; waits until the screen has shown the lamp,
    // then the lamp gone with the needle at `knots` (a failure after limitS).
    ::testing::AssertionResult measureHang(const Gauge& g, ModuleProcess& m, int ms, int knots,
                                           int limitS, Hang* hang) {
        Watch w = {};
        w.window = g.window;
        w.facts = {lampFact(true), needleFact(needleDegreesFor(static_cast<float>(knots)), true)};
        w.ms = static_cast<DWORD>(limitS + 5) * 1000;
        InitializeCriticalSection(&w.lock);
        w.thread = CreateThread(nullptr, 0, watchThread, &w, 0, nullptr);
        const bool sent = controlTimed(m, "hang " + std::to_string(ms));
        const int hangNo = m.controlLines;
        const bool set = sent && controlTimed(m, "set 0x02BC " + std::to_string(knots) + "kt");
        const DWORD start = nowMs();
        HangSeen seen = {};
        while (set && (seen.off.at == 0 || seen.needle.at == 0) &&
               nowMs() - start < static_cast<DWORD>(limitS) * 1000) {
            Sleep(50);
            EnterCriticalSection(&w.lock);
            seen = hangSeen(w.changes);
            LeaveCriticalSection(&w.lock);
        }
        InterlockedExchange(&w.stop, 1);
        WaitForSingleObject(w.thread, 20000);
        CloseHandle(w.thread);
        DeleteCriticalSection(&w.lock);
        if (!set) {
            return ::testing::AssertionFailure() << "the module did not take the hang";
        }
        seen = hangSeen(w.changes);
        if (seen.on.at == 0 || seen.off.at == 0 || seen.needle.at == 0) {
            return ::testing::AssertionFailure()
                   << "a hang of " << ms << " ms: the lamp on, then off with the needle at "
                   << knots << " kt, not seen within " << limitS << " s (" << w.changes.size()
                   << " changes seen; lamp on at " << seen.on.at << ", off at " << seen.off.at
                   << ", needle at " << seen.needle.at << ")";
        }
        const std::vector<LogLine> lines = logLines(moduleProcessLog(&m));
        double offset = 0;
        if (!clockOffset(lines, &offset)) {
            return ::testing::AssertionFailure() << "no timed module command to set the clocks by";
        }
        const LogLine* last = nullptr;
        const LogLine* next = nullptr;
        bool taken = false;
        const std::string hangLine = "control line=" + std::to_string(hangNo) + " cmd=";
        for (const LogLine& l : lines) {
            if (l.text.find(" exchange=") != std::string::npos) {
                if (!taken) {
                    last = &l;
                } else if (next == nullptr) {
                    next = &l;
                }
            }
            if (l.text.find(hangLine) != std::string::npos) {
                taken = true;
            }
        }
        if (last == nullptr || next == nullptr) {
            return ::testing::AssertionFailure() << "no exchange before and after the hang";
        }
        const double lastUs = last->seconds * 1e6 - offset;
        const double nextUs = next->seconds * 1e6 - offset;
        auto since = [](const Seen& s, double fromUs) {
            return Span{(static_cast<double>(s.before) - fromUs) / 1000,
                        (static_cast<double>(s.at) - fromUs) / 1000};
        };
        hang->on = since(seen.on, lastUs);
        hang->off = since(seen.off, nextUs);
        hang->needle = since(seen.needle, nextUs);
        hang->lit = {static_cast<double>(seen.off.before - seen.on.at) / 1000,
                     static_cast<double>(seen.off.at - seen.on.before) / 1000};
        hang->sameConnection = blockOf(last->text) == blockOf(next->text);
        hang->answersAfter.clear();
        for (const LogLine* l = next; l < lines.data() + lines.size(); ++l) {
            const double atUs = l->seconds * 1e6 - offset;
            if (atUs > static_cast<double>(seen.off.at) + 100000) {
                break;
            }
            if (l->text.find(" exchange=") != std::string::npos) {
                char item[32];
                std::snprintf(item, sizeof item, " %.1f", (atUs - nextUs) / 1000);
                hang->answersAfter += item;
            }
        }
        std::printf("   hang of %d ms: lamp on %.1f-%.1f ms after the last answer, gone %.1f-%.1f "
                    "ms after the next (needle %.1f-%.1f ms), lit %.1f-%.1f ms, %s connection\n",
                    ms, hang->on.earliest, hang->on.latest, hang->off.earliest, hang->off.latest,
                    hang->needle.earliest, hang->needle.latest, hang->lit.earliest,
                    hang->lit.latest, hang->sameConnection ? "same" : "new");
        return ::testing::AssertionSuccess();
    }

    std::vector<std::pair<int, long long>> writes;
};

int hangsToRun() {
    const std::string n = environmentText("QUILL_HANGS");
    return n.empty() ? 6 : std::atoi(n.c_str());
}

// The angle the calibration alone gives, without the stops, as a direction on the dial.
double unstoppedDegrees(float knots) {
    const double a = std::fmod(static_cast<double>(airspeedToNeedleAngle(knots)), 360.0);
    return a < 0 ? a + 360.0 : a;
}

TEST_F(GaugeStale, TheLampTellsStaleReadingsAndTheNeedleStopsOffTheDial) {
    ASSERT_TRUE(writeWholeFile(gaugeFolder("stale") + "\\" SETTINGS_FILE_NAME,
                               savedText(settingsWith(0, 0, 0, 0x9000))));
    Gauge& g = startGauge("stale");
    ASSERT_NE(g.window, nullptr);
    ModuleProcess& m = startModule("--ias 60");
    ASSERT_TRUE(moduleProcessRunning(&m));
    {
        SCOPED_TRACE("linked");
        std::string poll;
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
        const int next = speed == 150 ? 60 : 150;
        Hang h = {};
        ASSERT_TRUE(measureHang(g, m, 3000, next, 30, &h));
        speed = next;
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
        EXPECT_GE(h.lit.latest, 1000) << "about 1500 ms of lamp expected";
        EXPECT_LE(h.lit.earliest, 2000) << "about 1500 ms of lamp expected";
        EXPECT_TRUE(h.sameConnection) << "the hang of 2.5 s cost the connection";
    }
    {
        SCOPED_TRACE("a slow module: 300 ms an exchange");
        ASSERT_TRUE(control(m, "slow 300"));
        EXPECT_FALSE(shows(g, 3000, {lampFact(true)})) << "the lamp came on for a slow module";
        ASSERT_TRUE(control(m, "set 0x02BC 150kt"));
        std::vector<PictureFact> facts = needleAt(150, 60);
        facts.push_back(lampFact(false));
        EXPECT_TRUE(shows(g, 3000, facts));
        EXPECT_FALSE(shows(g, 2000, {lampFact(true)})) << "the lamp came on for a slow module";
        ASSERT_TRUE(control(m, "slow 0"));
    }
    for (float knots : {300.0f, 500.0f, -100.0f}) {
        SCOPED_TRACE("off the dial: " + std::to_string(static_cast<int>(knots)) + " kt");
        ASSERT_TRUE(control(m, "set 0x02BC " + std::to_string(static_cast<int>(knots)) + "kt"));
        EXPECT_TRUE(shows(g, 3000,
                          {lampFact(false), needleFact(needleDegreesFor(knots), true),
                           needleFact(unstoppedDegrees(knots), false),
                           needleFact(needleDegreesFor(150), false)}));
    }
    for (float knots : {300.0f, -100.0f}) {
        SCOPED_TRACE("the frame at " + std::to_string(static_cast<int>(knots)) + " kt");
        ASSERT_TRUE(control(m, "set 0x02BC " + std::to_string(static_cast<int>(knots)) + "kt"));
        const FrameInputs frame = {needleAngleOnDial(knots), ringByteToAngle(0), false,
                                   glowShown(0, 0)};
        EXPECT_TRUE(
            looksLikeFrame(g, dpiScale(GAUGE_BASE_DPI), frame, knots > 0 ? "stop" : "zero", 10000));
    }
    SCOPED_TRACE("closed");
    EXPECT_TRUE(closeGauge(g));
    EXPECT_TRUE(stopModule(m));
}

} // namespace
