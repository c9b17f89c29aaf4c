// What the Wine test programs of the real gauge share: the gauge and the module double started
// with CreateProcess and ended by their handles (never by a number another process may have been
// given since), every wait an event with a deadline, the product's own rules for what is
// expected, and a failing test's account of itself.
//
// The test registration (quill_gauge_wine_test) hands over, in the environment, as Unix paths:
//   QUILL_GAUGE_EXE, QUILL_MODULE_EXE   the programs
//   QUILL_VERSION_FILE                  the version in the window's title
//   QUILL_RUNS_DIR                      a folder under build/ for this program's runs: each test
//                                       gets runs/<Suite>.<Test>, made anew and kept
//   QUILL_WINE_ENV                      the Wine environment's folder (its log, for a failure)
// Anything a platform changes (another Wine, another Direct3D) comes the same way, so a test
// reads it from there rather than assuming it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "module_double_launcher.h"
#include "settings.h"
#include "wine_probe.h"

// A Unix path as Wine's Z: drive shows it; other paths as they are.
std::string windowsPath(const std::string& path);
std::string environmentText(const char* name); // "" when unset
bool readWholeFile(const std::string& path, std::string* bytes);
bool writeWholeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
// The same for paths with characters outside the ANSI code page, through the ...W calls.
std::wstring widePath(const std::string& path);
bool readWholeFileW(const std::wstring& path, std::string* bytes);
bool writeWholeFileW(const std::wstring& path, const std::string& bytes);
// The names of what a folder holds.
std::vector<std::wstring> folderEntries(const std::wstring& dir);
// The last lines of a text, each cut to 300 characters, CRs dropped.
std::string lastLines(const std::string& text, int lines);
// Appends these lines to a module double's control file in one write, not waiting for the
// module to take them.
bool appendModuleControl(const std::string& controlPath, const std::vector<std::string>& lines);
// A path on Wine's Z: drive as Linux names it; other paths as they are.
std::string unixPath(const std::string& path);
// A text as one word of the Linux shell.
std::string shellWord(const std::string& text);
// Runs a Linux shell command (what only Linux can do under Wine: links, pipes, attributes,
// signals) in folder `dir` and waits up to ms for it: its exit status, -1 when it did not end.
// Wine gives a Linux program no process handle, so the end is a status file it writes.
int runLinux(const std::string& command, const std::string& dir, DWORD ms = 20000);

// What a process writes on the debug output (OutputDebugString), read as a debugger does: the
// way a pilot sees it in DebugView, whatever Wine's debug channels print.
struct DebugOutput {
    DWORD pid;
    HANDLE thread;
    volatile LONG attached; // 1 attached, -1 refused
    CRITICAL_SECTION lock;
    std::string text;
};
// Attaches to the running process (as DebugView's capture does); false when it cannot.
bool debugOutputStart(DebugOutput* d, DWORD pid);
// After the process has ended (or, waiting up to ms, once it has): what it wrote. Detaches.
std::string debugOutputEnd(DebugOutput* d, DWORD ms = 20000);

// The bytes a save writes for these values, by the product's own text rules.
std::string savedText(const Settings& values);
// The values a gauge starts with when it finds no file: those of an empty text.
Settings defaultSettings();
Settings settingsWith(int light, int x, int y, int64_t ringOffset);
// The needle's angle on the dial for a speed, by the product's calibration and stops.
double needleDegreesFor(float knots);
// The frame the software layer draws for a module serving these values (knots, the ring byte,
// the lights byte), by the product's one rule from readings and settings to a frame.
FrameInputs frameFor(float knots, int8_t ring, uint8_t lights, int8_t lightOption, bool lamp);
// The DPI tests/app/wine/gauge_dpi_wine.sh gave the prefix for this run (QUILL_DPI); 0 unset.
int prefixDpi();

struct Gauge {
    std::string name;
    std::string dir;      // its working directory, where it keeps "Tarnwick.ini"
    std::string outPath;  // its standard output and error
    std::wstring wideDir; // dir as given, when named by a wide path
    PROCESS_INFORMATION process;
    HWND window;
    DWORD exitCode; // STILL_ACTIVE until it has ended

    std::string settingsPath() const;
    bool running() const;
};

