// Starts and stops the module double program (tools/module_double) as a process of its own,
// for the Wine test and the benchmark of the IPC client.
#pragma once

#include <windows.h>

#include <string>

struct ModuleProcess {
    PROCESS_INFORMATION process;
    HWND window;
    std::string windowClass;
};

// Unix path of a file as Wine's Z: drive shows it.
std::string modulePathForWindows(const std::string& path);

// Starts the double with the given options (its class from "--class X" if given, else
// "UIPCMAIN") and waits until its window is there. False when it did not come up.
bool moduleProcessStart(ModuleProcess* module, const std::string& program, const std::string& options);

// Asks the double to go (WM_CLOSE) and waits for its process to end; ends it by its handle if
// it will not go.
void moduleProcessStop(ModuleProcess* module);

bool moduleProcessRunning(const ModuleProcess* module);
