// Soak: the gauge against the module double's demo flight for QUILL_SOAK_S seconds (default 60),
// the module restarted after each QUILL_SOAK_PERIOD_S seconds (default 10) of linked flight; a
// cycle takes longer than that, with the module's start, the link, the checks and the stop (12
// to 35 s under Wine). Fails on any leak (handles, threads, private memory, mapped views,
// resident memory, global atoms) and on any lost reading: after every restart the gauge must poll
// again within 5 s, and a value set in the module must reach the needle. An hour: scripts/soak.sh
// 3600.
#include "wine_driver.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace {

int secondsFrom(const char* name, int otherwise) {
    const std::string text = environmentText(name);
    return text.empty() ? otherwise : std::atoi(text.c_str());
}

constexpr double MAX_RESUME_S = 5;
constexpr double MAX_GAP_S = 2;

// Every block name in a module log, and the largest pause between two polls of one gauge.
void readPolls(const std::string& log, const std::string& block, std::set<std::string>* names,
               double* largestGap) {
    double last = -1;
    *largestGap = 0;
    size_t at = 0;
    for (size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = log.substr(at, end - at);
        const size_t b = line.find("block=FsasmLib:IPC:");
        if (b == std::string::npos) {
            continue;
        }
        names->insert(line.substr(b + 6, line.find(' ', b) - b - 6));
        if (line.find(block) != std::string::npos &&
            line.find("rec=0:read:0x02BC:4:") != std::string::npos) {
            const double t = logSeconds(line);
            if (last >= 0) {
                *largestGap = std::max(*largestGap, t - last);
            }
            last = t;
        }
    }
}

using StressSoak = GaugeWineTest;

TEST_F(StressSoak, RestartsWithoutLeaksOrLostReadings) {
    const int duration = secondsFrom("QUILL_SOAK_S", 60);
    const int period = secondsFrom("QUILL_SOAK_PERIOD_S", 10);
    Gauge& g = startGauge("a");
    ASSERT_NE(g.window, nullptr);
    const DWORD started = nowMs();
    ASSERT_TRUE(shows(g, 10000, {lampFact(true)})) << "no module yet";
    char block[48];
    std::snprintf(block, sizeof block,
                  "block=FsasmLib:IPC:%lX:", static_cast<unsigned long>(g.process.dwProcessId));
    std::printf("soak: gauge up (Windows pid %lX), %d s; each module flies %d s once linked, then "
                "is checked, stopped and started again\n",
                static_cast<unsigned long>(g.process.dwProcessId), duration, period);

    std::set<std::string> names;
    ProcessSample warm = {}, sample = {};
    unsigned long long settledResident = 0;
    double maxResume = 0, maxGap = 0;
    int speed = 60;
    int cycle = 0;
    const DWORD end = started + static_cast<DWORD>(duration) * 1000;
    while (cycle == 0 || static_cast<LONG>(nowMs() - end) < 0) {
        ++cycle;
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ModuleProcess& m = startModule("--demo --start " + std::to_string((cycle * 37) % 460));
        ASSERT_TRUE(moduleProcessRunning(&m));
        std::string ready, poll;
        ASSERT_TRUE(waitLogLine(m, {"ready class="}, 1000, &ready));
        ASSERT_TRUE(waitLogLine(m, {block, "rec=0:read:0x02BC:4:", "reply=1"}, 15000, &poll))
            << "the gauge did not poll again";
        const double resume = logSeconds(poll) - logSeconds(ready);
        EXPECT_LE(resume, MAX_RESUME_S) << "polling resumed late after the module was ready";
        maxResume = std::max(maxResume, resume);
        EXPECT_TRUE(shows(g, 5000, {lampFact(false)})) << "linked";

        // The flight plays; then a value of our own must reach the needle.
        const LONG left = static_cast<LONG>(end - nowMs()) / 1000;
        const LONG fly = std::min<LONG>(left, period);
        if (fly > 2) {
            Sleep(static_cast<DWORD>(fly - 2) * 1000);
        }
        speed = speed == 60 ? 150 : 60;
        ASSERT_TRUE(control(m, "flight stop"));
        ASSERT_TRUE(control(m, "set 0x02BC " + std::to_string(speed) + "kt"));
        EXPECT_TRUE(shows(g, 5000, needleAt(static_cast<float>(speed), speed == 60 ? 150 : 60)));
        double gap = 0;
        readPolls(moduleProcessLog(&m), block, &names, &gap);
        EXPECT_LE(gap, MAX_GAP_S) << "the gauge stopped polling for a while";
        maxGap = std::max(maxGap, gap);

        // The first sample comes after the first return: the polling worker that ended with the
        // first link keeps its stack until the next one ends, about 3 MB under Wine, once.
        std::string error;
        ASSERT_TRUE(sampleProcessFacts(g.process.dwProcessId, &sample, &error)) << error;
        if (cycle <= 2) {
            warm = sample;
        } else if (settledResident == 0 && nowMs() - started >= RESIDENT_SETTLE_MS) {
            settledResident = sample.residentBytes;
        }
        EXPECT_TRUE(noGrowth(warm, sample, settledResident));

        ASSERT_TRUE(stopModule(m));
        EXPECT_TRUE(shows(g, 5000, {lampFact(true)})) << "module gone";
        // Keep the names of the blocks, not the logs: a demo flight logs about 300 KB a second.
        moduleProcessStop(&m);
        std::printf("soak: cycle %d at %lu s: resumed after %.3f s, largest poll gap %.3f s, "
                    "handles=%lu threads=%lu private=%llu KiB resident=%llu KiB\n",
                    cycle, static_cast<unsigned long>((nowMs() - started) / 1000), resume, gap,
                    static_cast<unsigned long>(sample.handles),
                    static_cast<unsigned long>(sample.threads), sample.privateBytes / 1024,
                    sample.residentBytes / 1024);
        std::fflush(stdout);
        if (HasFatalFailure()) {
            return;
        }
    }

    SCOPED_TRACE("the end");
    // A last module keeps Wine's server, which keeps the global atoms, alive through the check,
    // and shows that the linked gauge's own atom is to be seen.
    ModuleProcess& m = startModule("--ias 60");
    std::string poll;
    ASSERT_TRUE(waitLogLine(m, {block, "rec=0:read:0x02BC:4:", "reply=1"}, 15000, &poll));
    const size_t b = poll.find("block=");
    const std::string live = poll.substr(b + 6, poll.find(' ', b) - b - 6);
    EXPECT_TRUE(atomPresent(live.c_str())) << "the linked gauge's own atom " << live;
    double gap = 0;
    readPolls(moduleProcessLog(&m), block, &names, &gap);
    ASSERT_TRUE(closeGauge(g));
    EXPECT_GT(names.size(), static_cast<size_t>(cycle)) << "block names for the cycles";
    for (const std::string& name : names) {
        EXPECT_FALSE(atomPresent(name.c_str())) << "a global atom left behind: " << name;
    }
    EXPECT_TRUE(stopModule(m));
    std::printf("soak: %d module restarts in %lu s; polling resumed within %.3f s each time; "
                "largest poll gap %.3f s; %zu block names, none left as an atom\n",
                cycle, static_cast<unsigned long>((nowMs() - started) / 1000), maxResume, maxGap,
                names.size());
}

} // namespace
