// The two platform seams of the gauge application: the window with its event queue, and the
// system's threads, clock and lock. The program installs the Win32 tables
// (win32_gauge_window.cpp, win32_gauge_system.cpp); tests install doubles.
#pragma once

#include <cstdint>

#include "gauge_lock.h"

enum class GaugeEvent : int {
    none = 0,
    moved = 1,        // WM_MOVE reached the gauge window
    closeRequest = 2, // WM_CLOSE reached the gauge window
    dpiChanged = 3,   // WM_DPICHANGED: the window has taken the rectangle the system suggested
};

// One window event with what it brings: a move its place, a DPI change its DPI and the place
// the system's rectangle put the window at.
struct GaugeWindowEvent {
    GaugeEvent kind;
    bool placed;     // moved, dpiChanged: the place below could be read
    int32_t windowX; // the outer frame's top-left corner, screen coordinates, when taken
    int32_t windowY;
    int32_t dpi; // dpiChanged: the window's new DPI
};

// The gauge's size rule, handed to the window when it is made: the client area's side at a DPI,
// for the side chosen in the settings (0: none).
struct GaugeSizeRule {
    int32_t (*clientSizeAt)(int32_t dpi, int32_t chosenSide);
    int32_t chosenSide;
};

struct GaugeWindowPlatform {
    // Windowing, its event queue and the message box, before anything else runs; the process
    // is made per-monitor DPI aware where the system offers it.
    void (*initPlatform)();
    // The effective DPI of the monitor at (x, y) in screen coordinates; the system's DPI when
    // `systemPlaced` or when the system cannot tell one monitor's DPI.
    int32_t (*dpiAt)(int32_t x, int32_t y, bool systemPlaced);
    // The gauge window: client area `sizeRule`'s side at `dpi` square, with the outer frame the
    // system gives that client area at `dpi`; outer top-left at (x, y), or where the system
    // chooses when `systemPlaced`. Shown normally. False when it could not be made. The window
    // asks `sizeRule` for every size it needs from then on.
    bool (*createWindow)(const char* title, GaugeSizeRule sizeRule, int32_t dpi, int32_t x,
                         int32_t y, bool systemPlaced);
    // The window's DPI as the system last gave it: at creation, then with each DPI change.
    // Never 0: without a system answer, the DPI the window was made for.
    int32_t (*windowDpi)();
    // Brings the client area to the size rule's side at `dpi` square with the frame for `dpi`, the
    // outer top-left corner staying where it is; nothing when it is that size already.
    void (*fitClientArea)(int32_t dpi);
    void* (*nativeWindow)(); // what openDrawingSurface draws into; null while there is none
    // From now on the window's paint requests call `repaint` (it shows the last frame again).
    void (*setRepaintCallback)(void (*repaint)());
    void (*makeTopmost)();
    // From now on, when the session ends (log off, shut down) the window calls
    // `save(context, move)` before the system may end the process; `move` is a move still
    // waiting to be taken (kind none when there is none).
    void (*setSessionEndCallback)(void (*save)(void* context, GaugeWindowEvent move),
                                  void* context);
    // Without waiting, handles every message waiting and hands back at most one event: a close
    // request before any other but a move still waiting, which goes first.
    GaugeWindowEvent (*pollEvent)();
    // A modal box with one OK button; returns once it is dismissed.
    void (*showFatalMessage)(const char* text, const char* title);
    void (*destroyWindow)();
};

struct GaugeSystemPlatform {
    // A pause of about `ms` with the system timer at 1 ms resolution for its length.
    void (*sleepMs)(uint32_t ms);
    // Milliseconds on a clock that only runs forward, the same for every thread; it wraps
    // round after about 49 days, so only differences of two readings mean anything.
    uint32_t (*nowMs)();
    // A new thread running `run(argument)` (4096-byte initial stack). False when it could not be
    // made.
    bool (*startThread)(void (*run)(void* argument), void* argument, GaugeThread* thread);
    // True once the thread has really ended; its handle is let go then.
    bool (*threadEnded)(GaugeThread* thread);
    // The one mutual-exclusion lock: made once, never destroyed.
    bool (*createLock)(GaugeLock* lock);
    void (*takeLock)(GaugeLock* lock);
    // Takes the lock only if it is free at once; true when taken.
    bool (*tryTakeLock)(GaugeLock* lock);
    void (*releaseLock)(GaugeLock* lock);
};

// Installed once, by the entry point or a test fixture, before runGauge.
void gaugeWindowUsePlatform(const GaugeWindowPlatform* platform);
void gaugeSystemUsePlatform(const GaugeSystemPlatform* platform);

// What the app's logic calls through: the installed tables. Called before its install, either
// stops the program.
const GaugeWindowPlatform* gaugeWindow();
const GaugeSystemPlatform* gaugeSystem();

#ifdef _WIN32
extern const GaugeWindowPlatform gaugeWindowWin32Platform;
extern const GaugeSystemPlatform gaugeSystemWin32Platform;
#endif
