#include <windows.h>

#include "gauge_app.h"
#include "gauge_platform.h"
#include "ipc_platform.h"
#include "settings_file.h"
#include "win32_d3d9_sprite_layer.h"

// No command line is read. Every platform seam is installed here, once, before anything runs.
// The process's one root of state is static: the workers use it until the process ends.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    static GaugeState state;
    gaugeWindowUsePlatform(&gaugeWindowWin32Platform);
    gaugeSystemUsePlatform(&gaugeSystemWin32Platform);
    settingsFileUsePlatform(&settingsFileWin32Platform);
    ipcUsePlatform(&ipcWin32Platform);
    spriteLayerUsePlatform(&spriteLayerD3d9Platform);
    return runGauge(&state);
}
