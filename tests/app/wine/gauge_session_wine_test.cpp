// The window's messages: the end of the session (log off, shut down) saves as a close does, and
// a close behind a queue of messages ends the gauge at once.
//
// The end of the session ends every program of the prefix, this one too, so it is brought about
// from Linux by tests/app/wine/gauge_session_wine.sh, which runs this program with
// QUILL_SESSION_STEP=before (start and move a gauge, leave it running), ends the session, runs it
// with QUILL_SESSION_STEP=after (the file), then without the variable (the rest).
#include "wine_driver.h"

namespace {

class GaugeSession : public GaugeWineTest {
protected:
    // The folder the two steps around the end of the session share.
    std::string sessionFolder() {
        const std::string dir = windowsPath(environmentText("QUILL_RUNS_DIR")) + "\\session-end";
        CreateDirectoryA(dir.c_str(), nullptr);
        return dir;
    }

    bool atStep(const char* step) {
        return environmentText("QUILL_SESSION_STEP") == step;
    }
};

Settings placedAt(int x, int y) {
    return settingsWith(0, x, y, 0x66C0);
}

TEST_F(GaugeSession, BeforeTheEndAGaugeMovedAndLeftRunning) {
    if (!atStep("before")) {
        GTEST_SKIP() << "a step of gauge_session_wine.sh";
    }
    const std::string dir = sessionFolder();
    ASSERT_TRUE(writeWholeFile(dir + "\\" SETTINGS_FILE_NAME, savedText(placedAt(400, 200))));
    Gauge& g = startGaugeIn("session", dir);
    ASSERT_NE(g.window, nullptr);
    ASSERT_TRUE(moveWindowTo(g.window, 520, 330));
    WindowFacts w = {};
    ASSERT_TRUE(windowFacts(g, &w));
    EXPECT_EQ(w.frame.left, 520);
    EXPECT_EQ(w.frame.top, 330);
    leaveRunning(g);
}

TEST_F(GaugeSession, AfterTheEndTheMoveIsSaved) {
    if (!atStep("after")) {
        GTEST_SKIP() << "a step of gauge_session_wine.sh";
    }
    EXPECT_TRUE(waitNoWindow(title.c_str(), 20000)) << "the gauge outlived the session";
    std::string saved;
    ASSERT_TRUE(readWholeFile(sessionFolder() + "\\" SETTINGS_FILE_NAME, &saved));
    EXPECT_EQ(saved, savedText(placedAt(520, 330)));
}

// Closes a gauge, moved to 410,220, behind `flood` posted messages: the time from the close to
// the save (the file's new text) and to the end of its process, in ms.
struct Closed {
    DWORD savedMs;
    DWORD endedMs;
};

TEST_F(GaugeSession, ACloseBehindAFloodOfMessagesEndsTheGaugeAtOnce) {
    if (!environmentText("QUILL_SESSION_STEP").empty()) {
        GTEST_SKIP() << "run without a step";
    }
    const std::string want = savedText(placedAt(410, 220));
    auto closeBehind = [&](const std::string& name, int flood, Closed* c) {
        SCOPED_TRACE(name + ": a close behind " + std::to_string(flood) + " messages");
        ASSERT_TRUE(writeWholeFile(gaugeFolder(name) + "\\" SETTINGS_FILE_NAME,
                                   savedText(placedAt(400, 200))));
        Gauge& g = startGauge(name);
        ASSERT_NE(g.window, nullptr);
        ASSERT_TRUE(moveWindowTo(g.window, 410, 220));
        ASSERT_TRUE(postClose(g.window, false, flood));
        const DWORD posted = nowMs();
        std::string now;
        while (g.running() && !(readWholeFile(g.settingsPath(), &now) && now == want) &&
               nowMs() - posted < 90000) {
            Sleep(5);
        }
        c->savedMs = nowMs() - posted;
        ASSERT_EQ(waitExit(g, 90000), 0u);
        c->endedMs = nowMs() - posted;
        ASSERT_TRUE(readWholeFile(g.settingsPath(), &now));
        EXPECT_EQ(now, want);
    };
    Closed plain = {}, flooded = {};
    closeBehind("plain", 0, &plain);
    closeBehind("flood", 3000, &flooded);
    std::printf("   3000 posted messages, then a close: saved after %lu ms, ended after %lu ms "
                "(a plain close: %lu ms)\n",
                flooded.savedMs, flooded.endedMs, plain.endedMs);
    EXPECT_LE(flooded.savedMs, 2000u);
    // Wine takes about 2 s to end a process here after the program's last step, flood or not.
    EXPECT_LE(flooded.endedMs, plain.endedMs + 2000);
}

} // namespace