// Milliseconds since some fixed instant, as the driver's deadlines count them.
DWORD nowMs();

// The screen watched from a thread of this program every 250 us for at most ms: the facts on
// the client area of `window`, or with no window on a surface at 100 % whose origin stands at
// `origin` on the screen (a window not there yet). The changes hold each fact's first reading,
// then every change.
struct PictureWatch;
PictureWatch* startPictureWatch(HWND window, POINT origin, std::vector<PictureFact> facts,
                                DWORD ms);
std::vector<PictureChange> pictureWatchChanges(PictureWatch* watch); // seen so far
std::vector<PictureChange> stopPictureWatch(PictureWatch* watch);    // ends the watch, frees it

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

class GaugeWineTest : public ::testing::Test {
protected:
    void SetUp() override;
    // A failing test prints what is needed to find the cause; then whatever is still running is
    // ended by its handle.
    void TearDown() override;

    // The folder of gauge `name` (made when missing) under this test's runs folder.
    std::string gaugeFolder(const std::string& name);
    // Starts gauge `name` in its folder without waiting; `environment` adds NAME=VALUE entries.
    Gauge& launchGauge(const std::string& name, const std::vector<std::string>& environment = {},
                       const std::string& dir = "", const std::wstring& wideDir = L"",
                       const std::wstring& program = L"");
    // As launchGauge, then waits for the process's own window (a failure when none within 30 s).
    Gauge& startGauge(const std::string& name, const std::vector<std::string>& environment = {});
    // As startGauge, in the folder given.
    Gauge& startGaugeIn(const std::string& name, const std::string& dir);
    // As startGauge, the program and its working directory named by wide paths (another copy
    // of the program, folders the ANSI code page cannot name).
    Gauge& startGaugeW(const std::string& name, const std::wstring& dir,
                       const std::wstring& program = L"");
    // Lets the gauge run on after this test (its handles closed, nothing ended).
    void leaveRunning(Gauge& gauge);
    ::testing::AssertionResult windowFacts(const Gauge& gauge, WindowFacts* facts);
    // Waits up to 5 s for the gauge's client area to be side x side (after a change of DPI the
    // gauge makes it so in its next pass); with dpi, the window's DPI is that and its outer size
    // the system's for the client area there. The window's facts in *w.
    ::testing::AssertionResult windowOfSide(const Gauge& gauge, int side, int dpi, WindowFacts* w);
    // Waits up to ms for the gauge's process to end; its exit code, or STILL_ACTIVE.
    DWORD waitExit(Gauge& gauge, DWORD ms);
    // Closes the gauge through its window and waits for it: success when it ended with 0.
    ::testing::AssertionResult closeGauge(Gauge& gauge, bool systemMenu = false, int flood = 0);
    // Success once every fact is as wanted on the gauge's client area within ms; otherwise what
    // was seen, and the screen kept as <step>.png in the runs folder.
    ::testing::AssertionResult shows(const Gauge& gauge, DWORD ms, std::vector<PictureFact> facts);
    // The needle at this speed and not at `other`.
    std::vector<PictureFact> needleAt(float knots, float other);
    // Success once the client area matches the software layer's frame at `scale` for `frame`
    // within ms; the last pictures kept as <label>-screen.png and -reference.png.
    ::testing::AssertionResult looksLikeFrame(const Gauge& gauge, GaugeScale scale,
                                              const FrameInputs& frame, const std::string& label,
                                              DWORD ms);
    // Copies picture `name` of the runs folder into the folder QUILL_GAUGE_SHOTS names, as `as`,
    // when it names one.
    void keepShot(const std::string& name, const std::string& as);

    // Starts the module double (QUILL_MODULE_EXE) with these options; a failure when it does
    // not come up.
    ModuleProcess& startModule(const std::string& options);
    ::testing::AssertionResult control(ModuleProcess& module, const std::string& command);
    // The commands in one write, so that the module takes them in one poll (they apply to one
    // block); waits for every one to be taken.
    ::testing::AssertionResult controlAtOnce(ModuleProcess& module,
                                             const std::vector<std::string>& commands);
    // Waits up to ms for a log line holding every one of `parts`, at or after line `from`
    // (counted from 0); the line and its number when found.
    ::testing::AssertionResult waitLogLine(const ModuleProcess& module,
                                           const std::vector<std::string>& parts, DWORD ms,
                                           std::string* line, size_t from = 0,
                                           size_t* number = nullptr);
    // Tells the module to go and waits for it.
    ::testing::AssertionResult stopModule(ModuleProcess& module);

