// Benchmarks of the whole gauge under Wine on the Wine environment's display, printed as a table.
// A benchmark, not a test: no figure passes or fails. GoogleTest only carries the driver's
// fixture, so a step that cannot be done (no window, no module, nothing measured) ends the run
// with a failure and the fixture's account of it, instead of a table with holes.
//
//   (a) latency from the module changing the airspeed to the first frame on the screen whose
//       needle shows it: median and 95th percentile over CHANGES changes between 60 and 150 kt
//   (b) the gauge's CPU time per second with the link up (steady, and with the demo flight) and
//       with it down, from /proc/PID/stat of its Linux process; the module double's and the
//       wineserver's beside it
//   (c) time from starting the process to its first frame on the screen, over STARTS starts
//   (d) exchanges per second that the polling worker reaches against the module double
//   (e) a module that stops answering for 3 s while the link stays up, HANGS times: from its last
//       answer to the lamp on the screen, from its next answer to the lamp gone (median, max)
//
//   gauge_bench.exe [CHANGES] [STARTS] [HANGS]   (240, 7 and 12; scripts/bench.sh runs it)
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "wine_driver.h"

namespace {

int changeCount = 240;
int startCount = 7;
int hangCount = 12;

// ---- figures ----------------------------------------------------------------------------------

struct Stats {
    double median, p95, min, max;
    size_t n;
};

// Median and 95th percentile (nearest rank), min, max and count; false for no numbers.
bool statsOf(std::vector<double> v, Stats* s) {
    if (v.empty()) {
        return false;
    }
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s->median = n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    const size_t rank = std::max<size_t>(1, static_cast<size_t>(std::ceil(0.95 * n)));
    s->p95 = v[rank - 1];
    s->min = v.front();
    s->max = v.back();
    s->n = n;
    return true;
}

std::string fixed(double v, int places) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", places, v);
    return text;
}

std::vector<std::string> rows;

void row(const std::string& figure, const std::string& value) {
    char line[256];
    std::snprintf(line, sizeof line, "%-72s %s", figure.c_str(), value.c_str());
    rows.push_back(line);
}

// ---- Linux processes, read through Wine's Z: drive ------------------------------------------
// Under the Wine 10 platforms the programs run inside that system, whose /proc shows its own
// processes: the gauge's, the module's and the wineserver's alike.

// The kernel's clock ticks per second in /proc's figures (USER_HZ, 100 on every Linux of this
// architecture).
constexpr double TICKS_PER_S = 100;

std::string procText(const std::string& path) {
    std::string text;
    readWholeFile(windowsPath("/proc/" + path), &text);
    return text;
}

std::vector<unsigned> procEntries(const std::string& dir) {
    std::vector<unsigned> ids;
    for (const std::wstring& name : folderEntries(widePath(windowsPath("/proc/" + dir)))) {
        if (!name.empty() && name.find_first_not_of(L"0123456789") == std::wstring::npos) {
            ids.push_back(static_cast<unsigned>(std::wcstoul(name.c_str(), nullptr, 10)));
        }
    }
    return ids;
}

bool inThisPrefix(unsigned pid) {
    const std::string environment = procText(std::to_string(pid) + "/environ");
    const std::string entry = "WINEPREFIX=" + environmentText("WINEPREFIX");
    for (size_t at = 0; at < environment.size(); at = environment.find('\0', at) + 1) {
        if (environment.compare(at, entry.size() + 1, entry.c_str(), entry.size() + 1) == 0) {
            return true;
        }
        if (environment.find('\0', at) == std::string::npos) {
            break;
        }
    }
    return false;
}

std::string baseName(const std::string& path) {
    return path.substr(path.find_last_of("/\\") + 1);
}

