/*
 * Runs the module double as a child process and talks to it through files. A start builds the
 * command line and polls for the child's window; commands are then appended to the control file,
 * and their effect is read from the log, which is opened afresh for each look. ModuleProcess
 * carries the handles, paths and command count between the calls. A start overwrites that struct,
 * so the stop of the previous run has to come first.
 */
#include "module_double_launcher.h"

#include <cstdio>
#include <vector>

namespace {

// Unix path of a file as Wine's Z: drive shows it; other paths as they are.
std::string pathForWindows(const std::string& path) {
    // A path such as /tmp/a.exe becomes Z:\tmp\a.exe; a relative path or one with a drive letter
    // is returned untouched.
    if (path.empty() || path[0] != '/') {
        return path;
    }
    std::string out("Z:");
    out += path;
    for (char& c : out) {
        if (c == '/') {
            c = '\\';
        }
    }
    return out;
}

std::string scratchFolder() {
    static int counter = 0;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    char dir[MAX_PATH];
    // GetTempPathA ends its path with a backslash, so the format adds none. The counter keeps two
    // folders made within one clock tick apart.
    std::snprintf(dir, sizeof dir, "%smodule_double_%lu_%lu_%d", temp, GetCurrentProcessId(),
                  GetTickCount(), ++counter);
    CreateDirectoryA(dir, nullptr);
    return dir;
}

std::string readAll(const std::string& path) {
    // The share flags let the double keep its log open for writing meanwhile. A file that cannot
    // be opened reads as empty text, so a log not yet created just holds nothing.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "";
    }
    std::string text;
    char buffer[8192];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    CloseHandle(file);
    return text;
}

// The double's own window: another double may still hold one of the same class.
HWND windowOf(const ModuleProcess* module) {
    HWND window = nullptr;
    // Passing the last window found back in resumes the search behind it.
    while ((window = FindWindowExA(nullptr, window, module->windowClass.c_str(), nullptr))) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == module->process.dwProcessId) {
            return window;
        }
    }
    return nullptr;
}

} // namespace

bool moduleProcessRunning(const ModuleProcess* module) {
    // A zero timeout only asks for the state. The handle is null before a start and after a stop,
    // and both count as not running.
    return module->process.hProcess != nullptr &&
           WaitForSingleObject(module->process.hProcess, 0) == WAIT_TIMEOUT;
}

DWORD moduleProcessWaitExit(ModuleProcess* module, DWORD timeoutMs) {
    // The code is stored only once the process has ended; until then the STILL_ACTIVE set by the
    // start is returned.
    if (module->process.hProcess != nullptr &&
        WaitForSingleObject(module->process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(module->process.hProcess, &module->exitCode);
    }
    return module->exitCode;
}

bool moduleProcessStart(ModuleProcess* module, const std::string& program,
                        const std::string& options, ModuleFiles files) {
    *module = ModuleProcess();
    module->exitCode = STILL_ACTIVE;
    module->windowClass = "UIPCMAIN";
    size_t at = options.find("--class ");
    if (at != std::string::npos) {
        // "--class " is 8 characters long, so from is the first character of the name, which runs
        // to the next space or to the end.
        size_t from = at + 8, to = options.find(' ', from);
        module->windowClass = options.substr(from, to == std::string::npos ? to : to - from);
    }
    std::string commandLine("\"");
    commandLine += pathForWindows(program) + "\" ";
    if (files == ModuleFiles::logAndControl) {
        module->dir = scratchFolder();
        module->logPath = module->dir + "\\double.log";
        module->controlPath = module->dir + "\\control.txt";
        commandLine +=
            "--log \"" + module->logPath + "\" --control \"" + module->controlPath + "\" ";
    }
    commandLine += options;
    // CreateProcessA takes a writable buffer, hence the copy with its own terminator.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &module->process)) {
        std::fprintf(stderr, "cannot start %s: error %lu\n", commandLine.c_str(), GetLastError());
        return false;
    }
    // 400 rounds of 50 ms give the window about 20 seconds; a double that ends by itself breaks
    // the loop early.
    for (int i = 0; i < 400 && moduleProcessRunning(module); ++i) {
        module->window = windowOf(module);
        if (module->window != nullptr) {
            return true;
        }
        Sleep(50);
    }
    if (moduleProcessRunning(module)) {
        TerminateProcess(module->process.hProcess, 1);
    }
    moduleProcessWaitExit(module, 10000);
    return false;
}

bool moduleProcessControl(ModuleProcess* module, const std::string& command) {
    HANDLE file = CreateFileA(module->controlPath.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::string text = command + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    std::string ack = "control line=" + std::to_string(++module->controlLines) + " ";
    return moduleProcessWaitLog(module, ack);
}

std::string moduleProcessLog(const ModuleProcess* module) {
    return readAll(module->logPath);
}

std::string moduleProcessLogLine(const ModuleProcess* module, const std::string& needle) {
    std::string log = moduleProcessLog(module);
    size_t at = log.rfind(needle);
    if (at == std::string::npos) {
        return "";
    }
    size_t begin = log.rfind('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    size_t end = log.find('\n', at);
    return log.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

bool moduleProcessWaitLog(const ModuleProcess* module, const std::string& needle, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    // Unsigned subtraction stays right when the tick count wraps to zero.
    while (GetTickCount() - start < timeoutMs) {
        if (moduleProcessLog(module).find(needle) != std::string::npos) {
            return true;
        }
        Sleep(5);
    }
    return false;
}

void moduleProcessStop(ModuleProcess* module) {
    if (module->process.hProcess == nullptr) {
        return;
    }
    if (moduleProcessRunning(module)) {
        if (module->window != nullptr) {
            PostMessageA(module->window, WM_CLOSE, 0, 0);
        }
        // Without a window nothing was posted, and this wait runs its full time before the process
        // is terminated.
        if (moduleProcessWaitExit(module, 10000) == STILL_ACTIVE) {
            TerminateProcess(module->process.hProcess, 1);
        }
    }
    moduleProcessWaitExit(module, 10000);
    CloseHandle(module->process.hThread);
    CloseHandle(module->process.hProcess);
    // Cleared handles make a second stop return at once; exitCode stays readable.
    module->process = PROCESS_INFORMATION();
    module->window = nullptr;
    if (!module->dir.empty()) {
        // RemoveDirectoryA takes only an empty folder, so the files go first.
        DeleteFileA(module->logPath.c_str());
        DeleteFileA(module->controlPath.c_str());
        RemoveDirectoryA(module->dir.c_str());
        module->dir.clear();
    }
}
