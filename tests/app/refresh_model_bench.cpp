// Benchmark, not a test: the real main loop (runMainLoopPass over the window and system doubles,
// composing with the real composition over the recording sprite layer) in real time, presenting
// to a model of a display with a vertical refresh, which Xvfb has not. A
// present waits while the driver's queue is full; each refresh shows the oldest queued frame.
// A module thread stands in for the polling worker and puts the module's airspeed into
// the published readings every millisecond. Prints figures; nothing passes or fails on them.
//
//   refresh_model_bench [--seconds S] [--check]
//     --seconds S  length of each take-off roll run (steps run twice as long); default 4
//     --check      only the loop without a refresh (as under Wine), to set beside the Wine bench
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#endif

#include "calibration.h"
#include "gauge_platform_double.h"
#include "gauge_render.h"
#include "gauge_state.h"
#include "link_workers.h"
#include "main_loop.h"
#include "recording_sprite_layer.h"

namespace {

using doubles::state;
using Clock = std::chrono::steady_clock;

Clock::time_point runStart;

double nowMs() {
    return std::chrono::duration<double, std::milli>(Clock::now() - runStart).count();
}

void sleepUntilMs(double atMs) {
    std::this_thread::sleep_until(runStart + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double, std::milli>(atMs)));
}

// The system double's pause, in real time and as the program takes it.
void realSleep(uint32_t ms) {
#ifdef _WIN32
    timeBeginPeriod(1);
    Sleep(ms);
    timeEndPeriod(1);
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
#endif
}

// --- the display

// A reading and a time: a frame put on the screen, or a step of the module.
struct Reading {
    int32_t iasRaw;
    double atMs;
};

struct DisplayModel {
    double periodMs; // 0: no refresh, a present shows at once (Xvfb)
    double phaseMs;  // of the first refresh after the run's start
    size_t queue;    // frames the driver holds before a present waits
    int64_t nextTick;
    std::deque<int32_t> pending;
    std::vector<Reading> shown;
    int presents;
};

DisplayModel display;

double tickMs(int64_t k) {
    return display.phaseMs + static_cast<double>(k) * display.periodMs;
}

void scanOutUntil(double atMs) {
    while (tickMs(display.nextTick) <= atMs) {
        if (!display.pending.empty()) {
            display.shown.push_back({display.pending.front(), tickMs(display.nextTick)});
            display.pending.pop_front();
        }
        ++display.nextTick;
    }
}

// What composeFrame's present does on a real display: a frame shows the needle of the reading
// the last change step used.
void present() {
    ++display.presents;
    const int32_t iasRaw = state.loop.lastIasRaw;
    if (display.periodMs == 0.0) {
        display.shown.push_back({iasRaw, nowMs()});
        return;
    }
    scanOutUntil(nowMs());
    while (display.pending.size() >= display.queue) {
        sleepUntilMs(tickMs(display.nextTick));
        scanOutUntil(nowMs());
    }
    display.pending.push_back(iasRaw);
}

// --- the module and the polling worker

enum class ModuleKind {
    steady,
    roll,
    steps
};

constexpr int32_t ROLL_START_RAW = 40 * 128; // then 1/128 kt more every ms: 7.8 kt/s

struct ModuleModel {
    ModuleKind kind;
    std::vector<Reading> steps; // value and time of each step, made before the run
    std::atomic<bool> stop;
};

ModuleModel module;

int32_t moduleValueAt(double atMs) {
    if (module.kind == ModuleKind::roll) {
        return ROLL_START_RAW + static_cast<int32_t>(atMs);
    }
    int32_t value = 60 * 128;
    for (const Reading& step : module.steps) {
        if (step.atMs > atMs) {
            break;
        }
        value = step.iasRaw;
    }
    return value;
}

// 60 and 150 kt in turn, 150 to 250 ms apart; each a few 1/128 kt off the last of its kind,
// invisible on the dial, so that every step is a value of its own.
void makeSteps(double lengthMs, std::mt19937& random) {
    module.steps.clear();
    std::uniform_real_distribution<double> gap(150.0, 250.0);
    int i = 0;
    for (double at = 200.0; at < lengthMs - 250.0; at += gap(random), ++i) {
        module.steps.push_back({((i % 2 == 0) ? 150 : 60) * 128 + i, at});
    }
}

// The polling worker's pass as it reaches the readings: one exchange (taken as instant, as on
// Windows, where a round trip costs tens of microseconds) and its 1 ms pause.
void pollModule() {
    while (!module.stop.load()) {
        doubles::setReadings(moduleValueAt(nowMs()), 0);
        realSleep(POLL_PAUSE_MS);
    }
}

