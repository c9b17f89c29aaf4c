// The two link workers: the connection worker keeps the IPC link open, the polling worker
// publishes the readings while it is up. Every call into the IPC client is made with the link's
// lock held.
#pragma once

#include <cstdint>

#include "gauge_state.h"

constexpr uint32_t OFFSET_IAS = 0x02BC;    // 4 bytes, knots x 128
constexpr uint32_t OFFSET_LIGHTS = 0x0280; // 1 byte, non-zero while the lights are on
constexpr uint32_t CONNECT_RETRY_MS = 1000;
constexpr uint32_t POLL_PAUSE_MS = 1;
constexpr uint32_t REQUESTED_SIM_ANY = 0;
// How long the exit waits for the lock before it gives up closing the link.
constexpr uint32_t EXIT_CLOSE_WAIT_MS = 250;
constexpr uint32_t EXIT_CLOSE_RETRY_MS = 5;

// The threads run over the process's root, which outlives them.
bool startConnectionWorker(GaugeState* state);
bool pollingWorkerRunning(LinkWorkers* workers);
bool startPollingWorker(GaugeState* state);
void stopPollingWorker(LinkWorkers* workers);

// One pass of each worker's loop; the thread mains repeat them.
void connectionWorkerPass(LinkState* link, IpcConnection* ipc);
// False when the worker is to end.
bool pollingWorkerPass(LinkWorkers* workers, LinkState* link, IpcConnection* ipc,
                       const Settings& settings, PublishedReadings* readings);

// At exit: asks the polling worker to stop.
void requestLinkShutdown(LinkWorkers* workers);
// At exit, after requestLinkShutdown: closes the connection if the lock can be had within
// EXIT_CLOSE_WAIT_MS, and keeps the lock so that no worker touches the connection again.
// True when the connection was closed.
bool closeLinkAtExit(LinkState* link, IpcConnection* ipc);
