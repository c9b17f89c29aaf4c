// The two platform seams of the gauge application: the window with its event queue, and the
// system's threads and clock. The program fills them with the Win32 tables
// (win32_gauge_window.cpp, win32_gauge_system.cpp); tests fill them with doubles.
#pragma once

#include <cstdint>

#include "gauge_lock.h"

enum class GaugeEvent : int {
    none = 0,
    moved = 1,        // WM_MOVE reached the gauge window
    closeRequest = 2, // WM_CLOSE reached the gauge window
};

struct GaugeWindowOps {
    // Windowing, its event queue and the message box, before anything else runs.
    void (*initPlatform)();
    // The gauge window: client area `clientSize` square, outer top-left at (x, y), or where the
    // system chooses when `systemPlaced`. Shown normally. False when it could not be made.
    bool (*createWindow)(const char* title, int32_t clientSize, int32_t x, int32_t y,
                         bool systemPlaced);
    void* (*nativeWindow)(); // what openDrawingSurface draws into; null while there is none
    void (*surfaceOpened)(); // from now on paint requests repaint the last frame
    void (*makeTopmost)();
    // Takes at most one pending event, without waiting.
    GaugeEvent (*pollEvent)();
    // The outer frame's top-left corner in screen coordinates.
    bool (*readWindowPosition)(int32_t* x, int32_t* y);
    // A modal box with one OK button; returns once it is dismissed.
    void (*showFatalMessage)(const char* text, const char* title);
    void (*destroyWindow)();
};

struct GaugeThread {
    void* handle;
};

struct GaugeSystemPlatform {
    // A pause of about `ms` with the system timer at 1 ms resolution for its length.
    void (*sleepMs)(uint32_t ms);
    // A new thread running `run` (4096-byte initial stack). False when it could not be made.
    bool (*startThread)(void (*run)(), GaugeThread* thread);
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
void gaugeWindowUsePlatform(const GaugeWindowOps* platform);
void gaugeSystemUsePlatform(const GaugeSystemPlatform* platform);

extern GaugeWindowOps gaugeWindow;
extern const GaugeSystemPlatform* gaugeSystem;
