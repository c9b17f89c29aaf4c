#include "main_loop.h"

#include "calibration.h"
#include "gauge_platform.h"
#include "gauge_render.h"
#include "gauge_state.h"
#include "link_workers.h"

namespace {

void takeWindowPosition(Settings* settings) {
    int32_t x = 0;
    int32_t y = 0;
    if (gaugeWindow->readWindowPosition(&x, &y)) {
        settings->windowX = x;
        settings->windowY = y;
    }
}

// The window already has the system's rectangle for its new DPI; the client area is made
// exact should that rectangle differ, and the picture follows from the next frame on. A side
// chosen in the settings stays; only the frame round it changes.
void takeNewScale(const Settings& settings) {
    int32_t dpi = usableDpi(gaugeWindow->windowDpi());
    gaugeWindow->fitClientArea(dpi);
    changeDrawingScale(gaugeScaleFor(dpi, settings.size));
}

// The angles change only when a reading did, and come from the same snapshot as the values kept
// as last used.
void changeStep(MainLoopState* loop, GaugeReadings now) {
    if (now.iasRaw == loop->lastIasRaw && now.ringByte == loop->lastRingByte) {
        return;
    }
    loop->lastIasRaw = now.iasRaw;
    loop->lastRingByte = now.ringByte;
    loop->needleAngle = needleAngleOnDial(rawAirspeedToKnots(now.iasRaw));
    loop->ringAngle = ringByteToAngle(now.ringByte);
}

} // namespace

bool lampShown(bool connected, uint32_t nowMs, uint32_t lastDeliveredMs) {
    return !connected || nowMs - lastDeliveredMs > STALE_LIMIT_MS;
}

bool runMainLoopPass(GaugeState* state) {
    bool connected = state->link.connected.load();
    uint32_t lastDeliveredMs = state->link.lastDeliveredMs.load();
    // The pass's one lamp decision, from the link state it acts on.
    bool lamp = lampShown(connected, gaugeSystem->nowMs(), lastDeliveredMs);
    if (connected) {
        if (!pollingWorkerRunning(&state->workers)) {
            startPollingWorker(state); // on failure the next pass tries again
        }
    } else {
        if (pollingWorkerRunning(&state->workers)) {
            stopPollingWorker(&state->workers);
        }
        gaugeSystem->sleepMs(LOOP_PAUSE_MS);
    }
    GaugeEvent event = gaugeWindow->pollEvent();
    if (event == GaugeEvent::moved) {
        takeWindowPosition(&state->settings);
    }
    if (event == GaugeEvent::dpiChanged) {
        takeNewScale(state->settings);
        takeWindowPosition(&state->settings); // the suggested rectangle may have moved the window
    }
    // One snapshot of all three readings, whole, for the change step and the frame.
    const GaugeReadings now = latestReadings(state->readings);
    changeStep(&state->loop, now);
    // One frame a pass, last, so that it carries the reading just taken: each present waits for
    // a refresh, and a second one would only show the pass's older angles first. It comes also
    // when nothing changed, since the lamp and the glow can change without a reading.
    composeFrame({state->loop.needleAngle, state->loop.ringAngle, lamp,
                  glowShown(now.lightsByte, state->settings.light)});
    gaugeSystem->sleepMs(LOOP_PAUSE_MS);
    return event != GaugeEvent::closeRequest;
}

void runMainLoop(GaugeState* state) {
    while (runMainLoopPass(state)) {
    }
}