// --- the loops

FrameInputs twoPresentFrame(bool lamp) {
    return frameInputsFor(state.loop.lastIasRaw, state.loop.lastRingByte,
                          doubles::readings().lightsByte, state.settings.light, lamp);
}

// The bench's own variant, not the program's: the loop as it was before it presented once a
// pass. A frame first, with the angles of the pass before, then one more after the change step
// when a reading changed; the link-down pause between the first frame and the event poll.
bool runTwoPresentPass() {
    const bool up = state.link.connected.load();
    const bool lamp = lampShown(up, gaugeSystem()->nowMs(), state.link.lastDeliveredMs.load());
    if (up) {
        if (!pollingWorkerRunning(&state.workers)) {
            startPollingWorker(&state);
        }
        composeFrame(twoPresentFrame(lamp));
    } else {
        if (pollingWorkerRunning(&state.workers)) {
            stopPollingWorker(&state.workers);
        }
        composeFrame(twoPresentFrame(lamp));
        gaugeSystem()->sleepMs(LOOP_PAUSE_MS);
    }
    const GaugeWindowEvent event = gaugeWindow()->pollEvent();
    const GaugeReadings now = doubles::readings();
    const int32_t iasRaw = now.iasRaw;
    const int8_t ringByte = now.ringByte;
    if (iasRaw != state.loop.lastIasRaw || ringByte != state.loop.lastRingByte) {
        state.loop.lastIasRaw = iasRaw;
        state.loop.lastRingByte = ringByte;
        composeFrame(twoPresentFrame(lamp));
    }
    gaugeSystem()->sleepMs(LOOP_PAUSE_MS);
    return event.kind != GaugeEvent::closeRequest;
}

struct Run {
    const char* loop;
    double hz; // 0: no refresh
    size_t queue;
    ModuleKind kind;
    bool linkUp;
};

struct Figures {
    double passesPerS;
    double presentsPerS;
    double readingsPerS; // distinct readings that reached the screen
    double medianMs;
    double p95Ms;
    double maxMs;
    int changes; // latency samples
    int missed;  // steps never shown
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0.0;
    }
    std::sort(v.begin(), v.end());
    if (p == 0.5) {
        const size_t n = v.size();
        return (n % 2) ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
    }
    size_t rank = static_cast<size_t>(p * static_cast<double>(v.size()) + 0.999999);
    rank = std::max<size_t>(1, std::min(rank, v.size()));
    return v[rank - 1];
}

Figures measure(const Run& run, double lengthMs, std::mt19937& random) {
    doubles::resetAll();
    doubles::openGaugeSurface(dpiScale(GAUGE_BASE_DPI));
    doubles::platform.onSleep = realSleep;
    recordingKnobs.onPresent = [] {
        present();
        resetRecording(); // the frame's record is not looked at
    };
    state.settings.light = 1;
    state.settings.ringOffset = 0x9000;
    display = DisplayModel();
    display.periodMs = run.hz > 0.0 ? 1000.0 / run.hz : 0.0;
    display.queue = run.queue;
    display.phaseMs = std::uniform_real_distribution<double>(0.0, 1.0)(random) * display.periodMs;
    module.kind = run.kind;
    module.stop.store(false);
    if (run.kind == ModuleKind::steps) {
        makeSteps(lengthMs, random);
    }
    state.link.connected.store(run.linkUp);
    doubles::setReadings(60 * 128, 0);

    runStart = Clock::now();
    std::thread poller;
    if (run.kind != ModuleKind::steady) {
        poller = std::thread(pollModule);
    }
    int passes = 0;
    const bool program = std::strcmp(run.loop, "program") == 0;
    while (nowMs() < lengthMs) {
        // Every exchange of the model delivers, so the readings are never stale.
        state.link.lastDeliveredMs.store(gaugeSystem()->nowMs());
        if (program) {
            runMainLoopPass(&state);
        } else {
            runTwoPresentPass();
        }
        ++passes;
    }
    const double endMs = nowMs();
    if (poller.joinable()) {
        module.stop.store(true);
        poller.join();
    }
    if (display.periodMs > 0.0) {
        scanOutUntil(endMs);
    }

    Figures f = {};
    const double seconds = endMs / 1000.0;
    f.passesPerS = passes / seconds;
    f.presentsPerS = display.presents / seconds;
    std::map<int32_t, double> firstShown;
    for (const Reading& s : display.shown) {
        firstShown.emplace(s.iasRaw, s.atMs);
    }
    std::vector<double> latencies;
    if (run.kind == ModuleKind::roll) {
        for (const auto& [value, atMs] : firstShown) {
            const double changedMs = value - ROLL_START_RAW;
            if (changedMs >= 0.0) {
                latencies.push_back(atMs - changedMs);
            }
        }
        f.readingsPerS = latencies.size() / seconds;
    } else if (run.kind == ModuleKind::steps) {
        for (const Reading& step : module.steps) {
            auto seen = firstShown.find(step.iasRaw);
            if (seen == firstShown.end()) {
                ++f.missed;
                continue;
            }
            latencies.push_back(seen->second - step.atMs);
        }
        f.readingsPerS = latencies.size() / seconds;
    }
    f.changes = static_cast<int>(latencies.size());
    f.medianMs = percentile(latencies, 0.5);
    f.p95Ms = percentile(latencies, 0.95);
    f.maxMs = latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end());
    return f;
}

