// State shared by the main thread and the two link workers. Each record exists once per process
// and lives until the process ends.
#pragma once

#include <atomic>
#include <cstdint>

#include "gauge_lock.h"
#include "settings.h" // Settings and `settings`, owned by the settings file

// Written by the polling worker under the lock, read by the main thread without it: every field
// is one atomic value, so a reader sees a field's old or new value, never a mix.
struct GaugeReadings {
    std::atomic<int32_t> iasRaw;     // knots x 128
    std::atomic<int8_t> ringByte;    // TAS ring setting, whole degrees
    std::atomic<uint8_t> lightsByte; // non-zero while the lights are on
};

struct LinkState {
    std::atomic<bool> connected;
    // The clock (nowMs) when an exchange last delivered its answers: written by the polling
    // worker under the lock with the readings, read by the main thread without it.
    std::atomic<uint32_t> lastDeliveredMs;
    GaugeLock lock; // the only lock; held around every call into the IPC client
};

extern GaugeReadings gaugeReadings;
extern LinkState linkState;
extern float needleAngle; // degrees clockwise from twelve o'clock; main thread only
extern int32_t ringAngle; // degrees clockwise; main thread only
