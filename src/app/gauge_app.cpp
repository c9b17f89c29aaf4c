#include "gauge_app.h"

#include "gauge_platform.h"
#include "gauge_render.h"
#include "gauge_state.h"
#include "gauge_version.h"
#include "link_workers.h"
#include "main_loop.h"
#include "settings.h"

const char FATAL_MESSAGE_TEXT[] = "Impossible d'ouvrir un \xE9"
                                  "cran dans la fen\xEAtre!";

int32_t gaugeClientSize(int32_t dpi, int32_t chosenSide) {
    return gaugeClientSide(usableDpi(dpi), chosenSide);
}

namespace {

const char FATAL_MESSAGE_TITLE[] = "Erreur";
// A stored coordinate of this value lets the system place the window.
constexpr int32_t WINDOW_POSITION_SYSTEM_PLACED = -65535;

const char WINDOW_TITLE[] = GAUGE_TITLE_PREFIX GAUGE_VERSION_TEXT;

bool windowPlacedBySystem(int32_t x, int32_t y) {
    return x == WINDOW_POSITION_SYSTEM_PLACED || y == WINDOW_POSITION_SYSTEM_PLACED;
}

// The window is made at the DPI of the monitor it is placed on; once it exists the system's own
// answer decides (the stored corner may lie on another monitor than most of the window), and
// the client area is made exact for it, whatever frame the system drew (per-monitor v1 windows
// keep an unscaled one). A side chosen in the settings holds at every DPI.
bool createGaugeWindow(const Settings& settings, int32_t* dpi) {
    bool systemPlaced = windowPlacedBySystem(settings.windowX, settings.windowY);
    int32_t chosen =
        usableDpi(gaugeWindow()->dpiAt(settings.windowX, settings.windowY, systemPlaced));
    if (!gaugeWindow()->createWindow(WINDOW_TITLE, {gaugeClientSize, settings.size}, chosen,
                                     settings.windowX, settings.windowY, systemPlaced)) {
        return false;
    }
    *dpi = usableDpi(gaugeWindow()->windowDpi());
    gaugeWindow()->fitClientArea(*dpi);
    return true;
}

// The connection stays open while the workers run; at exit it is closed once no worker can
// reach it any more, so its global atom does not outlive the process in the system's table.
void endLink(GaugeState* state) {
    requestLinkShutdown(&state->workers);
    closeLinkAtExit(&state->link, &state->ipc);
}

// The end of the session saves as a close would; a move not yet taken counts as taken.
void saveAtSessionEnd(void* root, GaugeWindowEvent move) {
    Settings& settings = static_cast<GaugeState*>(root)->settings;
    if (move.kind == GaugeEvent::moved && move.placed) {
        settings.windowX = move.windowX;
        settings.windowY = move.windowY;
    }
    saveSettings(settings);
}

int failStartUp(GaugeState* state, bool windowMade) {
    gaugeWindow()->showFatalMessage(FATAL_MESSAGE_TEXT, FATAL_MESSAGE_TITLE);
    releaseSettingsFile(); // the file stays as it was
    closeDrawingSurface();
    if (windowMade) {
        gaugeWindow()->destroyWindow();
    }
    endLink(state);
    return 0;
}

} // namespace

int runGauge(GaugeState* state) {
    Settings& settings = state->settings;
    gaugeWindow()->initPlatform();
    gaugeSystem()->createLock(&state->link.lock);
    loadSettings(&settings);
    startConnectionWorker(state); // without it the gauge shows the lamp until it is closed
    initDrawingLayer();

    int32_t dpi = GAUGE_BASE_DPI;
    bool windowMade = createGaugeWindow(settings, &dpi);
    if (!windowMade ||
        !openDrawingSurface(gaugeWindow()->nativeWindow(), gaugeScaleFor(dpi, settings.size))) {
        return failStartUp(state, windowMade);
    }
    gaugeWindow()->setRepaintCallback(repaintLastFrame);
    gaugeWindow()->setSessionEndCallback(saveAtSessionEnd, state);
    gaugeWindow()->makeTopmost();
    loadGaugeSprites();

    runMainLoop(state);

    requestLinkShutdown(&state->workers); // the worker can end while the rest shuts down
    saveSettings(settings);
    releaseGaugeSprites();
    closeDrawingSurface();
    gaugeWindow()->destroyWindow();
    closeLinkAtExit(&state->link, &state->ipc);
    return 0;
}
