// The real gauge against the module double doing everything a module can do to it: vanishing
// and returning, hanging past every try of an exchange, replying 0, reporting versions the
// gauge must refuse, corrupting or mangling the blocks it serves; then a second gauge beside the
// first. After each fault the lamp (or the last readings) must show as they should, the link
// must come back, and live readings must reach the needle again. Across the run the first
// gauge's handles, threads and private memory must not grow, and no block's global atom may
// outlive the gauges.
#include "wine_driver.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace {

// Gives a start index for waitLogLine: taken just before a command, it keeps older lines from
// matching. Only finished lines count, so a line still being written falls after the mark.
size_t lineCount(const ModuleProcess& m) {
    const std::string log = moduleProcessLog(&m);
    return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
}

// Returns the field with its "block=" prefix, up to the next space or the end of the line, and an
// empty string where the line names no block. Comparing two results tells whether two exchanges
// went over the same connection.
std::string blockIn(const std::string& line) {
    const size_t at = line.find("block=");
    return at == std::string::npos ? "" : line.substr(at, line.find(' ', at) - at);
}

class StressFaults : public GaugeWineTest {
protected:
    // The process ID, in upper-case hex without leading zeros, tells the gauges' blocks apart: ID
    // 300 gives "block=FsasmLib:IPC:12C:". The closing colon keeps 12C from matching a longer ID
    // such as 12C4.
    std::string blockPrefix(const Gauge& g) {
        char text[48];
        std::snprintf(text, sizeof text,
                      "block=FsasmLib:IPC:%lX:", static_cast<unsigned long>(g.process.dwProcessId));
        return text;
    }
    // A poll exchange of the gauge as the gauge must lay it out, served with reply 1.
    std::vector<std::string> poll(const Gauge& g) {
        // Each record takes 16 bytes and then its data: 4 bytes at 0 put the next record at 20, 1
        // byte there puts the third at 37, and 1 more byte puts the end at 54. A gauge matches
        // only if its ring byte is set to 0x9000.
        return {blockPrefix(g), "rec=0:read:0x02BC:4:", "rec=20:read:0x9000:1:",
                "rec=37:read:0x0280:1:", "end=54 reply=1"};
    }
    // Says nothing of the reply, so it matches accepted, refused and mangled handshakes alike;
    // callers append the field they want. The offset read by record 0 sets it apart from a poll,
    // which starts with 0x02BC.
    std::vector<std::string> handshake(const Gauge& g) {
        return {blockPrefix(g), "rec=0:read:0x3304:4:"};
    }
    // Meant for 60 and 150 only, the two airspeeds this test serves: whichever is asked for, the
    // other goes to needleAt as the second value.
    std::vector<PictureFact> linkedAt(float knots) {
        std::vector<PictureFact> facts = needleAt(knots, knots == 60 ? 150 : 60);
        facts.push_back(lampFact(false));
        return facts;
    }
    // The lamp on while the needle stays where the last good reading put it, as after a lost or
    // refused link.
    std::vector<PictureFact> lampWithNeedleAt(float knots) {
        std::vector<PictureFact> facts = needleAt(knots, knots == 60 ? 150 : 60);
        facts.push_back(lampFact(true));
        return facts;
    }
    // A module that will not stop is recorded as a failure, but the new one is started all the
    // same. The caller must take the returned module in place of its own, and call keepNames on
    // the old one first, as its log is out of reach afterwards.
    ModuleProcess& restart(ModuleProcess* m, const std::string& options) {
        if (m != nullptr && moduleProcessRunning(m)) {
            EXPECT_TRUE(stopModule(*m));
        }
        return startModule(options);
    }
};