// The processes of this prefix whose command line names `program` (Wine's loader running that
// Windows program), or whose name is one of `names`.
std::vector<unsigned> prefixProcesses(const std::string& program,
                                      const std::vector<std::string>& names = {}) {
    std::vector<unsigned> found;
    for (unsigned pid : procEntries("")) {
        const std::string id = std::to_string(pid);
        bool match = false;
        if (!program.empty()) {
            match = procText(id + "/cmdline").find(program) != std::string::npos;
        } else {
            std::string comm = procText(id + "/comm");
            comm.erase(comm.find_last_not_of("\n") + 1);
            match = std::find(names.begin(), names.end(), comm) != names.end();
        }
        if (match && inThisPrefix(pid)) {
            found.push_back(pid);
        }
    }
    return found;
}

// utime + stime of a /proc stat line: fields 14 and 15, counted after the name in parentheses.
unsigned long long statTicks(const std::string& stat) {
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    unsigned long utime = 0;
    unsigned long stime = 0;
    std::sscanf(stat.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                &utime, &stime);
    return static_cast<unsigned long long>(utime) + stime;
}

unsigned long long processTicks(unsigned pid) {
    return statTicks(procText(std::to_string(pid) + "/stat"));
}

// The ticks of the process's threads whose names begin with `prefix` ("" for all).
unsigned long long threadTicks(unsigned pid, const std::string& prefix) {
    unsigned long long sum = 0;
    const std::string task = std::to_string(pid) + "/task";
    for (unsigned tid : procEntries(task)) {
        const std::string dir = task + "/" + std::to_string(tid);
        if (procText(dir + "/comm").compare(0, prefix.size(), prefix) == 0) {
            sum += statTicks(procText(dir + "/stat"));
        }
    }
    return sum;
}

// The Direct3D 9's own threads: wined3d's command stream, or DXVK's (its command stream, its
// submission and presentation queues).
std::string direct3dThreads() {
    return platformD3d9() == "dxvk" ? "dxvk-" : "wined3d_cs";
}

struct Cpu {
    double gauge, module, server; // ms of CPU per second; server < 0 when not found
    double direct3d, rasteriser, rest;
};

// ms of CPU per second of the gauge, module and server over `seconds`; for the gauge also how
// much of it went to the Direct3D 9's threads and to the software rasteriser's, and the rest (the
// gauge's own threads and Wine's others): the shares of its threads' tick counts, applied to the
// process's total (this kernel's per-thread ticks add up to more than the process's own figure).
Cpu cpuOver(unsigned gauge, unsigned module, unsigned server, DWORD seconds) {
    const unsigned long long g0 = processTicks(gauge);
    const unsigned long long m0 = module != 0 ? processTicks(module) : 0;
    const unsigned long long s0 = server != 0 ? processTicks(server) : 0;
    const unsigned long long d0 = threadTicks(gauge, direct3dThreads());
    const unsigned long long l0 = threadTicks(gauge, "llvmpipe-");
    const unsigned long long a0 = threadTicks(gauge, "");
    Sleep(seconds * 1000);
    const unsigned long long d1 = threadTicks(gauge, direct3dThreads());
    const unsigned long long l1 = threadTicks(gauge, "llvmpipe-");
    const unsigned long long a1 = threadTicks(gauge, "");
    auto perSecond = [&](unsigned long long from, unsigned long long to) {
        return std::round(static_cast<double>(to - from) * 1000 / TICKS_PER_S / seconds);
    };
    Cpu c = {};
    c.gauge = perSecond(g0, processTicks(gauge));
    c.module = module != 0 ? perSecond(m0, processTicks(module)) : -1;
    c.server = server != 0 ? perSecond(s0, processTicks(server)) : -1;
    const double all = a1 > a0 ? static_cast<double>(a1 - a0) : 1;
    c.direct3d = std::round(c.gauge * static_cast<double>(d1 - d0) / all);
    c.rasteriser = std::round(c.gauge * static_cast<double>(l1 - l0) / all);
    c.rest = c.gauge - c.direct3d - c.rasteriser;
    return c;
}

std::string msPerS(double v) {
    return v < 0 ? "-" : fixed(v, 0);
}

// ---- Wine's fps trace of the gauge -------------------------------------------------------------
// Wine writes the traces of a program started from another onto the Linux standard error of the
// one that started it, here this program's: QUILL_WINE_TRACE names that file (scripts/bench.sh
// sends it there). Of the programs here only the gauge traces.

