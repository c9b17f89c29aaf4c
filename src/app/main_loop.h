// The main thread's loop: link mode, one window event, the change step and the pauses.
#pragma once

#include <cstdint>

constexpr uint32_t LOOP_PAUSE_MS = 10;

struct MainLoopState {
    int32_t lastIasRaw;  // the airspeed the last change step used
    int8_t lastRingByte; // the ring byte the last change step used
};

extern MainLoopState mainLoop;

// One pass; false once it has taken a close request.
bool runMainLoopPass();
void runMainLoop();
