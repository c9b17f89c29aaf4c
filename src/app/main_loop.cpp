#include "main_loop.h"

#include "calibration.h"
#include "gauge_platform.h"
#include "gauge_render.h"
#include "gauge_state.h"
#include "link_workers.h"

namespace {

// A move or a DPI change brings the window's new place.
void takeWindowPosition(Settings* settings, const GaugeWindowEvent& event) {
    if (event.placed) {
        settings->windowX = event.windowX;
        settings->windowY = event.windowY;
    }
}

// The window already has the system's rectangle for its new DPI; the client area is made
// exact should that rectangle differ, and the picture follows from this pass's frame on. A side
// chosen in the settings stays; only the frame round it changes.
void takeNewScale(const Settings& settings, int32_t reportedDpi) {
    int32_t dpi = usableDpi(reportedDpi);
    gaugeWindow()->fitClientArea(dpi);
    changeDrawingScale(gaugeScaleFor(dpi, settings.size));
}

// The angles change only when a reading did: the frame's come from the values kept here, taken
// from one snapshot.
void changeStep(MainLoopState* loop, GaugeReadings now) {
    if (now.iasRaw == loop->lastIasRaw && now.ringByte == loop->lastRingByte) {
        return;
    }
    loop->lastIasRaw = now.iasRaw;
    loop->lastRingByte = now.ringByte;
}

} // namespace

bool lampShown(bool connected, uint32_t nowMs, uint32_t lastDeliveredMs) {
    return !connected || nowMs - lastDeliveredMs > STALE_LIMIT_MS;
}

bool runMainLoopPass(GaugeState* state) {
    bool connected = state->link.connected.load();
    uint32_t lastDeliveredMs = state->link.lastDeliveredMs.load();
    // The pass's one lamp decision, from the link state it acts on.
    bool lamp = lampShown(connected, gaugeSystem()->nowMs(), lastDeliveredMs);
    if (connected) {
        if (!pollingWorkerRunning(&state->workers)) {
            startPollingWorker(state); // on failure the next pass tries again
        }
    } else {
        if (pollingWorkerRunning(&state->workers)) {
            stopPollingWorker(&state->workers);
        }
        gaugeSystem()->sleepMs(LOOP_PAUSE_MS);
    }
    const GaugeWindowEvent event = gaugeWindow()->pollEvent();
    if (event.kind == GaugeEvent::moved) {
        takeWindowPosition(&state->settings, event);
    }
    if (event.kind == GaugeEvent::dpiChanged) {
        takeNewScale(state->settings, event.dpi);
        takeWindowPosition(&state->settings, event); // the suggested rectangle may have moved it
    }
    // One snapshot of all three readings, whole, for the change step and the frame.
    const GaugeReadings now = latestReadings(state->readings);
    changeStep(&state->loop, now);
    // One frame a pass, last, so that it carries the reading just taken: each present waits for
    // a refresh, and a second one would only show the pass's older angles first. It comes also
    // when nothing changed, since the lamp and the glow can change without a reading.
    composeFrame(frameInputsFor(state->loop.lastIasRaw, state->loop.lastRingByte, now.lightsByte,
                                state->settings.light, lamp));
    gaugeSystem()->sleepMs(LOOP_PAUSE_MS);
    return event.kind != GaugeEvent::closeRequest;
}

void runMainLoop(GaugeState* state) {
    while (runMainLoopPass(state)) {
    }
}