const char* kindName(ModuleKind kind) {
    switch (kind) {
    case ModuleKind::steady:
        return "steady";
    case ModuleKind::roll:
        return "roll 1/ms";
    case ModuleKind::steps:
        return "steps";
    }
    return "";
}

void printHeader() {
    std::printf("%-7s %-8s %-5s %-10s %-5s %8s %9s %9s %8s %8s %8s %7s\n", "loop", "refresh",
                "queue", "module", "link", "passes/s", "presents/s", "readings/s", "median", "p95",
                "max", "changes");
}

void printRow(const Run& run, const Figures& f) {
    char refresh[16];
    if (run.hz > 0.0) {
        std::snprintf(refresh, sizeof refresh, "%.0f Hz", run.hz);
    } else {
        std::snprintf(refresh, sizeof refresh, "none");
    }
    char queue[8];
    std::snprintf(queue, sizeof queue, "%s",
                  run.hz > 0.0 ? std::to_string(run.queue).c_str() : "-");
    if (run.kind == ModuleKind::steady) {
        std::printf("%-7s %-8s %-5s %-10s %-5s %8.1f %10.1f %10s %8s %8s %8s %7s\n", run.loop,
                    refresh, queue, kindName(run.kind), run.linkUp ? "up" : "down", f.passesPerS,
                    f.presentsPerS, "-", "-", "-", "-", "-");
        return;
    }
    char changes[24];
    std::snprintf(changes, sizeof changes, "%d", f.changes);
    if (f.missed > 0) {
        std::snprintf(changes, sizeof changes, "%d (%d missed)", f.changes, f.missed);
    }
    std::printf("%-7s %-8s %-5s %-10s %-5s %8.1f %10.1f %10.1f %6.1fms %6.1fms %6.1fms %7s\n",
                run.loop, refresh, queue, kindName(run.kind), run.linkUp ? "up" : "down",
                f.passesPerS, f.presentsPerS, f.readingsPerS, f.medianMs, f.p95Ms, f.maxMs,
                changes);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 4.0;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--check") == 0) {
            check = true;
        } else {
            std::fprintf(stderr, "usage: refresh_model_bench [--seconds S] [--check]\n");
            return 2;
        }
    }
    std::mt19937 random(23);
    std::vector<Run> runs;
    // Without a refresh, as under Wine on Xvfb: the program's presents a second beside the
    // Wine bench's (steady link up, link down).
    for (bool up : {true, false}) {
        runs.push_back({"program", 0.0, 0, ModuleKind::steady, up});
    }
    runs.push_back({"program", 0.0, 0, ModuleKind::roll, true});
    if (!check) {
        for (double hz : {60.0, 144.0}) {
            for (size_t queue : {1, 3}) {
                for (ModuleKind kind : {ModuleKind::roll, ModuleKind::steps}) {
                    for (const char* loop : {"program", "two"}) {
                        runs.push_back({loop, hz, queue, kind, true});
                    }
                }
            }
        }
    }
    std::printf("refresh model: the real main loop over the test doubles in real time; %g s a "
                "run (%g s with steps)\n",
                seconds, 2 * seconds);
    std::printf("  program: the program's loop (runMainLoopPass: one present a pass, after the "
                "change step)\n"
                "  two:     the bench's variant, the loop before: a present, then one more after "
                "a change\n"
                "  latency: from the module's change to the refresh that first shows it\n\n");
    printHeader();
    for (const Run& run : runs) {
        const double lengthMs = 1000.0 * seconds * (run.kind == ModuleKind::steps ? 2.0 : 1.0);
        printRow(run, measure(run, run.kind == ModuleKind::steady ? 3000.0 : lengthMs, random));
    }
    return 0;
}
