// Doubles of everything around the gauge's application logic: the window and system seams, the
// IPC client, the settings file, the composition and the lock. Every call lands in one log, in
// order, so a test can check what a pass did.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gauge_platform.h"
#include "gauge_scale.h"
#include "gauge_state.h"

namespace doubles {

std::vector<std::string>& callLog();
// The log's entries that begin with one of the prefixes, in order.
std::vector<std::string> logOf(std::initializer_list<const char*> prefixes);

struct Frame {
    bool lamp;
    float needle;
    int32_t ring;
    int32_t dpi; // the surface's when the frame was composed
    bool glow;
};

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

struct IpcDouble {
    std::deque<bool> openResults;                    // one per ipcOpen; false when empty
    std::deque<bool> processResults;                 // one per ipcProcess; true when empty
    std::map<uint32_t, std::vector<uint8_t>> memory; // what the module serves, by offset
    bool open = false;
    int callsWithoutLock = 0;
    struct Read {
        uint32_t offset;
        uint32_t size;
        void* destination;
    };
    std::vector<Read> queued;
    std::function<void()> onProcess;
};

struct RenderDouble {
    bool surfaceOpens = true;
    int32_t dpi = 0; // the surface's: as opened, then as last changed; 0 at a chosen size
    GaugeScale scale = {0, 0};
    std::vector<Frame> frames;
    std::function<void()> onFrame; // runs as each frame is presented, after it is recorded
};

struct SettingsDouble {
    Settings file = {1, 0, 0, 0x9000, 0}; // what loadSettings reads
    std::vector<Settings> saved;
};

struct LockDouble {
    bool held = false;
    int takeWhileHeld = 0;
    std::function<void()> onTake; // runs while the taker waits, before it gets the lock
};

// The root the tests run the app's logic over.
extern GaugeState state;
extern PlatformDouble platform;
extern IpcDouble ipc;
extern RenderDouble render;
extern SettingsDouble settingsFile;
extern LockDouble lock;

// Fresh doubles and fresh shared state; every thread the loop knew has ended.
void resetAll();

// What the polling worker last published, and stand-ins for its publishing.
GaugeReadings readings();
void setReadings(int32_t iasRaw, int8_t ringByte);
void setLightsByte(uint8_t lightsByte);
// One pass of each worker over `state`.
void connectionPass();
bool pollingPass();

void setMemory32(uint32_t offset, int32_t value);
void setMemory8(uint32_t offset, uint8_t value);

} // namespace doubles