    // One command, noting when it was written on the realtime clock: from those the module's
    // clock is put on the realtime clock. The module polls its control file every 10 ms, so a
    // time derived with it errs early by up to that much, never late.
    bool controlTimed(ModuleProcess& m, const std::string& command);
    // The module stops answering for ms with the gauge showing live readings at another speed,
    // and serves `knots` from its next answer on; waits until the screen has shown the lamp,
    // then the lamp gone with the needle at `knots` (a failure after limitS); the figures in
    // *hang, and printed.
    ::testing::AssertionResult measureHang(const Gauge& g, ModuleProcess& m, int ms, int knots,
                                           int limitS, Hang* hang);

    std::string runs;  // this test's runs folder (Windows path)
    std::string title; // the gauge window's title
    std::deque<Gauge> gauges;
    std::deque<ModuleProcess> modules;
    std::vector<std::pair<int, long long>> writes; // timed commands: number, realtime us

private:
    Gauge& waitForWindow(Gauge& gauge);
    void report();
};

// Allowed growth of the gauge's process from a sample after warm-up to a later one:
// - handles: 2, for a handle that a thread of the running process may hold for an instant as the
//   sample is taken; a leak in the reconnect (about 40 of them in the fault test) or in the
//   exchange (about 100 000) would far exceed it;
// - threads and mapped views: none, the gauge holds the same set whenever it is linked;
// - private memory: 64 KiB, one step in which a heap commits more pages, so that a heap which
//   merely settled is not taken for a leak; leaks of the kinds above would be far larger;
// - resident memory (the software renderer's pages count here, not above): 4 MiB, measured from
//   RESIDENT_SETTLE_MS after the start on, once Wine and the renderer have touched their pages
//   (about 4 MiB in the first half minute); after that the renderer's allocator still takes and
//   gives back 1 MiB at a time (up to 2 MiB above the settled figure over 15 minutes, and back).
constexpr DWORD HANDLE_SLACK = 2;
constexpr unsigned long long PRIVATE_SLACK = 64 * 1024;
constexpr unsigned long long RESIDENT_SLACK = 4 * 1024 * 1024;
constexpr DWORD RESIDENT_SETTLE_MS = 40000;
// Success unless `now` grew beyond the allowances from `warm` (resident memory from
// settledResident, when that is not 0).
::testing::AssertionResult noGrowth(const ProcessSample& warm, const ProcessSample& now,
                                    unsigned long long settledResident);

// The t= stamp of a module log line, in seconds; -1 without one.
double logSeconds(const std::string& line);

// The platform the programs run on (QUILL_WINE_PLATFORM of tests/wine/wine-run.sh: wine8 when
// unset) and its Direct3D 9 (QUILL_D3D9: wined3d or dxvk).
std::string winePlatform();
std::string platformD3d9();
// Where a window at 0,0 shows its client area on a bare X screen: without a window manager Wine
// draws the frame itself, and Wine 10's caption is 7 px taller than Wine 8's.
POINT bareScreenClientOrigin();
// DXVK's log of the gauge's Direct3D 9 (in DXVK_LOG_PATH); "" off DXVK.
std::string dxvkLogPath();
// Success when the running gauge draws with the platform's Direct3D 9: wined3d.dll loaded in its
// process and no DXVK, or DXVK's own d3d9 file loaded, no wined3d.dll, and DXVK's log naming the
// device it drew on; what was seen in *seen.
::testing::AssertionResult drawsWithPlatformD3d9(const Gauge& gauge, std::string* seen);
// After the gauge has ended (DXVK writes its log out at the end): a failure if DXVK ignored a
// render state that could change a pixel. It ignores D3DRS_MULTISAMPLEANTIALIAS (161) and says
// so; the back buffer has a single sample, so that state changes none. The states it ignored in
// *states (empty under wined3d, which reports no such thing).
::testing::AssertionResult ignoredStatesHarmless(std::string* states);
