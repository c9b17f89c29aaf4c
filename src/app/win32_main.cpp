#include <windows.h>

#include "gauge_app.h"
#include "ipc_platform.h"
#include "settings_file.h"
#include "win32_gauge_platform.h"

// No command line is read. Every platform seam is installed here, once, before anything runs.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    gaugeWindowUsePlatform(&WIN32_WINDOW_OPS);
    gaugeSystemUsePlatform(&gaugeSystemWin32Platform);
    settingsFileUsePlatform(&settingsFileWin32Platform);
    ipcUsePlatform(&ipcWin32Platform);
    return runGauge();
}
