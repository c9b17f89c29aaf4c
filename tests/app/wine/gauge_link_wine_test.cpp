// The gauge against the module double: the lamp without it, the link about a second after it
// starts, the poll block as the module sees it, the lamp back when it vanishes, the link back
// when it returns, and the connection's atom gone after the exit.
#include "wine_driver.h"

#include <cstdio>

namespace {

using GaugeLink = GaugeWineTest;

// The first names gauge g gives its blocks, one for each open attempt.
std::vector<std::string> firstBlockNames(const Gauge& g) {
    // The attempt number is written in hexadecimal: a process id of 0x1A4 gives FsasmLib:IPC:1A4:1
    // up to FsasmLib:IPC:1A4:10. A link made by a later attempt than the sixteenth would go
    // uncounted in atomsPresent.
    std::vector<std::string> names;
    for (int n = 1; n <= 16; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "FsasmLib:IPC:%lX:%X",
                      static_cast<unsigned long>(g.process.dwProcessId), n);
        names.push_back(name);
    }
    return names;
}

int atomsPresent(const std::vector<std::string>& names) {
    int n = 0;
    for (const std::string& name : names) {
        // Counted over all the names because the test does not know which attempt got through; a
        // total of 1 also shows that the other attempts left no atom.
        n += atomPresent(name.c_str()) ? 1 : 0;
    }
    return n;
}

TEST_F(GaugeLink, LinksPollsLosesAndRegainsTheModule) {
    // The same offset stands in the --ring-offset arguments and in the rec=20 patterns below;
    // change them together.
    const int64_t ring = 0x66C0;
    ASSERT_TRUE(writeWholeFile(gaugeFolder("link") + "\\" SETTINGS_FILE_NAME,
                               savedText(settingsWith(0, 500, 250, ring))));
    Gauge& g = startGauge("link");
    ASSERT_NE(g.window, nullptr);
    {
        SCOPED_TRACE("no module");
        EXPECT_TRUE(shows(g, 10000, {lampFact(true)}));
    }
    const std::vector<std::string> names = firstBlockNames(g);
    char pidText[16];
    std::snprintf(pidText, sizeof pidText, "%lX",
                  static_cast<unsigned long>(g.process.dwProcessId));
    // The attempt number is left open, and the closing colon keeps process id 1A from matching
    // 1A4.
    const std::string block = std::string("block=FsasmLib:IPC:") + pidText + ":";
    {
        SCOPED_TRACE("the module comes up");
        ModuleProcess& m = startModule("--ring-offset 0x66C0 --ring 25 --ias 120 --lights 0");
        ASSERT_TRUE(moduleProcessRunning(&m));
        std::string ready, handshake, poll;
        ASSERT_TRUE(waitLogLine(m, {"ready class="}, 1000, &ready));
        ASSERT_TRUE(waitLogLine(m, {"exchange=1 ", block}, 10000, &handshake));
        ASSERT_TRUE(waitLogLine(m, {"exchange=2 ", block}, 10000, &poll));
        // Both times come from the module's own log, so the test's waiting does not count: ready
        // at 2.1 s and the handshake at 3.0 s give 0.9 s.
        const double delay = logSeconds(handshake) - logSeconds(ready);
        EXPECT_LE(delay, 1.5) << "the first open attempt came " << delay
                              << " s after the module was up";
        // Each record takes 16 bytes more than its data, which fixes the positions: 0 + 16 + 4 =
        // 20, 20 + 16 + 1 = 37, 37 + 16 + 1 = 54.
        for (const char* part : {"rec=0:read:0x02BC:4:", "rec=20:read:0x66C0:1:",
                                 "rec=37:read:0x0280:1:", "end=54 ", "reply=1"}) {
            EXPECT_NE(poll.find(part), std::string::npos)
                << "the poll block lacks " << part << ": " << poll;
        }
        EXPECT_TRUE(shows(g, 10000, {lampFact(false)})) << "linked";
        EXPECT_EQ(atomsPresent(names), 1) << "connection atoms while linked";
        SCOPED_TRACE("the module vanishes");
        ASSERT_TRUE(stopModule(m));
        EXPECT_TRUE(shows(g, 15000, {lampFact(true)}));
    }
    {
        SCOPED_TRACE("the module returns");
        ModuleProcess& m = startModule("--ring-offset 0x66C0 --ring -10 --ias 90 --lights 0");
        std::string poll;
        ASSERT_TRUE(waitLogLine(m, {"exchange=2 ", "rec=20:read:0x66C0:1:"}, 10000, &poll));
        EXPECT_TRUE(shows(g, 10000, {lampFact(false)})) << "relinked";
        // A relink that kept the lost link's atom beside its own would count 2 here.
        EXPECT_EQ(atomsPresent(names), 1) << "connection atoms after the second link";
        SCOPED_TRACE("closed with the link up");
        // The gauge closes before the module stops, so its exit has a live connection to clean up.
        ASSERT_TRUE(closeGauge(g));
        EXPECT_EQ(atomsPresent(names), 0) << "the connection's atom outlived the gauge";
        EXPECT_TRUE(stopModule(m));
    }
}

} // namespace
