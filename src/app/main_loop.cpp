#include "main_loop.h"

#include "calibration.h"
#include "gauge_platform.h"
#include "gauge_render.h"
#include "gauge_state.h"
#include "link_workers.h"

MainLoopState mainLoop;

namespace {

void takeWindowPosition() {
    int32_t x = 0;
    int32_t y = 0;
    if (gaugeWindow->readWindowPosition(&x, &y)) {
        settings.windowX = x;
        settings.windowY = y;
    }
}

// The window already has the system's rectangle for its new DPI; the client area is made
// exact should that rectangle differ, and the picture follows from the next frame on. A side
// chosen in the settings stays; only the frame round it changes.
void takeNewScale() {
    int32_t dpi = usableDpi(gaugeWindow->windowDpi());
    gaugeWindow->fitClientArea(dpi);
    changeDrawingScale(gaugeScaleFor(dpi, settings.size));
}

// The frame this pass shows, from the shared records; the lamp is the pass's to decide.
FrameInputs frameInputsNow(bool showLamp) {
    // A byte the polling worker writes: a frame sees its old or its new value.
    const uint8_t lightsByte = gaugeReadings.lightsByte.load(std::memory_order_relaxed);
    return {needleAngle, ringAngle, showLamp, glowShown(lightsByte, settings.light)};
}

// The angles change only when a reading did; one snapshot, so the values kept as last used are
// those the angles come from.
void changeStep() {
    int32_t iasRaw = gaugeReadings.iasRaw.load();
    int8_t ringByte = gaugeReadings.ringByte.load();
    if (iasRaw == mainLoop.lastIasRaw && ringByte == mainLoop.lastRingByte) {
        return;
    }
    mainLoop.lastIasRaw = iasRaw;
    mainLoop.lastRingByte = ringByte;
    needleAngle = needleAngleOnDial(rawAirspeedToKnots(iasRaw));
    ringAngle = ringByteToAngle(ringByte);
}

} // namespace

bool lampShown(bool connected, uint32_t nowMs, uint32_t lastDeliveredMs) {
    return !connected || nowMs - lastDeliveredMs > STALE_LIMIT_MS;
}

bool runMainLoopPass() {
    bool connected = linkState.connected.load();
    uint32_t lastDeliveredMs = linkState.lastDeliveredMs.load();
    // The pass's one lamp decision, from the link state it acts on.
    bool lamp = lampShown(connected, gaugeSystem->nowMs(), lastDeliveredMs);
    if (connected) {
        if (!pollingWorkerRunning()) {
            startPollingWorker(); // on failure the next pass tries again
        }
    } else {
        if (pollingWorkerRunning()) {
            stopPollingWorker();
        }
        gaugeSystem->sleepMs(LOOP_PAUSE_MS);
    }
    GaugeEvent event = gaugeWindow->pollEvent();
    if (event == GaugeEvent::moved) {
        takeWindowPosition();
    }
    if (event == GaugeEvent::dpiChanged) {
        takeNewScale();
        takeWindowPosition(); // the suggested rectangle may have moved the window
    }
    changeStep();
    // One frame a pass, last, so that it carries the reading just taken: each present waits for
    // a refresh, and a second one would only show the pass's older angles first. It comes also
    // when nothing changed, since the lamp and the glow can change without a reading.
    composeFrame(frameInputsNow(lamp));
    gaugeSystem->sleepMs(LOOP_PAUSE_MS);
    return event != GaugeEvent::closeRequest;
}

void runMainLoop() {
    while (runMainLoopPass()) {
    }
}