std::string tracePath() {
    return windowsPath(environmentText("QUILL_WINE_TRACE"));
}

size_t lineCount(const std::string& path) {
    std::string text;
    readWholeFile(path, &text);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The median rate of the trace's lines after the first `mark` lines; false when there are none.
// Wine writes one about once a second for wglSwapBuffers under wined3d, and in Wine 10 for a
// Vulkan present (DXVK's) the same way.
bool framesPerSecondSince(const std::string& path, size_t mark, double* fps) {
    std::string text;
    readWholeFile(path, &text);
    std::vector<double> rates;
    size_t line = 0;
    for (size_t at = 0; at < text.size(); ++line) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const size_t approx = text.find(" @ approx ", at);
        const size_t fps = text.find(":fps:", at);
        if (line >= mark && approx < end && fps < end) {
            rates.push_back(std::atof(text.c_str() + approx + 10));
        }
        at = end + 1;
    }
    Stats s = {};
    if (!statsOf(rates, &s)) {
        return false;
    }
    *fps = s.median;
    return true;
}

std::string perFrame(double cpu, double fps) {
    return fps > 0 ? fixed(cpu / fps, 1) : "-";
}

// ---- the module's log -------------------------------------------------------------------------

struct LoggedLine {
    double seconds;
    std::string text;
};

std::vector<LoggedLine> loggedLines(const ModuleProcess& m) {
    const std::string log = moduleProcessLog(&m);
    std::vector<LoggedLine> lines;
    for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string text = log.substr(at, end - at);
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        lines.push_back({logSeconds(text), text});
    }
    return lines;
}

// Appends a command to the module's control file without waiting for the module to take it.
bool appendControl(ModuleProcess& m, const std::string& command) {
    ++m.controlLines;
    return appendModuleControl(m.controlPath, {command});
}

std::string pidHex(DWORD pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(pid));
    return text;
}

// One airspeed change of the latency run: its command's number, the speed, when it was written.
struct Change {
    int line;
    int knots;
    long long wroteUs;
};

struct Latency {
    std::vector<double> latency, apply;
    int missed;
    double driftMs;
};

// When the module applied each change, on the realtime clock: its log's t= stamps run on its own
// clock, whose offset to the realtime clock is the smallest gap from a write to its application
// (the module takes a command within about a millisecond of its write, so over hundreds of
// writes the smallest gap is close to nothing). Then each change's first reading on the screen
// that shows the needle at its speed (fact 1 for 150 kt, 0 for 60 kt) before the next change.
bool analyseLatency(const std::vector<LoggedLine>& lines, const std::vector<Change>& changes,
                    const std::vector<PictureChange>& seen, Latency* out) {
    std::map<int, double> applied;
    for (const LoggedLine& l : lines) {
        int number = 0;
        if (std::sscanf(l.text.c_str(), "t=%*f control line=%d cmd=\"set 0x02BC", &number) == 1 &&
            l.text.size() > 3 && l.text.compare(l.text.size() - 3, 3, " ok") == 0) {
            applied[number] = l.seconds * 1e6;
        }
    }
    bool any = false;
    double offset = 0;
    double first = 0;
    double second = 0;
    bool haveFirst = false;
    bool haveSecond = false;
    for (size_t i = 0; i < changes.size(); ++i) {
        const auto a = applied.find(changes[i].line);
        if (a == applied.end()) {
            continue;
        }
        const double d = a->second - static_cast<double>(changes[i].wroteUs);
        offset = any ? std::min(offset, d) : d;
        any = true;
        if (i < changes.size() / 2) {
            first = haveFirst ? std::min(first, d) : d;
            haveFirst = true;
        } else {
            second = haveSecond ? std::min(second, d) : d;
            haveSecond = true;
        }
    }
    if (!any) {
        return false;
    }
    // The same offset from either half of the run: the two clocks keep step.
    out->driftMs = (second - first) / 1000;
    out->missed = 0;
    size_t j = 0;
    for (size_t i = 0; i < changes.size(); ++i) {
        const auto a = applied.find(changes[i].line);
        if (a == applied.end()) {
            ++out->missed;
            continue;
        }
        const double at = a->second - offset;
        out->apply.push_back((at - static_cast<double>(changes[i].wroteUs)) / 1000);
        const int want = changes[i].knots == 150 ? 1 : 0;
        double limit = 1e30;
        if (i + 1 < changes.size()) {
            const auto next = applied.find(changes[i + 1].line);
            if (next != applied.end()) {
                limit = next->second - offset;
            }
        }
        while (j < seen.size() && static_cast<double>(seen[j].realtimeUs) <= at) {
            ++j;
        }
        bool shown = false;
        for (size_t k = j; k < seen.size() && static_cast<double>(seen[k].realtimeUs) < limit;
             ++k) {
            if (seen[k].fact == want && seen[k].shown) {
                out->latency.push_back((static_cast<double>(seen[k].realtimeUs) - at) / 1000);
                shown = true;
                break;
            }
        }
        if (!shown) {
            ++out->missed;
        }
    }
    return true;
}

