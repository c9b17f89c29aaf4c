/*
 * Runs the module double as a child process and recognises it by its window class. Starting polls
 * until that window exists; stopping asks the window to close and ends the process only after a
 * wait. A null hProcess in ModuleProcess means there is nothing to stop.
 */
#include "module_process.h"

#include <vector>

// "/opt/a.exe" becomes "Z:\opt\a.exe"; a path without a leading slash comes back unchanged.
std::string modulePathForWindows(const std::string& path) {
    if (path.empty() || path[0] != '/') return path;
    std::string out("Z:");
    out += path;
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

bool moduleProcessRunning(const ModuleProcess* module) {
    return module->process.hProcess != nullptr &&
           WaitForSingleObject(module->process.hProcess, 0) == WAIT_TIMEOUT;
}

// Overwrites the record, so a process it still holds must be stopped first.
bool moduleProcessStart(ModuleProcess* module, const std::string& program, const std::string& options) {
    *module = ModuleProcess();
    module->windowClass = "UIPCMAIN";
    size_t at = options.find("--class ");
    if (at != std::string::npos) {
        // 8 is the length of "--class ". In "--class FS98MAIN --reply 2" the name runs from 8 up
        // to 16.
        size_t from = at + 8, to = options.find(' ', from);
        module->windowClass = options.substr(from, to == std::string::npos ? to : to - from);
    }
    std::string commandLine("\"");
    commandLine += modulePathForWindows(program) + "\" " + options;
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &module->process))
        return false;
    // Waits up to 400 times 50 ms, about 20 seconds, but gives up early if the process ends.
    for (int i = 0; i < 400 && moduleProcessRunning(module); ++i) {
        module->window = FindWindowExA(nullptr, nullptr, module->windowClass.c_str(), nullptr);
        if (module->window != nullptr) return true;
        Sleep(50);
    }
    moduleProcessStop(module);
    return false;
}

void moduleProcessStop(ModuleProcess* module) {
    if (module->process.hProcess == nullptr) return;
    if (module->window != nullptr) PostMessageA(module->window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(module->process.hProcess, 10000) != WAIT_OBJECT_0) {
        TerminateProcess(module->process.hProcess, 1);
        WaitForSingleObject(module->process.hProcess, 10000);
    }
    CloseHandle(module->process.hThread);
    CloseHandle(module->process.hProcess);
    module->process = PROCESS_INFORMATION();
    module->window = nullptr;
}
