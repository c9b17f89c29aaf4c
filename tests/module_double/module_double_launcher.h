// Starts and stops the module double program (tools/module_double) as a process of its own, for
// the Wine tests of the double and of the IPC client and for the benchmark: its log and control
// file in a scratch folder of its own, commands through that file, the log read back.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

struct ModuleProcess {
    PROCESS_INFORMATION process;
    HWND window;             // the double's window, once it is up
    std::string windowClass; // from "--class X" in the options, else "UIPCMAIN"
    std::string dir;         // the scratch folder; empty when started without files
    std::string logPath;
    std::string controlPath;
    int controlLines; // commands appended so far
    DWORD exitCode;   // STILL_ACTIVE until it has ended
};

enum class ModuleFiles : uint8_t {
    logAndControl, // "--log" and "--control" in a fresh scratch folder
    none,          // nothing written per exchange, for the benchmark
};

// Starts the double with the given options and waits until its window is there. False when it
// did not come up; a double that ended by itself leaves its exit code. Either way
// moduleProcessStop cleans up after it.
bool moduleProcessStart(ModuleProcess* module, const std::string& program,
                        const std::string& options, ModuleFiles files = ModuleFiles::logAndControl);

// Appends one command to the control file and waits until the double has run it.
bool moduleProcessControl(ModuleProcess* module, const std::string& command);

// The log as it stands, and the last whole line of it that holds needle ("" when none).
std::string moduleProcessLog(const ModuleProcess* module);
std::string moduleProcessLogLine(const ModuleProcess* module, const std::string& needle);
bool moduleProcessWaitLog(const ModuleProcess* module, const std::string& needle,
                          DWORD timeoutMs = 10000);

bool moduleProcessRunning(const ModuleProcess* module);
// Waits up to timeoutMs for the double to end: its exit code, or STILL_ACTIVE.
DWORD moduleProcessWaitExit(ModuleProcess* module, DWORD timeoutMs);

// Asks a running double to go (WM_CLOSE) and waits for it to end, by its handle if it will not
// go; then closes its handles and removes its scratch folder.
void moduleProcessStop(ModuleProcess* module);
