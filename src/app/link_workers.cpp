#include "link_workers.h"

#include <atomic>

#include "gauge_platform.h"
#include "gauge_state.h"

struct LinkWorkers {
    GaugeThread connectionThread;
    GaugeThread pollingThread;
    bool pollingStarted; // main thread only: a polling thread exists that has not been seen ending
    std::atomic<bool> stopRequested;
    // The exchange scatters its answers here, never into the readings themselves; after a
    // successful exchange each goes into its reading in one atomic store. Each pass starts them
    // from the readings, so one the module left unwritten stores the value it had.
    int32_t iasBuffer;
    int8_t ringBuffer;
    uint8_t lightsBuffer;
};

static LinkWorkers workers;

bool startConnectionWorker() {
    return gaugeSystem->startThread(connectionWorkerMain, &workers.connectionThread);
}

bool pollingWorkerRunning() {
    if (!workers.pollingStarted) {
        return false;
    }
    if (gaugeSystem->threadEnded(&workers.pollingThread)) {
        workers.pollingStarted = false;
        return false;
    }
    return true;
}

bool startPollingWorker() {
    workers.stopRequested.store(false);
    if (!gaugeSystem->startThread(pollingWorkerMain, &workers.pollingThread)) {
        return false;
    }
    workers.pollingStarted = true;
    return true;
}

void stopPollingWorker() {
    workers.stopRequested.store(true);
}

void connectionWorkerPass() {
    gaugeSystem->takeLock(&linkState.lock);
    if (!linkState.connected.load()) {
        IpcResult result; // the workers act on the boolean alone
        linkState.connected.store(ipcOpen(REQUESTED_SIM_ANY, &result));
    }
    gaugeSystem->releaseLock(&linkState.lock);
    gaugeSystem->sleepMs(CONNECT_RETRY_MS);
}

bool pollingWorkerPass() {
    if (workers.stopRequested.load()) {
        return false;
    }
    // Only this worker clears the flag, so once seen set it stays set until this worker clears it.
    if (linkState.connected.load()) {
        gaugeSystem->takeLock(&linkState.lock);
        workers.iasBuffer = gaugeReadings.iasRaw.load();
        workers.ringBuffer = gaugeReadings.ringByte.load();
        workers.lightsBuffer = gaugeReadings.lightsByte.load();
        uint32_t ringOffset = static_cast<uint32_t>(settings.ringOffset);
        IpcResult result; // the workers act on the boolean alone
        ipcRead(OFFSET_IAS, sizeof workers.iasBuffer, &workers.iasBuffer, &result);
        ipcRead(ringOffset, sizeof workers.ringBuffer, &workers.ringBuffer, &result);
        ipcRead(OFFSET_LIGHTS, sizeof workers.lightsBuffer, &workers.lightsBuffer, &result);
        if (ipcProcess(&result)) {
            gaugeReadings.iasRaw.store(workers.iasBuffer);
            gaugeReadings.ringByte.store(workers.ringBuffer);
            gaugeReadings.lightsByte.store(workers.lightsBuffer);
            linkState.lastDeliveredMs.store(gaugeSystem->nowMs());
        } else {
            ipcClose();
            linkState.connected.store(false);
        }
        gaugeSystem->releaseLock(&linkState.lock);
    }
    gaugeSystem->sleepMs(POLL_PAUSE_MS);
    return true;
}

void connectionWorkerMain() {
    for (;;) {
        connectionWorkerPass();
    }
}

void pollingWorkerMain() {
    while (pollingWorkerPass()) {
    }
}

void requestLinkShutdown() {
    if (pollingWorkerRunning()) {
        stopPollingWorker();
    }
}

bool closeLinkAtExit() {
    for (uint32_t waited = 0;; waited += EXIT_CLOSE_RETRY_MS) {
        if (gaugeSystem->tryTakeLock(&linkState.lock)) {
            break;
        }
        if (waited >= EXIT_CLOSE_WAIT_MS) {
            // A worker is stuck in an exchange with a module that does not answer: ending the
            // process matters more than the atom.
            return false;
        }
        gaugeSystem->sleepMs(EXIT_CLOSE_RETRY_MS);
    }
    // The lock stays taken: a worker that runs on until the process ends waits for it forever.
    ipcClose();
    linkState.connected.store(false);
    return true;
}
