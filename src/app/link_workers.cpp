#include "link_workers.h"

#include "gauge_platform.h"

namespace {

void connectionWorkerMain(void* root) {
    GaugeState& state = *static_cast<GaugeState*>(root);
    for (;;) {
        connectionWorkerPass(&state.link, &state.ipc);
    }
}

void pollingWorkerMain(void* root) {
    GaugeState& state = *static_cast<GaugeState*>(root);
    while (pollingWorkerPass(&state.workers, &state.link, &state.ipc, state.settings,
                             &state.readings)) {
    }
}

} // namespace

bool startConnectionWorker(GaugeState* state) {
    return gaugeSystem()->startThread(connectionWorkerMain, state,
                                      &state->workers.connectionThread);
}

bool pollingWorkerRunning(LinkWorkers* workers) {
    if (!workers->pollingStarted) {
        return false;
    }
    if (gaugeSystem()->threadEnded(&workers->pollingThread)) {
        workers->pollingStarted = false;
        return false;
    }
    return true;
}

bool startPollingWorker(GaugeState* state) {
    LinkWorkers& workers = state->workers;
    workers.stopRequested.store(false);
    if (!gaugeSystem()->startThread(pollingWorkerMain, state, &workers.pollingThread)) {
        return false;
    }
    workers.pollingStarted = true;
    return true;
}

void stopPollingWorker(LinkWorkers* workers) {
    workers->stopRequested.store(true);
}

void connectionWorkerPass(LinkState* link, IpcConnection* ipc) {
    gaugeSystem()->takeLock(&link->lock);
    if (!link->connected.load()) {
        IpcResult result; // the workers act on the boolean alone
        link->connected.store(ipcOpen(ipc, REQUESTED_SIM_ANY, &result));
    }
    gaugeSystem()->releaseLock(&link->lock);
    gaugeSystem()->sleepMs(CONNECT_RETRY_MS);
}

bool pollingWorkerPass(LinkWorkers* workers, LinkState* link, IpcConnection* ipc,
                       const Settings& settings, PublishedReadings* readings) {
    if (workers->stopRequested.load()) {
        return false;
    }
    // Only this worker clears the flag, so once seen set it stays set until this worker clears it.
    if (link->connected.load()) {
        gaugeSystem()->takeLock(&link->lock);
        // The exchange scatters its answers here, never into what the main thread reads; a
        // reading the module leaves unwritten keeps the value it had.
        GaugeReadings answers = latestReadings(*readings);
        uint32_t ringOffset = static_cast<uint32_t>(settings.ringOffset);
        IpcResult result; // the workers act on the boolean alone
        ipcRead(ipc, OFFSET_IAS, sizeof answers.iasRaw, &answers.iasRaw, &result);
        ipcRead(ipc, ringOffset, sizeof answers.ringByte, &answers.ringByte, &result);
        ipcRead(ipc, OFFSET_LIGHTS, sizeof answers.lightsByte, &answers.lightsByte, &result);
        if (ipcProcess(ipc, &result)) {
            publishReadings(readings, answers);
            link->lastDeliveredMs.store(gaugeSystem()->nowMs());
        } else {
            ipcClose(ipc);
            link->connected.store(false);
        }
        gaugeSystem()->releaseLock(&link->lock);
    }
    gaugeSystem()->sleepMs(POLL_PAUSE_MS);
    return true;
}

void requestLinkShutdown(LinkWorkers* workers) {
    if (pollingWorkerRunning(workers)) {
        stopPollingWorker(workers);
    }
}

bool closeLinkAtExit(LinkState* link, IpcConnection* ipc) {
    for (uint32_t waited = 0;; waited += EXIT_CLOSE_RETRY_MS) {
        if (gaugeSystem()->tryTakeLock(&link->lock)) {
            break;
        }
        if (waited >= EXIT_CLOSE_WAIT_MS) {
            // A worker is stuck in an exchange with a module that does not answer: ending the
            // process matters more than the atom.
            return false;
        }
        gaugeSystem()->sleepMs(EXIT_CLOSE_RETRY_MS);
    }
    // The lock stays taken: a worker that runs on until the process ends waits for it forever.
    ipcClose(ipc);
    link->connected.store(false);
    return true;
}
