#include <windows.h>

#include "gauge_app.h"
#include "settings_file.h"
#include "win32_gauge_platform.h"

// No command line is read.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    gaugeWindow = WIN32_WINDOW_OPS;
    gaugeSystem = WIN32_SYSTEM_OPS;
    settingsFileUsePlatform(&settingsFileWin32Platform);
    return runGauge();
}
