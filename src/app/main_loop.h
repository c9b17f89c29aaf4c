// The main thread's loop: link mode, one window event, the change step, one frame and the pauses.
#pragma once

#include <cstdint>

constexpr uint32_t LOOP_PAUSE_MS = 10;
// How long the readings may go without an exchange delivering before the lamp shows: far
// above a healthy exchange (a few ms) and a slow module's (hundreds of ms), short enough that a
// frozen needle is never read as a live one.
constexpr uint32_t STALE_LIMIT_MS = 1000;

struct MainLoopState {
    int32_t lastIasRaw;  // the airspeed the last change step used
    int8_t lastRingByte; // the ring byte the last change step used
};

extern MainLoopState mainLoop;

// The lamp: no link, or no exchange has delivered for longer than STALE_LIMIT_MS. The clock
// must be read after `lastDeliveredMs`, so that it is never the older of the two.
bool lampShown(bool connected, uint32_t nowMs, uint32_t lastDeliveredMs);

// One pass, which presents exactly one frame; false once it has taken a close request.
bool runMainLoopPass();
void runMainLoop();
