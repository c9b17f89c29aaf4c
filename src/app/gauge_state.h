// The gauge's state, one root record per process: the entry point owns it and hands each part
// down to the functions that read or write it. It lives until the process ends, since the
// workers are never waited for.
#pragma once

#include <atomic>
#include <cstdint>

#include "gauge_lock.h"
#include "ipc_client.h"
#include "settings.h"

// The three polled values of one exchange.
struct GaugeReadings {
    int32_t iasRaw;     // knots x 128
    int8_t ringByte;    // TAS ring setting, whole degrees
    uint8_t lightsByte; // non-zero while the lights are on
};

// What the polling worker publishes and the main thread reads, without a lock: the three
// readings of one exchange packed into one word, so a reader gets them whole, never a mix of two
// exchanges, and neither side ever waits for the other.
struct PublishedReadings {
    std::atomic<uint64_t> packed;
};
static_assert(std::atomic<uint64_t>::is_always_lock_free,
              "the readings must be published without a lock on every target");

void publishReadings(PublishedReadings* published, GaugeReadings readings);
GaugeReadings latestReadings(const PublishedReadings& published);

struct LinkState {
    std::atomic<bool> connected;
    // The clock (nowMs) when an exchange last delivered its answers: written by the polling
    // worker under the lock with the readings, read by the main thread without it.
    std::atomic<uint32_t> lastDeliveredMs;
    GaugeLock lock; // the only lock; held around every call into the IPC client
};

// The link workers' own state; the polling worker's thread and stop request.
struct LinkWorkers {
    GaugeThread connectionThread;
    GaugeThread pollingThread;
    bool pollingStarted; // main thread only: a polling thread exists that has not been seen ending
    std::atomic<bool> stopRequested;
};

// The main thread's: the readings the last change step used, from which every frame's two
// angles come (frameInputsFor).
struct MainLoopState {
    int32_t lastIasRaw;
    int8_t lastRingByte;
};

struct GaugeState {
    Settings settings; // main thread; the polling worker reads ringOffset, fixed after loading
    LinkState link;    // both workers and the main thread, by its rules
    PublishedReadings readings;
    LinkWorkers workers;
    MainLoopState loop; // main thread only
    IpcConnection ipc;  // the link workers only, with the lock held
};

// Back to the state at process start: everything 0, the link down, no worker known. For tests;
// the program's root starts that way.
void resetGaugeState(GaugeState* state);