// One gauge lives through all the parts, and each part leans on the state the one before left: the
// module running, the link up, the needle at a known speed. That is why most steps are ASSERTs,
// which end the test. A new part must undo its module commands before it ends.
TEST_F(StressFaults, EverythingAModuleCanDo) {
    const std::string cyclesText = environmentText("PROOF_CYCLES");
    // At least 2 cycles are needed, because the baseline sample for the leak check is taken in the
    // second.
    const int cycles = cyclesText.empty() ? 20 : std::atoi(cyclesText.c_str());
    std::set<std::string> names;
    // Gathers the bare atom names, without "block=", from a module's log; the set drops the
    // repeats of each poll. It must run before m is pointed at another module, or the names in the
    // old log escape the atom check at the end.
    auto keepNames = [&](const ModuleProcess& m) {
        const std::string log = moduleProcessLog(&m);
        for (size_t at = log.find("block=FsasmLib:IPC:"); at != std::string::npos;
             at = log.find("block=FsasmLib:IPC:", at + 1)) {
            names.insert(log.substr(at + 6, log.find(' ', at) - at - 6));
        }
    };
    std::string line;
    size_t lineNo = 0;

    Gauge& a = startGauge("a");
    ASSERT_NE(a.window, nullptr);
    const DWORD aStarted = nowMs();
    ASSERT_TRUE(shows(a, 10000, {lampFact(true)})) << "no module";
    ModuleProcess* m = &startModule("--ias 60");
    ASSERT_TRUE(waitLogLine(*m, poll(a), 10000, &line));
    ASSERT_TRUE(shows(a, 5000, linkedAt(60))) << "first link";

    ProcessSample warm = {}, sample = {};
    std::string error;
    {
        SCOPED_TRACE("the module vanishes and returns");
        double maxDelay = 0;
        for (int i = 1; i <= cycles; ++i) {
            SCOPED_TRACE("cycle " + std::to_string(i));
            keepNames(*m);
            ASSERT_TRUE(stopModule(*m));
            ASSERT_TRUE(shows(a, 5000, {lampFact(true)})) << "module gone";
            // Odd cycles serve 150 and even ones 60, starting from the 60 of the first link. The
            // speed thus changes in every cycle, and a needle left at its old reading cannot pass.
            const int speed = i % 2 == 0 ? 60 : 150;
            m = &startModule("--ias " + std::to_string(speed));
            std::string ready;
            ASSERT_TRUE(waitLogLine(*m, {"ready class="}, 1000, &ready));
            ASSERT_TRUE(waitLogLine(*m, poll(a), 10000, &line));
            // Both times come from the module's own log, so the test's own waiting does not count
            // in the delay.
            maxDelay = std::max(maxDelay, logSeconds(line) - logSeconds(ready));
            ASSERT_TRUE(shows(a, 5000, linkedAt(static_cast<float>(speed))));
            // The baseline is taken after two reconnects and a pause of a second, so that what the
            // first links allocate once is not taken for growth.
            if (i == 2) {
                Sleep(1000);
                ASSERT_TRUE(sampleProcessFacts(a.process.dwProcessId, &warm, &error)) << error;
            }
        }
        // Resident memory settles some time after the start.
        const DWORD since = nowMs() - aStarted;
        // The subtraction is unsigned and would wrap if the settling time were already over.
        if (since < RESIDENT_SETTLE_MS) {
            Sleep(RESIDENT_SETTLE_MS - since);
        }
        EXPECT_LE(maxDelay, 5)
            << "a reconnect took long (the connection worker retries every second)";
    }
    ASSERT_TRUE(sampleProcessFacts(a.process.dwProcessId, &sample, &error)) << error;
    // Resident memory gets this later baseline of its own; the warm sample was taken too early for
    // it.
    const unsigned long long settledResident = sample.residentBytes;

    {
        SCOPED_TRACE("the module hangs past all nine tries of an exchange");
        ASSERT_TRUE(control(*m, "set 0x02BC 60kt"));
        ASSERT_TRUE(shows(a, 3000, needleAt(60, 150)));
        const size_t hangLine = lineCount(*m);
        Hang h = {};
        ASSERT_TRUE(measureHang(a, *m, 20000, 150, 40, &h));
        // The measured times are ranges. The upper limit is held against the earliest time and the
        // lower one against the latest, so the coarseness of the measuring alone cannot fail the
        // test. A lamp lit up to 1500 ms late in a hang of 20000 ms leaves the 18500 ms asked for
        // below.
        EXPECT_LE(h.on.earliest, 1500) << "the lamp came on late after the module's last answer";
        EXPECT_GE(h.lit.latest, 18500) << "the lamp was on for a part of the 20 s only";
        // Only lines after the hang began count, and the poll below is sought from the handshake
        // on: a link made anew shows in that order.
        ASSERT_TRUE(waitLogLine(*m, handshake(a), 30000, &line, hangLine, &lineNo))
            << "no new handshake after the hang";
        ASSERT_TRUE(waitLogLine(*m, poll(a), 10000, &line, lineNo));
        EXPECT_TRUE(shows(a, 5000, linkedAt(150))) << "after the hang";
    }
    {
        SCOPED_TRACE("a short hang: the second try gets through");
        // Starting at the log's present end makes this a poll of now, so its block name is that of
        // the connection the hang is about to try.
        ASSERT_TRUE(waitLogLine(*m, poll(a), 5000, &line, lineCount(*m)));
        const std::string before = blockIn(line);
        Hang h = {};
        ASSERT_TRUE(measureHang(a, *m, 2500, 60, 30, &h));
        // The two checks allow 500 ms either way: 1000 to 2000 ms around the 1500 expected.
        EXPECT_GE(h.lit.latest, 1000) << "about 1500 ms of lamp expected";
        EXPECT_LE(h.lit.earliest, 2000) << "about 1500 ms of lamp expected";
        EXPECT_TRUE(shows(a, 3000, needleAt(60, 150)));
        ASSERT_TRUE(waitLogLine(*m, poll(a), 5000, &line, lineCount(*m)));
        // A new open attempt takes a new block name, so the same name before and after means the
        // link was never dropped.
        EXPECT_TRUE(h.sameConnection && blockIn(line) == before)
            << "the short hang cost the connection";
    }
    {
        SCOPED_TRACE("a slow module");
        ASSERT_TRUE(control(*m, "slow 300"));
        // The lamp is watched for the whole 2 s, as the check returns early only if it comes on.
        EXPECT_FALSE(shows(a, 2000, {lampFact(true)})) << "the lamp came on for a slow module";
        ASSERT_TRUE(control(*m, "set 0x02BC 150kt"));
        EXPECT_TRUE(shows(a, 3000, linkedAt(150)));
        ASSERT_TRUE(control(*m, "slow 0"));
    }
    {
        SCOPED_TRACE("the module replies 0");
        const size_t from = lineCount(*m);
        ASSERT_TRUE(control(*m, "reply 0"));
        EXPECT_TRUE(shows(a, 5000, {lampFact(true)}));
        // The airspeed changes while every exchange is refused. The needle must stay at 150, so a
        // gauge that used a refused answer would give itself away by showing 60.
        ASSERT_TRUE(control(*m, "set 0x02BC 60kt"));
        std::vector<std::string> refused = handshake(a);
        refused.push_back(" reply=0");
        ASSERT_TRUE(waitLogLine(*m, refused, 10000, &line, from, &lineNo));
        const std::string first = blockIn(line);
        // The search starts one line past the first refusal, so the same line cannot count as the
        // second attempt.
        ASSERT_TRUE(waitLogLine(*m, refused, 10000, &line, lineNo + 1))
            << "the connection worker did not try again";
        EXPECT_NE(blockIn(line), first) << "two open attempts with one block name";
        EXPECT_TRUE(shows(a, 300, lampWithNeedleAt(150))) << "the last readings kept";
        const size_t back = lineCount(*m);
        ASSERT_TRUE(control(*m, "reply 1"));
        ASSERT_TRUE(waitLogLine(*m, poll(a), 10000, &line, back));
        EXPECT_TRUE(shows(a, 5000, linkedAt(60)));
    }
    for (const char* options : {"--module-version 0x19980004", "--sim-word 0xFADF000B",
                                "--class FS98MAIN --module-version 0x19980004"}) {
        SCOPED_TRACE(std::string("a version the gauge must refuse: ") + options);
        keepNames(*m);
        ASSERT_TRUE(stopModule(*m));
        EXPECT_TRUE(shows(a, 5000, {lampFact(true)})) << "module gone";
        m = &startModule(std::string(options) + " --ias 150");
        ASSERT_TRUE(waitLogLine(*m, handshake(a), 10000, &line, 0, &lineNo));
        ASSERT_TRUE(waitLogLine(*m, handshake(a), 10000, &line, lineNo + 1))
            << "no second open attempt";
        // The new module serves 150 while the needle still stands at 60, and its whole log is
        // searched: neither a poll nor its airspeed may get through.
        EXPECT_EQ(moduleProcessLog(m).find("rec=0:read:0x02BC"), std::string::npos)
            << "the gauge polled a refused module";
        EXPECT_TRUE(shows(a, 300, lampWithNeedleAt(60)));
    }
    {
        SCOPED_TRACE("a module under the fallback class FS98MAIN");
        keepNames(*m);
        m = &restart(m, "--class FS98MAIN --ias 150");
        ASSERT_TRUE(waitLogLine(*m, poll(a), 10000, &line));
        EXPECT_TRUE(shows(a, 5000, linkedAt(150)));
        keepNames(*m);
        m = &restart(m, "--ias 60");
        ASSERT_TRUE(waitLogLine(*m, poll(a), 10000, &line));
        ASSERT_TRUE(shows(a, 5000, needleAt(60, 150))) << "back under UIPCMAIN";
    }
    {
        SCOPED_TRACE("corrupted blocks");
        std::vector<std::string> served = {blockPrefix(a),
                                           "rec=0:read:0x02BC:4:",
                                           "rec=20:read:0x9000:1:",
                                           "rec=37:read:0x0280:1:",
                                           "end=54",
                                           "corrupt="};
        // Applies a corruption to the next poll block: that block's name, and the poll after.
        auto corruptPoll = [&](const std::string& c, std::string* corrupted, std::string* next) {
            // The mark is taken before the command, so the corrupted block cannot slip by. A
            // failed ASSERT in here leaves only the lambda, and the caller's loop goes on.
            const size_t from = lineCount(*m);
            ASSERT_TRUE(control(*m, c));
            ASSERT_TRUE(waitLogLine(*m, served, 5000, &line, from, &lineNo))
                << "'" << c << "' never applied to a poll block";
            *corrupted = blockIn(line);
            // Starts past the corrupted block and asks for reply 1, so it finds the first good
            // poll after it, over the old connection or a new one.
            ASSERT_TRUE(waitLogLine(*m, poll(a), 5000, &line, lineNo + 1));
            *next = blockIn(line);
        };
        // An unknown kind where the end marker was is taken as the end, and a kind rewritten
        // with the same value is no change: every answer is in, the connection stays.
        for (const char* c : {"corrupt kind 3 7", "corrupt kind 1 1"}) {
            std::string corrupted, next;
            corruptPoll(c, &corrupted, &next);
            EXPECT_EQ(next, corrupted) << "'" << c << "' cost the connection";
        }
        // A record that comes back other than it was queued fails the exchange: the gauge
        // closes and links again, with a new block.
        for (const char* c :
             {"corrupt kind 0 7", "corrupt kind 1 7", "corrupt kind 2 0", "corrupt kind 0 2",
              "corrupt size 0 0xFFFFFFFF", "corrupt size 0 0x7F00", "corrupt size 1 0",
              "corrupt size 2 0x10000", "corrupt size 1 0xFFFFFFF0", "corrupt dest 0 0",
              "corrupt dest 0 2", "corrupt dest 1 0xFFFFFFFF", "corrupt dest 2 0x12345678",
              "corrupt offset 1 0x9001"}) {
            std::string corrupted, next;
            corruptPoll(c, &corrupted, &next);
            // Even the smallest change must cost the connection: the last case moves record 1 by a
            // single byte, from 0x9000 to 0x9001.
            EXPECT_NE(next, corrupted)
                << "'" << c << "': the gauge polled on over the same connection";
        }
        // All at once in one block, too.
        const size_t from = lineCount(*m);
        // Sent together so that one poll block takes all three; sent singly, they could be spread
        // over several blocks. The wait below wants all three on one log line.
        ASSERT_TRUE(
            controlAtOnce(*m, {"corrupt kind 1 9", "corrupt size 0 0x8000", "corrupt dest 2 1"}));
        ASSERT_TRUE(
            waitLogLine(*m, {"corrupt=kind", "corrupt=size", "corrupt=dest"}, 5000, &line, from))
            << "three corruptions in one block never applied";
        ASSERT_TRUE(a.running()) << "the gauge ended on a corrupted block";
        ASSERT_TRUE(control(*m, "set 0x02BC 150kt"));
        EXPECT_TRUE(shows(a, 5000, linkedAt(150)));
    }
    {
        SCOPED_TRACE("a module that mangles a header field of every block it serves");
        ASSERT_TRUE(control(*m, "set 0x02BC 60kt"));
        ASSERT_TRUE(shows(a, 3000, needleAt(60, 150)));
        // While it mangles, the module serves 150 kt: that airspeed must never reach the needle.
        const size_t written = lineCount(*m);
        // Both commands must arrive together: an airspeed set ahead of the mangling could go out
        // in a good block and rightly move the needle to 150.
        ASSERT_TRUE(controlAtOnce(*m, {"mangle on", "set 0x02BC 150kt"}));
        // From the module's taking the command on, every block it serves is mangled.
        ASSERT_TRUE(waitLogLine(*m, {"cmd=\"mangle on\" ok"}, 1000, &line, written, &lineNo));
        const size_t from = lineNo + 1;
        EXPECT_FALSE(shows(a, 3000, {needleFact(needleDegreesFor(150), true)}))
            << "the needle showed the airspeed of a mangled block";
        EXPECT_TRUE(shows(a, 500, {lampFact(true)}));
        std::vector<std::string> mangled = handshake(a);
        mangled.push_back(" mangle=");
        ASSERT_TRUE(waitLogLine(*m, mangled, 1000, &line, from, &lineNo));
        ASSERT_TRUE(waitLogLine(*m, mangled, 1000, &line, lineNo + 1))
            << "the connection worker did not try again while mangling";
        // The log is copied before "mangle off" is sent, so good blocks served after that are not
        // counted.
        const std::string log = moduleProcessLog(m);
        size_t at = 0;
        // Skips the first `from` lines: with from = 3 it passes three line ends and stops at the
        // start of the fourth line. The wait above has already seen that many lines.
        for (size_t n = 0; n < from && at != std::string::npos; ++n) {
            at = log.find('\n', at) + 1;
        }
        int unmangled = 0;
        // Takes whole lines only, as a line still being written may lack its " mangle=" field so
        // far.
        for (size_t end; at != std::string::npos && (end = log.find('\n', at)) != std::string::npos;
             at = end + 1) {
            const std::string l = log.substr(at, end - at);
            // Only lines with an exchange stand for a served block; lines that log commands are
            // passed over.
            if (l.find(" exchange=") != std::string::npos &&
                l.find(" mangle=") == std::string::npos) {
                ++unmangled;
            }
        }
        EXPECT_EQ(unmangled, 0) << "blocks served unmangled while mangling";
        ASSERT_TRUE(control(*m, "mangle off"));
        EXPECT_TRUE(shows(a, 3000, linkedAt(150)));
    }
    {
        SCOPED_TRACE("two gauges against one module");
        // Written before the start, as poll(b) matches only if the second gauge reads its ring
        // byte at 0x9000. Its window opens at 400,0.
        ASSERT_TRUE(writeWholeFile(gaugeFolder("b") + "\\" SETTINGS_FILE_NAME,
                                   savedText(settingsWith(1, 400, 0, 0x9000))));
        Gauge& b = startGauge("b");
        ASSERT_NE(b.window, nullptr);
        ASSERT_NE(a.process.dwProcessId, b.process.dwProcessId);
        const size_t from = lineCount(*m);
        // The second gauge's poll is found first and the first gauge's after it, which shows both
        // being served by turns and not one after the other has gone.
        ASSERT_TRUE(waitLogLine(*m, poll(b), 10000, &line, from, &lineNo));
        const std::string blockB = blockIn(line);
        ASSERT_TRUE(waitLogLine(*m, poll(a), 5000, &line, lineNo));
        EXPECT_NE(blockIn(line), blockB) << "both gauges on one block";
        for (int speed : {60, 150}) {
            ASSERT_TRUE(control(*m, "set 0x02BC " + std::to_string(speed) + "kt"));
            EXPECT_TRUE(shows(a, 5000, linkedAt(static_cast<float>(speed))));
            EXPECT_TRUE(shows(b, 5000, linkedAt(static_cast<float>(speed))));
        }
        keepNames(*m);
        ASSERT_TRUE(stopModule(*m));
        EXPECT_TRUE(shows(a, 5000, {lampFact(true)}));
        EXPECT_TRUE(shows(b, 5000, {lampFact(true)}));
        m = &startModule("--ias 60");
        ASSERT_TRUE(waitLogLine(*m, poll(a), 10000, &line));
        ASSERT_TRUE(waitLogLine(*m, poll(b), 10000, &line));
        EXPECT_TRUE(shows(a, 5000, linkedAt(60)));
        EXPECT_TRUE(shows(b, 5000, linkedAt(60)));
        // The second gauge must be closed before the atom check, which covers its block names too.
        ASSERT_TRUE(closeGauge(b));
    }
    SCOPED_TRACE("leaks");
    ASSERT_TRUE(control(*m, "set 0x02BC 150kt"));
    ASSERT_TRUE(shows(a, 5000, needleAt(150, 60)));
    Sleep(1000);
    ASSERT_TRUE(sampleProcessFacts(a.process.dwProcessId, &sample, &error)) << error;
    EXPECT_TRUE(noGrowth(warm, sample, settledResident)) << "after the whole run";
    // The check of atoms below is only worth something while Wine's server, which keeps the
    // global atoms, lives on: the module keeps it up. And an atom that is there must be seen.
    ASSERT_TRUE(waitLogLine(*m, poll(a), 5000, &line, lineCount(*m)));
    // Drops the six characters of "block=" to leave the atom's name.
    const std::string live = blockIn(line).substr(6);
    EXPECT_TRUE(atomPresent(live.c_str())) << "the linked gauge's own atom " << live;
    ASSERT_TRUE(closeGauge(a));
    keepNames(*m);
    // Each cycle links with at least one new block, and the first link adds another: 20 cycles
    // give at least 21 names. Without this check, an empty set would let the loop below pass with
    // nothing looked at.
    EXPECT_GT(names.size(), static_cast<size_t>(cycles)) << "block names in the logs";
    for (const std::string& name : names) {
        EXPECT_FALSE(atomPresent(name.c_str())) << "a global atom left behind: " << name;
    }
    // The module is stopped last, because the atoms could not be judged once it no longer keeps
    // Wine's server up.
    EXPECT_TRUE(stopModule(*m));
}

} // namespace