std::wstring ownProgram() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// What starting any program costs under Wine here: this program started with --trivial, which
// ends at once, from CreateProcess to its end; -1 when it could not be started.
double trivialProgramMs() {
    std::wstring line = L"\"" + ownProgram() + L"\" --trivial";
    std::vector<wchar_t> text(line.begin(), line.end());
    text.push_back(0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    const long long t0 = realtimeMicros();
    if (!CreateProcessW(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return -1;
    }
    const bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
    const long long t1 = realtimeMicros();
    if (!ended) {
        TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ended ? static_cast<double>((t1 - t0) / 1000) : -1;
}

class GaugeBench : public GaugeWineTest {};

TEST_F(GaugeBench, Figures) {
    std::printf("bench: %d airspeed changes, %d starts, %d hangs; under Wine (%s, Direct3D 9 by "
                "%s), software rendering on Xvfb\n",
                changeCount, startCount, hangCount, winePlatform().c_str(), platformD3d9().c_str());
    std::fflush(stdout);
    std::mt19937 random(GetTickCount());

    // ---- (c) start to first frame -------------------------------------------------------------
    // Without a module the first frame carries the red lamp. The window's frame is placed at
    // (100, 100); its client area's origin is found once.
    const std::string startText = savedText(settingsWith(0, 100, 100, 0x9000));
    ASSERT_TRUE(writeWholeFile(gaugeFolder("start-probe") + "\\Tarnwick.ini", startText));
    Gauge& probe = startGauge("start-probe");
    WindowFacts facts = {};
    ASSERT_TRUE(windowFacts(probe, &facts));
    ASSERT_TRUE(closeGauge(probe));
    std::vector<double> startMs;
    for (int i = 1; i <= startCount; ++i) {
        SCOPED_TRACE("start " + std::to_string(i));
        const std::string name = "start-" + std::to_string(i);
        ASSERT_TRUE(writeWholeFile(gaugeFolder(name) + "\\Tarnwick.ini", startText));
        PictureWatch* watch =
            startPictureWatch(nullptr, facts.clientOrigin, {lampFact(true)}, 35000);
        // The watch's first reading comes before the start, so that the lamp's red is a change.
        for (DWORD t0 = nowMs(); pictureWatchChanges(watch).empty() && nowMs() - t0 < 10000;) {
            Sleep(5);
        }
        const long long t0 = realtimeMicros();
        Gauge& g = launchGauge(name);
        long long lampAt = 0;
        for (DWORD since = nowMs(); lampAt == 0 && nowMs() - since < 30000 && g.running();) {
            Sleep(20);
            for (const PictureChange& c : pictureWatchChanges(watch)) {
                if (c.shown && lampAt == 0) {
                    lampAt = c.realtimeUs;
                }
            }
        }
        stopPictureWatch(watch);
        g.window = waitForProcessWindow(g.process.dwProcessId, 10000);
        ASSERT_NE(lampAt, 0) << "no first frame with the lamp at " << facts.clientOrigin.x << ","
                             << facts.clientOrigin.y << " within 30 s of the start";
        startMs.push_back(static_cast<double>(lampAt - t0) / 1000);
        ASSERT_TRUE(closeGauge(g));
    }
    std::vector<double> trivialMs;
    for (int i = 1; i <= startCount; ++i) {
        const double ms = trivialProgramMs();
        ASSERT_GE(ms, 0) << "the trivial program (this one, --trivial) did not run";
        trivialMs.push_back(ms);
    }

    // ---- one gauge linked to a module for (a), (b), (d) ----------------------------------------
    ASSERT_TRUE(writeWholeFile(gaugeFolder("main") + "\\Tarnwick.ini",
                               savedText(settingsWith(0, 0, 0, 0x9000))));
    // Wine's fps trace prints the rate of presented frames about once a second.
    ASSERT_FALSE(tracePath().empty())
        << "QUILL_WINE_TRACE names no file (scripts/bench.sh sets it)";
    Gauge& g = startGauge("main", {"WINEDEBUG=-all,trace+fps"});
    ASSERT_NE(g.window, nullptr);
    ModuleProcess& m = startModule("--ias 60");
    ASSERT_TRUE(moduleProcessRunning(&m));
    const std::string block = "block=FsasmLib:IPC:" + pidHex(g.process.dwProcessId) + ":";
    std::string line;
    ASSERT_TRUE(waitLogLine(m, {block, "rec=0:read:0x02BC:4:", "end=54 reply=1"}, 10000, &line))
        << "the gauge does not poll";
    ASSERT_TRUE(shows(g, 5000, needleAt(60, 150))) << "linked";
    const std::vector<unsigned> gaugeProcs =
        prefixProcesses(baseName(environmentText("QUILL_GAUGE_EXE")));
    const std::vector<unsigned> moduleProcs =
        prefixProcesses(baseName(environmentText("QUILL_MODULE_EXE")));
    const std::vector<unsigned> servers = prefixProcesses("", {"wineserver", "wineserver64"});
    ASSERT_EQ(gaugeProcs.size(), 1u) << "the gauge's Linux process (one of this prefix)";
    ASSERT_EQ(moduleProcs.size(), 1u) << "the module double's Linux process";
    const unsigned gaugeProc = gaugeProcs[0];
    const unsigned moduleProc = moduleProcs[0];
    const unsigned server = servers.size() == 1 ? servers[0] : 0;

    // ---- (d) exchanges per second --------------------------------------------------------------
    Sleep(5000);
    std::vector<double> perSecond(5, 0);
    {
        const std::vector<LoggedLine> lines = loggedLines(m);
        ASSERT_FALSE(lines.empty());
        const double to = lines.back().seconds;
        for (const LoggedLine& l : lines) {
            if (l.text.find(block) != std::string::npos && l.seconds > to - 5 && l.seconds <= to) {
                perSecond[static_cast<size_t>(to - l.seconds)] += 1;
            }
        }
    }
    Stats rate = {};
    statsOf(perSecond, &rate);
    ASSERT_GT(rate.max, 0) << "no poll exchange of the gauge in the module's log's last 5 s";

    // ---- (b) CPU per second ---------------------------------------------------------------------
    const DWORD cpuSeconds = 10;
    size_t mark = lineCount(tracePath());
    const Cpu up = cpuOver(gaugeProc, moduleProc, server, cpuSeconds);
    double fpsUp = 0;
    ASSERT_TRUE(framesPerSecondSince(tracePath(), mark, &fpsUp))
        << "no fps trace of the gauge in " << tracePath();
    ASSERT_TRUE(control(m, "flight demo"));
    mark = lineCount(tracePath());
    const Cpu fly = cpuOver(gaugeProc, moduleProc, server, cpuSeconds);
    double fpsFly = 0;
    ASSERT_TRUE(framesPerSecondSince(tracePath(), mark, &fpsFly));
    ASSERT_TRUE(controlAtOnce(m, {"flight stop", "set 0x02BC 60kt"}));
    ASSERT_TRUE(shows(g, 5000, needleAt(60, 150))) << "before the latency run";

    // ---- (a) latency ----------------------------------------------------------------------------
    // The watch looks at the needle at both speeds: fact 0 is 60 kt, fact 1 is 150 kt.
    PictureWatch* watch = startPictureWatch(
        g.window, POINT{},
        {needleFact(needleDegreesFor(60), true), needleFact(needleDegreesFor(150), true)},
        static_cast<DWORD>(changeCount) * 250 + 10000);
    std::vector<Change> changes;
    for (int i = 1; i <= changeCount; ++i) {
        const int knots = i % 2 == 0 ? 60 : 150;
        const long long wrote = realtimeMicros();
        ASSERT_TRUE(appendControl(m, "set 0x02BC " + std::to_string(knots) + "kt"));
        changes.push_back({m.controlLines, knots, wrote});
        // 150 to 250 ms apart, so that changes fall at every phase of the gauge's loop.
        Sleep(150 + random() % 100);
    }
    Sleep(500);
    const std::vector<PictureChange> seen = stopPictureWatch(watch);
    ASSERT_TRUE(moduleProcessWaitLog(&m, "control line=" + std::to_string(m.controlLines) + " "))
        << "the module did not take the last airspeed change";
    Latency latency = {};
    ASSERT_TRUE(analyseLatency(loggedLines(m), changes, seen, &latency))
        << "no airspeed change of the run in the module's log";
    Stats lat = {};
    ASSERT_TRUE(statsOf(latency.latency, &lat))
        << "no change seen on the screen (" << seen.size() << " readings changed)";
    Stats apply = {};
    statsOf(latency.apply, &apply);

    // ---- (e) stale readings ---------------------------------------------------------------------
    ASSERT_TRUE(control(m, "set 0x02BC 60kt"));
    ASSERT_TRUE(shows(g, 5000, needleAt(60, 150))) << "before the hangs";
    std::vector<double> hangOn, hangOff, hangNeedle;
    int newConnections = 0;
    for (int i = 1; i <= hangCount; ++i) {
        Hang hang = {};
        ASSERT_TRUE(measureHang(g, m, 3000, i % 2 == 0 ? 60 : 150, 30, &hang)) << "hang " << i;
        // Each the end of the span the watch leaves that favours the gauge.
        hangOn.push_back(hang.on.earliest);
        hangOff.push_back(hang.off.earliest);
        hangNeedle.push_back(hang.needle.earliest);
        newConnections += hang.sameConnection ? 0 : 1;
        Sleep(200 + random() % 300);
    }
    Stats on = {}, off = {}, needle = {};
    statsOf(hangOn, &on);
    statsOf(hangOff, &off);
    statsOf(hangNeedle, &needle);

    // ---- (b) link down --------------------------------------------------------------------------
    ASSERT_TRUE(stopModule(m));
    ASSERT_TRUE(shows(g, 5000, {lampFact(true)})) << "module gone";
    Sleep(1000);
    mark = lineCount(tracePath());
    const Cpu down = cpuOver(gaugeProc, 0, server, cpuSeconds);
    double fpsDown = 0;
    ASSERT_TRUE(framesPerSecondSince(tracePath(), mark, &fpsDown));
    ASSERT_TRUE(closeGauge(g));

    // ---- table ----------------------------------------------------------------------------------
    Stats start = {}, trivial = {};
    statsOf(startMs, &start);
    statsOf(trivialMs, &trivial);
    const std::string ms = " ms";
    row("(a) module sets airspeed -> needle on screen, median", fixed(lat.median, 2) + ms);
    row("(a) module sets airspeed -> needle on screen, 95th percentile", fixed(lat.p95, 2) + ms);
    row("(a)   min / max / changes seen / missed", fixed(lat.min, 2) + " / " + fixed(lat.max, 2) +
                                                       " ms / " + std::to_string(lat.n) + " / " +
                                                       std::to_string(latency.missed));
    row("(a)   driver's write -> module applied it, median / max",
        fixed(apply.median, 2) + " / " + fixed(apply.max, 2) + ms);
    row("(a)   module clock to realtime: offset from 2nd half - from 1st half",
        fixed(latency.driftMs, 3) + ms);
    row("(b) gauge CPU per second, link up, steady airspeed", msPerS(up.gauge) + " ms/s");
    row("(b) gauge CPU per second, link up, demo flight", msPerS(fly.gauge) + " ms/s");
    row("(b) gauge CPU per second, link down (lamp)", msPerS(down.gauge) + " ms/s");
    auto three = [](double a, double b, double c) {
        return msPerS(a) + " / " + msPerS(b) + " / " + msPerS(c);
    };
    row("(b)   of which Wine's Direct3D thread, up / demo / down",
        three(up.direct3d, fly.direct3d, down.direct3d) + " ms/s");
    row("(b)   of which the software rasteriser, up / demo / down",
        three(up.rasteriser, fly.rasteriser, down.rasteriser) + " ms/s");
    row("(b)   the rest (gauge's threads, Wine's others), up / demo / down",
        three(up.rest, fly.rest, down.rest) + " ms/s");
    row("(b)   frames presented per second, up / demo / down",
        fixed(fpsUp, 2) + " / " + fixed(fpsFly, 2) + " / " + fixed(fpsDown, 2));
    row("(b)   gauge CPU per frame, up / demo / down", perFrame(up.gauge, fpsUp) + " / " +
                                                           perFrame(fly.gauge, fpsFly) + " / " +
                                                           perFrame(down.gauge, fpsDown) + ms);
    row("(b)   up / down", down.gauge > 0 ? fixed(up.gauge / down.gauge, 2) : "-");
    row("(b)   module double, link up steady / demo",
        msPerS(up.module) + " / " + msPerS(fly.module) + " ms/s");
    row("(b)   wineserver, link up steady / demo / down",
        three(up.server, fly.server, down.server) + " ms/s");
    row("(c) process start -> first frame, median of " + std::to_string(start.n),
        fixed(start.median, 2) + ms);
    row("(c)   min / max", fixed(start.min, 2) + " / " + fixed(start.max, 2) + ms);
    row("(c)   a trivial program under Wine, start to end, median (min / max)",
        fixed(trivial.median, 2) + " ms (" + fixed(trivial.min, 2) + " / " + fixed(trivial.max, 2) +
            ")");
    row("(d) polling worker exchanges per second, median of 5 s", fixed(rate.median, 2));
    row("(d)   min / max", fixed(rate.min, 2) + " / " + fixed(rate.max, 2));
    row("(e) module's last answer -> lamp on the screen, median / max of " + std::to_string(on.n) +
            " hangs",
        fixed(on.median, 2) + " / " + fixed(on.max, 2) + ms);
    row("(e) module's next answer -> lamp gone, median / max",
        fixed(off.median, 2) + " / " + fixed(off.max, 2) + ms);
    row("(e) module's next answer -> needle at its airspeed, median / max",
        fixed(needle.median, 2) + " / " + fixed(needle.max, 2) + ms);
    row("(e)   hangs that cost the connection", std::to_string(newConnections));
    std::printf("\n%-72s %s\n", "figure", "value");
    for (const std::string& r : rows) {
        std::printf("%s\n", r.c_str());
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--trivial") {
        return 0;
    }
    // Only a failure's account beside the table.
    GTEST_FLAG_SET(brief, true);
    ::testing::InitGoogleTest(&argc, argv);
    int* counts[] = {&changeCount, &startCount, &hangCount};
    for (int i = 1; i < argc && i <= 3; ++i) {
        const int n = std::atoi(argv[i]);
        if (n < 1) {
            std::fprintf(stderr, "usage: gauge_bench [CHANGES] [STARTS] [HANGS]  (240, 7, 12)\n");
            return 2;
        }
        *counts[i - 1] = n;
    }
    return RUN_ALL_TESTS();
}
