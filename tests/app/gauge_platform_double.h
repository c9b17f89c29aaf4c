// Doubles of the window and system seams (gaugeWindowTestPlatform, gaugeSystemTestPlatform),
// and the root the app tests run over: the real settings, IPC and composition libraries over
// their own seams' doubles (the in-memory file layer, the in-process module, the recording
// sprite layer). The window and system calls land in one log, in order.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "gauge_platform.h"
#include "gauge_scale.h"
#include "gauge_state.h"

namespace doubles {

std::vector<std::string>& callLog();
// The log's entries that begin with one of the prefixes, in order. Each frame presented is
// logged as "frame", or "frame lamp" when it shows the lamp.
std::vector<std::string> logOf(std::initializer_list<const char*> prefixes);

// A frame as the recording sprite layer saw it drawn, between its clear and its present.
struct Frame {
    bool lamp;
    float needle; // the needle's turn, degrees
    int32_t ring; // the ring's turn, degrees
    int32_t side; // the surface's side, as last opened or resized
    bool glow;
};
// Every frame presented since the last reset (or clearFrames), in order.
std::vector<Frame> frames();
void clearFrames();
// How far a needle angle read back from the layer's record may lie from the one meant: the
// record keeps six digits, and a raw unit of airspeed turns the needle about 0.01 degree.
constexpr float NEEDLE_READ_TOLERANCE = 0.001f;

struct WorkerThread {
    void (*run)(void* argument); // what the thread was started with
    void* argument;
    bool ended;
};

struct PlatformDouble {
    bool windowCreates = true;
    std::string title;
    int32_t clientSize = 0; // the window's client side: as made, then as last fitted
    int32_t madeClientSize = 0;
    GaugeSizeRule sizeRule = {nullptr, 0}; // what createWindow was handed
    int32_t madeForDpi = 0;
    int32_t monitorDpi = 96;        // what dpiAt gives
    bool dpiAtSystemPlaced = false; // how dpiAt was last asked
    int32_t dpiAtX = 0;
    int32_t dpiAtY = 0;
    int32_t windowDpi =
        0; // what the system says once the window exists; 0: the DPI it was made for
    int32_t x = 0;
    int32_t y = 0;
    bool systemPlaced = false;
    bool windowExists = false;
    struct PendingEvent {
        GaugeEvent event;
        int32_t left; // a moved or dpiChanged event brings this place
        int32_t top;
        int32_t dpi = 0;        // dpiChanged: the window's new DPI
        int32_t clientSize = 0; // dpiChanged: the client side of the suggested rectangle
    };
    std::deque<PendingEvent> events; // taken one per poll
    std::function<void(GaugeEvent)> onPoll;
    // Runs as each window or system call is logged, with its entry.
    std::function<void(const std::string&)> onCall;
    bool threadsStart = true;
    std::vector<WorkerThread*> threads; // started since the last reset, in order
    std::function<void(uint32_t)> onSleep;
    uint32_t nowMs = 0; // the clock: each sleep moves it on by its length; a test may set it
    std::string fatalText;
    std::string fatalTitle;
    void (*repaint)() = nullptr; // what the window's paint requests call, once the surface is open
    void (*saveAtSessionEnd)(void* context, GaugeWindowEvent move) = nullptr; // at session end
    void* sessionEndContext = nullptr;
};

struct LockDouble {
    bool held = false;
    int takeWhileHeld = 0;
    std::function<void()> onTake; // runs while the taker waits, before it gets the lock
    int ipcCallsWithoutLock = 0;  // calls that reached the module's system calls unlocked
};

// The root the tests run the app's logic over.
extern GaugeState state;
extern PlatformDouble platform;
extern LockDouble lock;

// Fresh doubles and fresh shared state, every library over its double again (no surface, no
// file held, the module found, answering at once with zeros); every thread the loop knew has
// ended.
void resetAll();
// The drawing layer ready and a surface open at `scale` with the built-in sprites, as start-up
// leaves them; the frames recorded so far are dropped.
void openGaugeSurface(GaugeScale scale);

// What the polling worker last published, and stand-ins for its publishing.
GaugeReadings readings();
void setReadings(int32_t iasRaw, int8_t ringByte);
void setLightsByte(uint8_t lightsByte);
// One pass of each worker over `state`.
void connectionPass();
bool pollingPass();

// What the module serves at an offset.
void setModule32(uint32_t offset, int32_t value);
void setModule8(uint32_t offset, uint8_t value);

// "Tarnwick.ini" in the in-memory file layer: put there with the text a save of `settings`
// writes; its text now ("" while there is none).
void putSettingsFile(const Settings& settings);
std::string settingsFileText();
std::string settingsTextFor(const Settings& settings);

} // namespace doubles
