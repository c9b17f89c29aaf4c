/*
 * Starts gauge programs and module doubles under Wine for GoogleTest cases, watches them from
 * outside and ends them. The fixture keeps each started process in its lists: SetUp clears the
 * test's runs folder, launchGauge and startModule add to the lists, and TearDown reports a failure
 * before it stops what still runs. Waiting checks poll up to a deadline and return a result that
 * tells what was seen. A picture watch runs on its own thread and shares its list of changes under
 * a lock. measureHang sets those changes beside the module's log, using the write times that
 * controlTimed collects.
 */
#include "wine_driver.h"

#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <cwctype>
#include <utility>

#include "calibration.h"
#include "settings_text.h"

namespace {

// Removes a folder and everything in it (a run's leftovers from an earlier run), names outside
// the ANSI code page too.
void removeTree(const std::wstring& dir) {
    // A folder that does not exist fails the search and then the removal, both without effect.
    // Other failures are passed over too, so the caller gets no word of leftovers.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring path = dir + L"\\" + name;
            // A read-only file or folder would refuse its deletion. The directory bit tested below
            // comes from the search record, which this call does not change.
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                removeTree(path);
            } else {
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        // The search is closed before the folder is removed, since an open search handle can keep
        // the folder in place.
        FindClose(search);
    }
    RemoveDirectoryW(dir.c_str());
}

void makeTree(const std::string& dir) {
    // Starting at 3 skips the drive's own backslash. For Z:\a\b the loop creates Z:\a, and the
    // call after it creates Z:\a\b. Folders that exist already make the call fail, which does no
    // harm.
    for (size_t at = dir.find('\\', 3); at != std::string::npos; at = dir.find('\\', at + 1)) {
        CreateDirectoryA(dir.substr(0, at).c_str(), nullptr);
    }
    CreateDirectoryA(dir.c_str(), nullptr);
}

// The environment block of this process with NAME=VALUE entries put in or replaced.
std::vector<char> environmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> entries;
    char* block = GetEnvironmentStringsA();
    // The block is a row of zero-terminated strings that ends with an empty one.
    for (const char* p = block; *p != 0; p += std::strlen(p) + 1) {
        entries.emplace_back(p);
    }
    FreeEnvironmentStringsA(block);
    for (const std::string& change : changes) {
        // The key keeps its '=', so that PATH= does not match PATHEXT=. Each change must therefore
        // hold a '='.
        const std::string key = change.substr(0, change.find('=') + 1);
        bool replaced = false;
        for (std::string& e : entries) {
            // Windows treats the names of variables without regard to case, so "Path=" is replaced
            // by a change to "PATH=".
            if (_strnicmp(e.c_str(), key.c_str(), key.size()) == 0) {
                e = change;
                replaced = true;
            }
        }
        if (!replaced) {
            entries.push_back(change);
        }
    }
    std::vector<char> out;
    for (const std::string& e : entries) {
        out.insert(out.end(), e.begin(), e.end());
        out.push_back(0);
    }
    // The extra zero after the last entry's own marks the end of the block.
    out.push_back(0);
    return out;
}

// Works only while a test is running, since there is no current test otherwise. The characters
// replaced cannot stand in a folder's name: a parameterised "All/Suite.Case/0" becomes
// "All_Suite.Case_0".
std::string testLabel() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string label = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : label) {
        if (c == '/' || c == '\\' || c == ':') {
            c = '_';
        }
    }
    return label;
}

void printTail(const char* what, const std::string& path, int lines) {
    std::string text;
    if (!readWholeFile(path, &text) || text.empty()) {
        std::printf("--- %s (%s): nothing\n", what, path.c_str());
        return;
    }
    std::printf("--- %s (%s), last lines:\n%s", what, path.c_str(), lastLines(text, lines).c_str());
}

struct WindowsOf {
    DWORD pid;
    std::string text;
};

// Hidden windows are listed as well, because a window that exists but was not shown explains a
// failed wait.
BOOL CALLBACK describeWindow(HWND window, LPARAM context) {
    WindowsOf* of = reinterpret_cast<WindowsOf*>(context);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != of->pid) {
        return TRUE;
    }
    char className[64] = {};
    char text[128] = {};
    GetClassNameA(window, className, sizeof className);
    GetWindowTextA(window, text, sizeof text);
    RECT r = {};
    GetWindowRect(window, &r);
    char line[320];
    std::snprintf(line, sizeof line, "  window class %s \"%s\" %s at %ld,%ld,%ld,%ld\n", className,
                  text, IsWindowVisible(window) ? "visible" : "hidden", r.left, r.top, r.right,
                  r.bottom);
    of->text += line;
    return TRUE;
}

// When the lamp (fact 0) came on, went off after that, and the needle (fact 1) came to the new
// speed after the lamp came on, each as the reading that first showed it and the reading before
// (between them the change happened: a watch that was held up widens that span, it does not
// move it); 0 for what has not happened.
struct Seen {
    long long at, before;
};
struct HangSeen {
    Seen on, off, needle;
};

// Takes the first fitting change for each event. Off and needle count only once the lamp has come
// on, so the watch's first readings (lamp off, or a needle already there) are not mistaken for the
// outcome of the hang.
HangSeen hangSeen(const std::vector<PictureChange>& changes) {
    HangSeen s = {};
    for (const PictureChange& c : changes) {
        // A change from the watch's first pass has no reading before it; its own time then serves
        // as both ends of the span.
        const Seen seen = {c.realtimeUs, c.previousUs != 0 ? c.previousUs : c.realtimeUs};
        if (c.fact == 0 && c.shown && s.on.at == 0) {
            s.on = seen;
        } else if (s.on.at != 0 && c.fact == 0 && !c.shown && s.off.at == 0) {
            s.off = seen;
        } else if (s.on.at != 0 && c.fact == 1 && c.shown && s.needle.at == 0) {
            s.needle = seen;
        }
    }
    return s;
}

struct LogLine {
    double seconds;
    std::string text;
};

// A last line without its newline is left out, as the module may still be writing it. Lines
// without a time stamp get -1 seconds.
std::vector<LogLine> logLines(const std::string& log) {
    std::vector<LogLine> lines;
    size_t at = 0;
    for (size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string text = log.substr(at, end - at);
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        lines.push_back({logSeconds(text), text});
    }
    return lines;
}

// Gives the word "block=..." up to the next space, or to the end of the line when no space
// follows, and an empty text when the line has none.
std::string blockOf(const std::string& line) {
    const size_t at = line.find("block=");
    return at == std::string::npos ? "" : line.substr(at, line.find(' ', at) - at);
}

// Microseconds to take from a module log stamp (times a million) for the realtime clock.
bool clockOffsetOf(const std::vector<LogLine>& lines,
                   const std::vector<std::pair<int, long long>>& writes, double* offset) {
    bool found = false;
    for (const LogLine& l : lines) {
        for (const auto& w : writes) {
            const std::string ack = "control line=" + std::to_string(w.first) + " ";
            if (l.text.find(ack) != std::string::npos && l.text.size() > 3 &&
                l.text.compare(l.text.size() - 3, 3, " ok") == 0) {
                // The acknowledgement is logged some time after the command was written, so each
                // difference is the true offset plus that delay, and the smallest is nearest to
                // the truth. With delays of 3 and 8 ms the offset kept is 3 ms too large, and
                // times derived with it come out 3 ms early.
                const double d = l.seconds * 1e6 - static_cast<double>(w.second);
                if (!found || d < *offset) {
                    *offset = d;
                }
                found = true;
            }
        }
    }
    return found;
}

} // namespace

// Wine shows the Linux root as drive Z:, so /tmp/a becomes Z:\tmp\a. An empty path or one that
// does not start with '/' is returned as it is.
std::string windowsPath(const std::string& path) {
    if (path.empty() || path[0] != '/') {
        return path;
    }
    std::string out = "Z:" + path;
    for (char& c : out) {
        if (c == '/') {
            c = '\\';
        }
    }
    return out;
}

std::string environmentText(const char* name) {
    char value[4096];
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    // When the buffer is too small the call returns the size it needs. Such a value is given as
    // empty, the same as a variable that is not set.
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

bool fileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The buffer has one wide character for each byte and one for the terminator. The count returned
// includes the terminator, which is cut off again; a failed conversion gives an empty path.
std::wstring widePath(const std::string& path) {
    std::wstring out(path.size() + 1, L'\0');
    const int n =
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &out[0], static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    return out;
}

bool readWholeFileW(const std::wstring& path, std::string* bytes) {
    // Shares everything, so a log or output file can be read while another process still writes,
    // renames or deletes it. When it cannot be opened, bytes keeps its old content.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bytes->clear();
    char buffer[8192];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes->append(buffer, got);
    }
    CloseHandle(file);
    return true;
}

// Replaces an existing file and lets no one else open it meanwhile. Fewer bytes written than asked
// for count as a failure.
bool writeWholeFileW(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size();
    CloseHandle(file);
    return ok;
}

// The narrow forms take the code page's text, as the ...A calls would.
bool readWholeFile(const std::string& path, std::string* bytes) {
    return readWholeFileW(widePath(path), bytes);
}

bool writeWholeFile(const std::string& path, const std::string& bytes) {
    return writeWholeFileW(widePath(path), bytes);
}

// A missing folder and an empty one both give an empty list.
std::vector<std::wstring> folderEntries(const std::wstring& dir) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") {
                names.push_back(name);
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return names;
}

std::string lastLines(const std::string& text, int lines) {
    size_t from = text.size();
    for (int n = 0; n <= lines && from > 0;) {
        --from;
        if (text[from] == '\n' && from + 1 < text.size()) {
            ++n;
        }
        if (n > lines) {
            ++from;
            break;
        }
    }
    std::string out;
    std::string line;
    for (size_t i = from; i < text.size(); ++i) {
        // Carriage returns are dropped, so files with either kind of line ending print alike.
        if (text[i] == '\r') {
            continue;
        }
        if (text[i] == '\n') {
            // Long lines are cut to 300 characters to keep a failure report readable.
            out += line.substr(0, 300) + "\n";
            line.clear();
        } else {
            line += text[i];
        }
    }
    if (!line.empty()) {
        out += line.substr(0, 300) + "\n";
    }
    return out;
}

// The way back from windowsPath: Z:\tmp\a becomes /tmp/a. Paths on other drives are returned
// unchanged.
std::string unixPath(const std::string& path) {
    if (path.size() < 3 || (path[0] != 'Z' && path[0] != 'z') || path[1] != ':') {
        return path;
    }
    std::string out = path.substr(2);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Inside single quotes the shell takes everything literally but the quote itself. That one is
// written by closing the quotes, adding an escaped quote and opening them again: it's becomes
// 'it'\''s'.
std::string shellWord(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs a shell command on the Linux side and returns its exit status. The status travels through a
// file in dir, which is polled, instead of through a process handle. -1 means that the command
// could not be started, held a double quote or did not finish within ms; after a timeout it may
// still be running.
int runLinux(const std::string& command, const std::string& dir, DWORD ms) {
    static int count = 0;
    // The process id and a running count give each call its own file, so a late status from one
    // command cannot be taken for that of another.
    const std::string status = dir + "\\linux-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(++count) + ".status";
    const std::string linuxStatus = unixPath(status);
    // The status appears whole (renamed into place) and only after the command.
    const std::string script = "(" + command + "); echo $? > " + shellWord(linuxStatus + ".part") +
                               " && mv " + shellWord(linuxStatus + ".part") + " " +
                               shellWord(linuxStatus);
    // Windows' quoting of the one argument: no double quotes inside, so none need escaping.
    if (script.find('"') != std::string::npos) {
        return -1;
    }
    std::wstring line = L"sh -c \"" + widePath(script) + L"\"";
    std::vector<wchar_t> text(line.begin(), line.end());
    text.push_back(0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(L"Z:\\bin\\sh", text.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        widePath(dir).c_str(), &startup, &process)) {
        return -1;
    }
    // The start can succeed without giving a handle, so the handles are closed only if there are
    // any.
    if (process.hProcess != nullptr) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    const DWORD start = nowMs();
    std::string result;
    while (!readWholeFile(status, &result)) {
        if (nowMs() - start >= ms) {
            return -1;
        }
        Sleep(5);
    }
    DeleteFileA(status.c_str());
    return std::atoi(result.c_str());
}

namespace {

// Attaches to d->pid as its debugger and adds what the process says through OutputDebugString to
// d->text. attached tells the starter how that went: 0 not yet known, 1 attached, -1 refused.
DWORD WINAPI debugOutputThread(void* context) {
    DebugOutput* d = static_cast<DebugOutput*>(context);
    // The thread that attached is the one that must take the process's debug events.
    if (!DebugActiveProcess(d->pid)) {
        InterlockedExchange(&d->attached, -1);
        return 0;
    }
    // Without this the watched process would be killed when its debugger ends. It is done before
    // attached is set, so the setting holds by the time the starter goes on.
    DebugSetProcessKillOnExit(FALSE);
    InterlockedExchange(&d->attached, 1);
    HANDLE process = OpenProcess(PROCESS_VM_READ, FALSE, d->pid);
    for (bool ended = false; !ended;) {
        DEBUG_EVENT e;
        // A minute without any event ends the watch, and the process goes on without a debugger.
        if (!WaitForDebugEvent(&e, 60000)) {
            break;
        }
        DWORD answer = DBG_CONTINUE;
        switch (e.dwDebugEventCode) {
        case OUTPUT_DEBUG_STRING_EVENT: {
            const OUTPUT_DEBUG_STRING_INFO& o = e.u.DebugString;
            const size_t unit = o.fUnicode ? 2 : 1;
            std::string raw(o.nDebugStringLength * unit, '\0');
            SIZE_T got = 0;
            // The string lies in the watched process and has to be copied from there. got stays 0
            // when the copy fails, and the loop below then adds nothing.
            ReadProcessMemory(process, o.lpDebugStringData, &raw[0], raw.size(), &got);
            std::string said;
            for (size_t i = 0; i + unit <= got; i += unit) {
                // Drops the terminating zero. A wide character is kept when its high byte is 0 (41
                // 00 gives 'A') and becomes '?' otherwise (AC 20).
                if (raw[i] != 0 || (unit == 2 && raw[i + 1] != 0)) {
                    said += unit == 2 && raw[i + 1] != 0 ? '?' : raw[i];
                }
            }
            EnterCriticalSection(&d->lock);
            d->text += said;
            LeaveCriticalSection(&d->lock);
            break;
        }
        case EXCEPTION_DEBUG_EVENT:
            // Only the break-in of the attach is the debugger's; the rest are the process's own.
            if (e.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
                answer = DBG_EXCEPTION_NOT_HANDLED;
            }
            break;
        case CREATE_PROCESS_DEBUG_EVENT:
            // The debugger receives its own handle to the image file with this event and with each
            // loaded DLL, and has to close it.
            if (e.u.CreateProcessInfo.hFile != nullptr) {
                CloseHandle(e.u.CreateProcessInfo.hFile);
            }
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (e.u.LoadDll.hFile != nullptr) {
                CloseHandle(e.u.LoadDll.hFile);
            }
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            ended = true;
            break;
        default:
            break;
        }
        // The process stands still from the event until this call, so each event has to be
        // answered, the unhandled kinds too.
        ContinueDebugEvent(e.dwProcessId, e.dwThreadId, answer);
    }
    if (process != nullptr) {
        CloseHandle(process);
    }
    DebugActiveProcessStop(d->pid);
    return 0;
}

} // namespace

// Returns when the thread has attached or been refused, or after 10 s. The thread keeps the
// pointer, so d must stay where it is until debugOutputEnd has seen the thread end. The lock and
// the thread's handle exist after a false result too.
bool debugOutputStart(DebugOutput* d, DWORD pid) {
    d->pid = pid;
    d->attached = 0;
    d->text.clear();
    InitializeCriticalSection(&d->lock);
    d->thread = CreateThread(nullptr, 0, debugOutputThread, d, 0, nullptr);
    const DWORD start = nowMs();
    while (d->attached == 0 && nowMs() - start < 10000) {
        Sleep(1);
    }
    return d->attached == 1;
}

// Gives the text gathered so far. If the thread ends within ms, its handle and the lock are
// released and d must not be ended again. If it does not, both stay, since the thread still uses
// them, and a later call can finish the job.
std::string debugOutputEnd(DebugOutput* d, DWORD ms) {
    const bool ended = d->thread == nullptr || WaitForSingleObject(d->thread, ms) == WAIT_OBJECT_0;
    EnterCriticalSection(&d->lock);
    const std::string text = d->text;
    LeaveCriticalSection(&d->lock);
    // A thread still attached keeps its record; it lets go when the process ends.
    if (ended) {
        if (d->thread != nullptr) {
            CloseHandle(d->thread);
            d->thread = nullptr;
        }
        DeleteCriticalSection(&d->lock);
    }
    return text;
}

std::string savedText(const Settings& values) {
    char text[SETTINGS_TEXT_MAX];
    const size_t n = buildSettingsText(values, text);
    return std::string(text, n);
}

// Lets the settings reader parse a text of length 0, so the tests take the defaults from the
// reader itself and keep no copy of them.
Settings defaultSettings() {
    Settings values = {};
    char none[1] = {0};
    readSettingsText(none, 0, &values);
    return values;
}

Settings settingsWith(int light, int x, int y, int64_t ringOffset) {
    Settings values = defaultSettings();
    values.light = static_cast<int8_t>(light);
    values.windowX = x;
    values.windowY = y;
    values.ringOffset = ringOffset;
    return values;
}

double needleDegreesFor(float knots) {
    return needleAngleOnDial(knots);
}

FrameInputs frameFor(float knots, int8_t ring, uint8_t lights, int8_t lightOption, bool lamp) {
    // Rounded to the nearest raw unit, as a plain cast would drop the fraction.
    const auto raw = static_cast<int32_t>(std::lround(knots * RAW_AIRSPEED_SCALE));
    return frameInputsFor(raw, ring, lights, lightOption, lamp);
}

// 0 when the variable is not set or holds no number.
int prefixDpi() {
    return std::atoi(environmentText("QUILL_DPI").c_str());
}

// Wraps round to 0 after about 49 days. The waits here subtract unsigned values, which stays right
// across the wrap.
DWORD nowMs() {
    return GetTickCount();
}

// Shared by the test and the watching thread. The window, place, facts and time are set before the
// thread starts and then left alone; changes is written under lock, and stop is the test's signal
// to the thread.
struct PictureWatch {
    HWND window;
    POINT origin;
    std::vector<PictureFact> facts;
    DWORD ms;
    volatile LONG stop;
    CRITICAL_SECTION lock;
    std::vector<PictureChange> changes;
    HANDLE thread;
};

namespace {

DWORD WINAPI watchThread(void* context) {
    PictureWatch* w = static_cast<PictureWatch*>(context);
    // Without a window the facts are placed from the fixed origin at the base DPI. Both forms read
    // the facts about every 250 microseconds.
    if (w->window != nullptr) {
        watchPicture(w->window, w->facts, w->ms, 250, &w->stop, &w->changes, &w->lock);
    } else {
        watchPictureAt(w->origin, GAUGE_BASE_DPI, w->facts, w->ms, 250, &w->stop, &w->changes,
                       &w->lock);
    }
    return 0;
}

} // namespace

// The caller owns the watch and must hand it to stopPictureWatch, which frees it. With a null
// window, origin says where the surface lies.
PictureWatch* startPictureWatch(HWND window, POINT origin, std::vector<PictureFact> facts,
                                DWORD ms) {
    // The parentheses set the plain fields to zero, stop among them, which the thread reads before
    // anyone else writes it.
    PictureWatch* w = new PictureWatch();
    w->window = window;
    w->origin = origin;
    w->facts = std::move(facts);
    w->ms = ms;
    InitializeCriticalSection(&w->lock);
    w->thread = CreateThread(nullptr, 0, watchThread, w, 0, nullptr);
    return w;
}

// Copies under the lock, so it can be called while the thread is still adding changes.
std::vector<PictureChange> pictureWatchChanges(PictureWatch* w) {
    EnterCriticalSection(&w->lock);
    std::vector<PictureChange> changes = w->changes;
    LeaveCriticalSection(&w->lock);
    return changes;
}

std::vector<PictureChange> stopPictureWatch(PictureWatch* w) {
    // The thread looks at stop between two passes over the facts. It has to be out of the loop
    // before the lock and the record are deleted below, hence the wait.
    InterlockedExchange(&w->stop, 1);
    if (w->thread != nullptr) {
        WaitForSingleObject(w->thread, 20000);
        CloseHandle(w->thread);
    }
    DeleteCriticalSection(&w->lock);
    std::vector<PictureChange> changes = std::move(w->changes);
    delete w;
    return changes;
}

std::string Gauge::settingsPath() const {
    return dir + "\\" SETTINGS_FILE_NAME;
}

// A wait of 0 ms merely asks for the state. A gauge that did not start, or that was let go by
// leaveRunning, has no handle and counts as not running.
bool Gauge::running() const {
    return process.hProcess != nullptr && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT;
}

// "t=12.5 ..." gives 12.5, as the conversion stops at the first character that is no part of the
// number. -1 marks a line without a stamp.
double logSeconds(const std::string& line) {
    if (line.compare(0, 2, "t=") != 0) {
        return -1;
    }
    return std::atof(line.c_str() + 2);
}

std::string winePlatform() {
    const std::string platform = environmentText("QUILL_WINE_PLATFORM");
    return platform.empty() ? "wine8" : platform;
}

std::string platformD3d9() {
    const std::string d3d9 = environmentText("QUILL_D3D9");
    return d3d9.empty() ? "wined3d" : d3d9;
}

POINT bareScreenClientOrigin() {
    return winePlatform() == "wine8" ? POINT{3, 22} : POINT{3, 29};
}

// The log is named after the program: gauge.exe gives gauge_d3d9.log in the folder DXVK_LOG_PATH
// names. The result is empty when the tests do not run on DXVK or no folder is set.
std::string dxvkLogPath() {
    const std::string dir = environmentText("DXVK_LOG_PATH");
    if (platformD3d9() != "dxvk" || dir.empty()) {
        return "";
    }
    std::string exe = environmentText("QUILL_GAUGE_EXE");
    exe = exe.substr(exe.find_last_of("/\\") + 1);
    if (exe.size() > 4 && exe.compare(exe.size() - 4, 4, ".exe") == 0) {
        exe.resize(exe.size() - 4);
    }
    return dir + "\\" + exe + "_d3d9.log";
}

namespace {

// The file's volume and index (the inode under Wine, links followed); false when it cannot be
// opened.
bool fileIdentity(const std::wstring& path, std::pair<DWORD, unsigned long long>* id) {
    // Access 0 is enough to ask for the file's identity, and the full sharing lets a DLL that is
    // in use be opened.
    HANDLE file =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool ok = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    *id = {info.dwVolumeSerialNumber,
           (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return ok;
}

// UTF-8 takes at most three bytes for each UTF-16 unit (a surrogate pair is two units and takes
// four bytes), so the buffer holds any text and its terminator.
std::string narrow(const std::wstring& text) {
    std::string out(text.size() * 3 + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0],
                                      static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    return out;
}

// Lets modules be compared by name whatever the folder and case: C:\Windows\D3D9.DLL gives
// d3d9.dll.
std::wstring lowerBaseName(const std::wstring& path) {
    std::wstring base = path.substr(path.find_last_of(L"\\/") + 1);
    for (wchar_t& c : base) {
        c = static_cast<wchar_t>(towlower(c));
    }
    return base;
}

// The text after `key` on the first line of `log` that holds it, CRs dropped; "" when none.
std::string logValue(const std::string& log, const std::string& key) {
    const size_t at = log.find(key);
    if (at == std::string::npos) {
        return "";
    }
    std::string value = log.substr(at + key.size(), log.find('\n', at) - at - key.size());
    value.erase(std::remove(value.begin(), value.end(), '\r'), value.end());
    return value;
}

} // namespace

::testing::AssertionResult drawsWithPlatformD3d9(const Gauge& gauge, std::string* seen) {
    // Finds d3d9.dll and wined3d.dll among the modules the gauge has loaded and holds them against
    // the platform the tests were told to expect. The gauge must therefore have loaded Direct3D
    // already, as it has once its picture is drawn. On success *seen names what was found.
    HMODULE modules[1024];
    DWORD bytes = 0;
    if (!EnumProcessModules(gauge.process.hProcess, modules, sizeof modules, &bytes)) {
        return ::testing::AssertionFailure()
               << "gauge " << gauge.name << ": its modules not listed (" << GetLastError() << ")";
    }
    std::wstring wined3d, d3d9;
    for (DWORD i = 0; i < bytes / sizeof modules[0]; ++i) {
        wchar_t path[MAX_PATH] = {};
        if (GetModuleFileNameExW(gauge.process.hProcess, modules[i], path, MAX_PATH) == 0) {
            continue;
        }
        const std::wstring base = lowerBaseName(path);
        if (base == L"wined3d.dll") {
            wined3d = path;
        } else if (base == L"d3d9.dll") {
            d3d9 = path;
        }
    }
    if (d3d9.empty()) {
        return ::testing::AssertionFailure() << "gauge " << gauge.name << ": no d3d9.dll loaded";
    }
    if (platformD3d9() == "wined3d") {
        if (wined3d.empty()) {
            return ::testing::AssertionFailure()
                   << "gauge " << gauge.name << ": wined3d.dll not loaded beside " << narrow(d3d9);
        }
        *seen = "wined3d (" + narrow(wined3d) + ")";
        return ::testing::AssertionSuccess();
    }
    if (platformD3d9() != "dxvk") {
        return ::testing::AssertionFailure() << "unknown QUILL_D3D9 '" << platformD3d9() << "'";
    }
    // On the DXVK platform a loaded wined3d means that the drawing may have gone through Wine's
    // own implementation, so the check fails.
    if (!wined3d.empty()) {
        return ::testing::AssertionFailure()
               << "gauge " << gauge.name << ": wined3d loaded beside DXVK (" << narrow(wined3d)
               << ")";
    }
    // The programs run inside the Wine 10 system, where DXVK's files are at their own place.
    const std::wstring dxvk = sizeof(void*) == 8 ? L"Z:\\usr\\lib\\dxvk\\wine64\\d3d9.dll.so"
                                                 : L"Z:\\usr\\lib\\dxvk\\wine32\\d3d9.dll.so";
    std::pair<DWORD, unsigned long long> loaded, own;
    // The files are compared by volume and index and not by path, since the loaded path may be a
    // link to DXVK's file. A file that cannot be opened counts as not the same.
    if (!fileIdentity(d3d9, &loaded) || !fileIdentity(dxvk, &own) || loaded != own) {
        return ::testing::AssertionFailure() << "gauge " << gauge.name << ": its " << narrow(d3d9)
                                             << " is not DXVK's " << narrow(dxvk);
    }
    std::string log;
    if (!readWholeFile(dxvkLogPath(), &log)) {
        return ::testing::AssertionFailure()
               << "gauge " << gauge.name << ": no DXVK log " << dxvkLogPath();
    }
    // The right DLL alone does not show that a device was made; the device's name in the log does.
    const std::string device = logValue(log, "Device : ");
    if (device.empty()) {
        return ::testing::AssertionFailure()
               << "gauge " << gauge.name << ": no device named in DXVK's log " << dxvkLogPath();
    }
    *seen = "DXVK " + logValue(log, "DXVK: ") + " on " + device + " (" + narrow(d3d9) + " = " +
            narrow(dxvk) + ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ignoredStatesHarmless(std::string* states) {
    // Collects the numbers of the render states DXVK's log says it ignored. On another platform
    // there is no such log, and the check passes with an empty list.
    states->clear();
    if (platformD3d9() != "dxvk") {
        return ::testing::AssertionSuccess();
    }
    std::string log;
    if (!readWholeFile(dxvkLogPath(), &log)) {
        return ::testing::AssertionFailure() << "no DXVK log " << dxvkLogPath();
    }
    const std::string key = "Unhandled render state ";
    // A set, so a state logged many times is named once and the list comes out sorted.
    std::set<int> seen;
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
        seen.insert(std::atoi(log.c_str() + at + key.size()));
    }
    bool harmful = false;
    for (int state : seen) {
        *states += (states->empty() ? "" : " ") + std::to_string(state);
        // 161 is the one state let through: a log with 161 alone passes, while one with 161 and
        // 200 fails and names both.
        harmful = harmful || state != 161;
    }
    if (harmful) {
        return ::testing::AssertionFailure() << "DXVK ignored the render states " << *states;
    }
    return ::testing::AssertionSuccess();
}

void GaugeWineTest::SetUp() {
    // Comes first, before any window is looked at, so that positions, sizes and pixels are in real
    // screen units throughout the test.
    becomeDpiAware();
    const std::string module = windowsPath(environmentText("QUILL_MODULE_EXE"));
    if (!module.empty() && !fileExists(module)) {
        // Before anything is started: a registration may take this code as a skip (the other
        // tree's double not built).
        std::printf("not run: %s is missing (scripts/build.sh builds it)\n", module.c_str());
        std::fflush(stdout);
        std::exit(77);
    }
    const std::string root = windowsPath(environmentText("QUILL_RUNS_DIR"));
    // Stops here on an empty root, because removeTree would otherwise be given a folder at the
    // root of the current drive.
    ASSERT_FALSE(root.empty()) << "QUILL_RUNS_DIR is not set (the test registration sets it)";
    runs = root + "\\" + testLabel();
    // The leftovers go at the start and not in TearDown, so a finished test's files can still be
    // looked at until its next run.
    removeTree(widePath(runs));
    makeTree(runs);
    std::string version;
    ASSERT_TRUE(readWholeFile(windowsPath(environmentText("QUILL_VERSION_FILE")), &version))
        << "no version file in QUILL_VERSION_FILE";
    // The title is compared as a whole, so a newline at the end of the version file must not get
    // into it.
    while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) {
        version.pop_back();
    }
    title = "TAS Quillmore - " + version;
}

// The report comes first, while the gauges and their windows and the modules' logs are still there
// to be described.
void GaugeWineTest::TearDown() {
    if (HasFailure()) {
        report();
    }
    for (Gauge& g : gauges) {
        if (g.running()) {
            TerminateProcess(g.process.hProcess, 1);
            // Ending a process takes effect a little later; waiting for it keeps a dying gauge
            // from showing up in the next test.
            WaitForSingleObject(g.process.hProcess, 10000);
        }
        if (g.process.hProcess != nullptr) {
            CloseHandle(g.process.hThread);
            CloseHandle(g.process.hProcess);
            g.process = PROCESS_INFORMATION();
        }
    }
    for (ModuleProcess& m : modules) {
        moduleProcessStop(&m);
    }
}

void GaugeWineTest::report() {
    std::printf("=== what the failed test saw (its runs folder: %s)\n", runs.c_str());
    std::printf("prefix %s, display %s, Wine environment %s\n",
                environmentText("WINEPREFIX").c_str(), environmentText("DISPLAY").c_str(),
                environmentText("QUILL_WINE_ENV").c_str());
    for (const Gauge& g : gauges) {
        std::printf("gauge %s: %s, exit code %s\n", g.name.c_str(), g.dir.c_str(),
                    g.exitCode == STILL_ACTIVE ? "none yet (running)"
                                               : std::to_string(g.exitCode).c_str());
        if (g.running()) {
            // describeWindow adds one line for each top-level window of this process, so an empty
            // text means that it has none.
            WindowsOf of = {g.process.dwProcessId, ""};
            EnumWindows(describeWindow, reinterpret_cast<LPARAM>(&of));
            std::printf("%s", of.text.empty() ? "  no top-level window\n" : of.text.c_str());
        }
        printTail("its output", g.outPath, 8);
        if (fileExists(g.settingsPath())) {
            printTail("its settings file", g.settingsPath(), 8);
        }
    }
    int n = 0;
    for (const ModuleProcess& m : modules) {
        // The whole log is kept beside the test's other leftovers; the double's own folder goes.
        const std::string kept = runs + "\\module-" + std::to_string(++n) + ".log";
        if (!m.logPath.empty() && CopyFileA(m.logPath.c_str(), kept.c_str(), FALSE)) {
            printTail("module double's log", kept, 12);
        } else if (!m.logPath.empty()) {
            printTail("module double's log", m.logPath, 12);
        }
    }
    const std::string wineEnv = environmentText("QUILL_WINE_ENV");
    if (!wineEnv.empty()) {
        printTail("Wine's log", windowsPath(wineEnv + "/wine.log"), 8);
    }
    const std::string shot = runs + "\\failure-screen.png";
    std::printf("the screen at the end: %s\n",
                saveScreen(shot.c_str()) ? shot.c_str() : "(could not be read)");
    std::fflush(stdout);
}

// A folder that is there already is used as it is, so a test can put files into it before it
// starts the gauge of the same name.
std::string GaugeWineTest::gaugeFolder(const std::string& name) {
    const std::string dir = runs + "\\gauge-" + name;
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

// Starts the process and does not wait for its window. The gauge is in the fixture's list before
// the start is tried, so TearDown sees it in any case. A failed start is reported as a test
// failure and still returns the record, with empty handles.
Gauge& GaugeWineTest::launchGauge(const std::string& name,
                                  const std::vector<std::string>& environment,
                                  const std::string& dir, const std::wstring& wideDir,
                                  const std::wstring& program) {
    gauges.emplace_back();
    Gauge& g = gauges.back();
    g.name = name;
    // With neither folder given the gauge gets its own below the runs folder. When only the wide
    // one is given, dir stays empty, as such a name may have no form in the ANSI code page.
    g.dir = dir.empty() && wideDir.empty() ? gaugeFolder(name) : dir;
    g.wideDir = wideDir.empty() ? widePath(g.dir) : wideDir;
    g.outPath = runs + "\\gauge-" + name + ".out";
    g.process = PROCESS_INFORMATION();
    g.window = nullptr;
    // Means that no exit code is known yet; waitExit replaces it when the process has ended.
    g.exitCode = STILL_ACTIVE;
    const std::wstring exe =
        program.empty() ? widePath(windowsPath(environmentText("QUILL_GAUGE_EXE"))) : program;
    std::wstring commandLine = L"\"" + exe + L"\"";
    // CreateProcessW may write into the command line, so it gets a buffer of its own with a
    // terminator.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    // The handle must be inheritable, and the start below must allow inheritance, for the gauge's
    // output to reach the file.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    // The output goes beside the folder, which a test may make read-only.
    HANDLE out = CreateFileA(g.outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = out;
    // An ANSI block: CreateProcessW takes it as such because the flags do not say Unicode.
    std::vector<char> block = environmentWith(environment);
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0,
                                        block.data(), g.wideDir.c_str(), &startup, &g.process);
    // Read before CloseHandle, which could replace the error.
    const DWORD error = GetLastError();
    // The gauge has its own copy of the handle; this one is of no more use here.
    if (out != INVALID_HANDLE_VALUE) {
        CloseHandle(out);
    }
    if (!started) {
        g.process = PROCESS_INFORMATION();
        ADD_FAILURE() << "cannot start gauge " << name << ": error " << error;
    }
    return g;
}

Gauge& GaugeWineTest::startGauge(const std::string& name,
                                 const std::vector<std::string>& environment) {
    return waitForWindow(launchGauge(name, environment));
}

Gauge& GaugeWineTest::startGaugeIn(const std::string& name, const std::string& dir) {
    return waitForWindow(launchGauge(name, {}, dir));
}

Gauge& GaugeWineTest::startGaugeW(const std::string& name, const std::wstring& dir,
                                  const std::wstring& program) {
    return waitForWindow(launchGauge(name, {}, "", dir, program));
}

// Gives up the handles without ending the process. TearDown then passes over this gauge, so
// whoever calls this has to see to its end.
void GaugeWineTest::leaveRunning(Gauge& gauge) {
    if (gauge.process.hProcess != nullptr) {
        CloseHandle(gauge.process.hThread);
        CloseHandle(gauge.process.hProcess);
    }
    gauge.process = PROCESS_INFORMATION();
}

// Returns at once when the start failed, as that failure has been reported already.
Gauge& GaugeWineTest::waitForWindow(Gauge& g) {
    const std::string& name = g.name;
    if (g.process.hProcess == nullptr) {
        return g;
    }
    const DWORD start = nowMs();
    while (g.window == nullptr && nowMs() - start < 30000) {
        if (!g.running()) {
            // A wait of 0 ms fetches the exit code for the message.
            waitExit(g, 0);
            ADD_FAILURE() << "gauge " << name << " ended at start-up, exit code " << g.exitCode;
            return g;
        }
        // Waits in slices of 100 ms, so that a gauge that ends at start-up is noticed soon and not
        // after the full 30 s.
        g.window = waitForProcessWindow(g.process.dwProcessId, 100);
    }
    if (g.window == nullptr) {
        ADD_FAILURE() << "gauge " << name << ": no window of its process within 30 s";
    }
    return g;
}

::testing::AssertionResult GaugeWineTest::windowFacts(const Gauge& gauge, WindowFacts* facts) {
    if (gauge.window == nullptr || !readWindowFacts(gauge.window, facts)) {
        return ::testing::AssertionFailure() << "gauge " << gauge.name << ": no window";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult GaugeWineTest::windowOfSide(const Gauge& gauge, int side, int dpi,
                                                       WindowFacts* w) {
    // Waits up to 5 s for the client area to reach side x side, then judges the last reading. With
    // a dpi of 0 the size alone counts; otherwise the window's DPI and its outer size must fit
    // too.
    const DWORD start = nowMs();
    for (;;) {
        ::testing::AssertionResult read = windowFacts(gauge, w);
        if (!read) {
            return read;
        }
        if ((w->client.cx == side && w->client.cy == side) || nowMs() - start >= 5000) {
            break;
        }
        Sleep(20);
    }
    const int outerX = w->frame.right - w->frame.left;
    const int outerY = w->frame.bottom - w->frame.top;
    // The adjusted size is the system's own answer for this client area and DPI, so the frame is
    // held against it and not against fixed numbers.
    if (w->client.cx == side && w->client.cy == side &&
        (dpi == 0 || (static_cast<int>(w->dpi) == dpi && outerX == w->adjusted.cx &&
                      outerY == w->adjusted.cy))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "gauge " << gauge.name << ": client area " << w->client.cx << "x" << w->client.cy
           << ", wanted " << side << "x" << side << "; the window's DPI " << w->dpi << " (wanted "
           << (dpi == 0 ? std::string("any") : std::to_string(dpi)) << "), outer " << outerX << "x"
           << outerY << ", the system's for that client area " << w->adjusted.cx << "x"
           << w->adjusted.cy;
}

// With 0 ms it just asks. STILL_ACTIVE means that the gauge has not ended or has no handle; once
// the code is known it is kept, and later calls return it again.
DWORD GaugeWineTest::waitExit(Gauge& gauge, DWORD ms) {
    if (gauge.process.hProcess != nullptr &&
        WaitForSingleObject(gauge.process.hProcess, ms) == WAIT_OBJECT_0) {
        GetExitCodeProcess(gauge.process.hProcess, &gauge.exitCode);
    }
    return gauge.exitCode;
}

::testing::AssertionResult GaugeWineTest::closeGauge(Gauge& gauge, bool systemMenu, int flood) {
    // A clean end takes three things: the close could be posted, the process ended within 20 s,
    // and its exit code is 0.
    if (gauge.window == nullptr || !postClose(gauge.window, systemMenu, flood)) {
        return ::testing::AssertionFailure() << "gauge " << gauge.name << ": no window to close";
    }
    if (waitExit(gauge, 20000) == STILL_ACTIVE) {
        return ::testing::AssertionFailure()
               << "gauge " << gauge.name << " did not end within 20 s of the close";
    }
    if (gauge.exitCode != 0) {
        return ::testing::AssertionFailure()
               << "gauge " << gauge.name << " ended with exit code " << gauge.exitCode;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult GaugeWineTest::shows(const Gauge& gauge, DWORD ms,
                                                std::vector<PictureFact> facts) {
    // facts is this call's own copy. waitForPicture leaves its last readings in it, which the
    // failure message below describes.
    if (gauge.window != nullptr && waitForPicture(gauge.window, &facts, ms)) {
        return ::testing::AssertionSuccess();
    }
    // Counts across all tests of this process, so the pictures of two failures do not overwrite
    // each other.
    static int shots = 0;
    const std::string shot = runs + "\\picture-" + std::to_string(++shots) + ".png";
    saveScreen(shot.c_str());
    return ::testing::AssertionFailure() << "gauge " << gauge.name << " within " << ms << " ms:\n"
                                         << describePicture(facts) << "the screen then: " << shot;
}

// Asks for the needle at one speed and for its absence at the other, so that a picture with light
// pixels in both places does not pass. The two speeds must lie far enough apart for the shaft not
// to cover both points.
std::vector<PictureFact> GaugeWineTest::needleAt(float knots, float other) {
    return {needleFact(needleDegreesFor(knots), true), needleFact(needleDegreesFor(other), false)};
}

::testing::AssertionResult GaugeWineTest::looksLikeFrame(const Gauge& gauge, GaugeScale scale,
                                                         const FrameInputs& frame,
                                                         const std::string& label, DWORD ms) {
    const std::string out = runs + "\\" + gauge.name + "-" + label;
    const DWORD start = nowMs();
    FrameComparison c = {};
    for (;;) {
        // Compares at least once, even when ms is 0. After a timeout the message tells the numbers
        // of the last comparison.
        const bool read = compareFrameWith(gauge.window, scale, frame, out.c_str(), &c);
        if (read && c.close) {
            return ::testing::AssertionSuccess();
        }
        if (nowMs() - start >= ms) {
            return ::testing::AssertionFailure()
                   << "gauge " << gauge.name << ": the screen unlike the software frame (" << label
                   << "): side " << c.side << ", max " << c.difference.maxLevels << " levels, "
                   << c.difference.pixelsOver1 << " pixels over 1, " << c.difference.pixelsOver8
                   << " over 8; pictures " << out << "-screen.png, -reference.png";
        }
        Sleep(200);
    }
}

// Does nothing unless QUILL_GAUGE_SHOTS names a folder. An older picture of the same name there is
// replaced.
void GaugeWineTest::keepShot(const std::string& name, const std::string& as) {
    const std::string shots = environmentText("QUILL_GAUGE_SHOTS");
    if (!shots.empty()) {
        const std::string folder = windowsPath(shots);
        makeTree(folder);
        CopyFileA((runs + "\\" + name).c_str(), (folder + "\\" + as).c_str(), FALSE);
    }
}

ModuleProcess& GaugeWineTest::startModule(const std::string& options) {
    modules.emplace_back();
    ModuleProcess& m = modules.back();
    const std::string program = windowsPath(environmentText("QUILL_MODULE_EXE"));
    // A double that does not come up is reported as a test failure, and its record is still
    // returned.
    if (!moduleProcessStart(&m, program, options + " --lifetime 600000")) {
        ADD_FAILURE() << "the module double (" << program << " " << options
                      << ") did not come up; exit code " << m.exitCode;
    }
    return m;
}

::testing::AssertionResult GaugeWineTest::control(ModuleProcess& module,
                                                  const std::string& command) {
    if (!moduleProcessControl(&module, command)) {
        return ::testing::AssertionFailure()
               << "the module double did not take \"" << command << "\" within 10 s";
    }
    return ::testing::AssertionSuccess();
}

bool appendModuleControl(const std::string& controlPath, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        // All lines go out in a single write below, so the module can find them together in one
        // reading of the file.
        text += line + "\n";
    }
    // Append access puts the text behind what is already there. The sharing lets the module keep
    // reading the file, which is created if it is missing.
    HANDLE file = CreateFileA(controlPath.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, 0, nullptr);
    DWORD written = 0;
    const bool wrote =
        file != INVALID_HANDLE_VALUE &&
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size();
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    return wrote;
}

::testing::AssertionResult GaugeWineTest::controlAtOnce(ModuleProcess& module,
                                                        const std::vector<std::string>& commands) {
    if (!appendModuleControl(module.controlPath, commands)) {
        return ::testing::AssertionFailure() << "cannot write the module's control file";
    }
    for (const std::string& c : commands) {
        // The module acknowledges commands by their line number in the control file, so the count
        // must go up by one for each line written.
        const std::string ack = "control line=" + std::to_string(++module.controlLines) + " ";
        if (!moduleProcessWaitLog(&module, ack)) {
            return ::testing::AssertionFailure()
                   << "the module double did not take \"" << c << "\" within 10 s";
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult GaugeWineTest::waitLogLine(const ModuleProcess& module,
                                                      const std::vector<std::string>& parts,
                                                      DWORD ms, std::string* line, size_t from,
                                                      size_t* number) {
    const DWORD start = nowMs();
    for (;;) {
        // The whole log is read anew in each round and its lines are counted from 0, so from keeps
        // its meaning while the log grows.
        const std::string log = moduleProcessLog(&module);
        size_t n = 0;
        for (size_t at = 0; at < log.size(); ++n) {
            size_t end = log.find('\n', at);
            if (end == std::string::npos) {
                break; // a line still being written
            }
            std::string text = log.substr(at, end - at);
            if (!text.empty() && text.back() == '\r') {
                text.pop_back();
            }
            at = end + 1;
            if (n < from) {
                continue;
            }
            bool all = true;
            for (const std::string& p : parts) {
                // The parts may stand in any order on the line, but all of them must be on the
                // same one.
                all = all && text.find(p) != std::string::npos;
            }
            if (all) {
                *line = text;
                // The number lets the caller go on from there: the next search starts at *number +
                // 1.
                if (number != nullptr) {
                    *number = n;
                }
                return ::testing::AssertionSuccess();
            }
        }
        if (nowMs() - start >= ms) {
            std::string wanted;
            for (const std::string& p : parts) {
                wanted += " \"" + p + "\"";
            }
            return ::testing::AssertionFailure()
                   << "no line of the module's log from line " << from << " on holds" << wanted
                   << " within " << ms << " ms";
        }
        Sleep(20);
    }
}

::testing::AssertionResult GaugeWineTest::stopModule(ModuleProcess& module) {
    // A module that has already ended is a failure here, since the test meant to end it itself.
    if (!moduleProcessRunning(&module)) {
        return ::testing::AssertionFailure() << "the module double had ended already";
    }
    HANDLE file = CreateFileA(module.controlPath.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        // Written straight to the file and not through control(), which would wait for an
        // acknowledgement; here the process's end is the answer.
        WriteFile(file, "vanish\n", 7, &written, nullptr);
        CloseHandle(file);
    }
    if (moduleProcessWaitExit(&module, 15000) == STILL_ACTIVE) {
        return ::testing::AssertionFailure() << "the module double did not vanish within 15 s";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult noGrowth(const ProcessSample& warm, const ProcessSample& now,
                                    unsigned long long settledResident) {
    ::testing::AssertionResult r = ::testing::AssertionSuccess();
    bool grew = false;
    auto said = [&](const char* what, unsigned long long from, unsigned long long to) {
        // The first finding turns the result from success into failure, and later ones add to the
        // same message, so one failure names everything that grew.
        if (!grew) {
            r = ::testing::AssertionFailure();
            grew = true;
        }
        r << what << " grew from " << from << " to " << to << "; ";
    };
    // Handles, private bytes and resident bytes may grow by their slack; threads and mapped views
    // may not grow at all.
    if (now.handles > warm.handles + HANDLE_SLACK) {
        said("handles", warm.handles, now.handles);
    }
    if (now.threads > warm.threads) {
        said("threads", warm.threads, now.threads);
    }
    if (now.privateBytes > warm.privateBytes + PRIVATE_SLACK) {
        said("private bytes", warm.privateBytes, now.privateBytes);
    }
    if (now.mappedBytes > warm.mappedBytes) {
        said("bytes of mapped views", warm.mappedBytes, now.mappedBytes);
    }
    // A settledResident of 0 leaves the resident memory out of the check.
    if (settledResident != 0 && now.residentBytes > settledResident + RESIDENT_SLACK) {
        said("resident bytes", settledResident, now.residentBytes);
    }
    return r;
}

// One command, noting when it was written on the realtime clock: from those the module's
// clock is put on the realtime clock. The module polls its control file every 10 ms, so a
// time derived with it errs early by up to that much, never late.
bool GaugeWineTest::controlTimed(ModuleProcess& m, const std::string& command) {
    // Taken before the command is sent, because control() returns only after the acknowledgement.
    // The line number stored below is then the one the module acknowledged.
    const long long wrote = realtimeMicros();
    const bool ok = control(m, command);
    writes.push_back({m.controlLines, wrote});
    return ok;
}

// The module stops answering for ms with the gauge showing live readings at another speed,
// and serves `knots` from its next answer on; waits until the screen has shown the lamp,
// then the lamp gone with the needle at `knots` (a failure after limitS).
::testing::AssertionResult GaugeWineTest::measureHang(const Gauge& g, ModuleProcess& m, int ms,
                                                      int knots, int limitS, Hang* hang) {
    // The watch starts before the hang is sent, so the lamp's coming on cannot be missed. It runs
    // 5 s longer than the wait below.
    PictureWatch* w = startPictureWatch(
        g.window, POINT{},
        {lampFact(true), needleFact(needleDegreesFor(static_cast<float>(knots)), true)},
        static_cast<DWORD>(limitS + 5) * 1000);
    const bool sent = controlTimed(m, "hang " + std::to_string(ms));
    // Kept now, as the next command raises the count.
    const int hangNo = m.controlLines;
    const bool set = sent && controlTimed(m, "set 0x02BC " + std::to_string(knots) + "kt");
    const DWORD start = nowMs();
    HangSeen seen = {};
    // Looks at a copy of the changes every 50 ms, and not at all when a command was refused.
    while (set && (seen.off.at == 0 || seen.needle.at == 0) &&
           nowMs() - start < static_cast<DWORD>(limitS) * 1000) {
        Sleep(50);
        seen = hangSeen(pictureWatchChanges(w));
    }
    // The watch is stopped before any of the returns below, as it would otherwise keep running and
    // never be freed.
    const std::vector<PictureChange> changes = stopPictureWatch(w);
    if (!set) {
        return ::testing::AssertionFailure() << "the module did not take the hang";
    }
    // Worked out again from the complete list, which may hold changes that came after the last
    // look.
    seen = hangSeen(changes);
    if (seen.on.at == 0 || seen.off.at == 0 || seen.needle.at == 0) {
        return ::testing::AssertionFailure()
               << "a hang of " << ms << " ms: the lamp on, then off with the needle at " << knots
               << " kt, not seen within " << limitS << " s (" << changes.size()
               << " changes seen; lamp on at " << seen.on.at << ", off at " << seen.off.at
               << ", needle at " << seen.needle.at << ")";
    }
    const std::vector<LogLine> lines = logLines(moduleProcessLog(&m));
    double offset = 0;
    if (!clockOffsetOf(lines, writes, &offset)) {
        return ::testing::AssertionFailure() << "no timed module command to set the clocks by";
    }
    const LogLine* last = nullptr;
    const LogLine* next = nullptr;
    bool taken = false;
    const std::string hangLine = "control line=" + std::to_string(hangNo) + " cmd=";
    for (const LogLine& l : lines) {
        // Before the hang's acknowledgement each exchange replaces the last one, so the final
        // answer before the hang stays. After it the first exchange is kept as the next answer.
        if (l.text.find(" exchange=") != std::string::npos) {
            if (!taken) {
                last = &l;
            } else if (next == nullptr) {
                next = &l;
            }
        }
        if (l.text.find(hangLine) != std::string::npos) {
            taken = true;
        }
    }
    if (last == nullptr || next == nullptr) {
        return ::testing::AssertionFailure() << "no exchange before and after the hang";
    }
    // Stamps are in seconds on the module's clock; with the offset taken off they are microseconds
    // on the clock of the picture changes.
    const double lastUs = last->seconds * 1e6 - offset;
    const double nextUs = next->seconds * 1e6 - offset;
    // The change happened between the reading before and the one that showed it, so the result is
    // a span in ms. Readings 5000 and 5300 microseconds after fromUs give 5.0 to 5.3 ms.
    auto since = [](const Seen& s, double fromUs) {
        return Span{(static_cast<double>(s.before) - fromUs) / 1000,
                    (static_cast<double>(s.at) - fromUs) / 1000};
    };
    hang->on = since(seen.on, lastUs);
    hang->off = since(seen.off, nextUs);
    hang->needle = since(seen.needle, nextUs);
    // The shortest time the lamp can have been lit runs from its first lit reading to its last lit
    // one, the longest between the dark readings around them. On between 1000 and 1010 ms and off
    // between 1500 and 1520 ms gives 490 to 520 ms. Both ends come from the screen, so the clock
    // offset plays no part.
    hang->lit = {static_cast<double>(seen.off.before - seen.on.at) / 1000,
                 static_cast<double>(seen.off.at - seen.on.before) / 1000};
    // Two lines without a block give two empty texts and count as the same connection.
    hang->sameConnection = blockOf(last->text) == blockOf(next->text);
    hang->answersAfter.clear();
    // next points into lines, so the walk goes through that vector's memory to its end; the vector
    // must not change while the pointers are in use.
    for (const LogLine* l = next; l < lines.data() + lines.size(); ++l) {
        const double atUs = l->seconds * 1e6 - offset;
        // Stops 100 ms after the lamp was seen off; later answers say nothing about the recovery.
        if (atUs > static_cast<double>(seen.off.at) + 100000) {
            break;
        }
        if (l->text.find(" exchange=") != std::string::npos) {
            char item[32];
            // Times count from the first answer after the hang, so the list begins with 0.0.
            std::snprintf(item, sizeof item, " %.1f", (atUs - nextUs) / 1000);
            hang->answersAfter += item;
        }
    }
    std::printf("   hang of %d ms: lamp on %.1f-%.1f ms after the last answer, gone %.1f-%.1f "
                "ms after the next (needle %.1f-%.1f ms), lit %.1f-%.1f ms, %s connection\n",
                ms, hang->on.earliest, hang->on.latest, hang->off.earliest, hang->off.latest,
                hang->needle.earliest, hang->needle.latest, hang->lit.earliest, hang->lit.latest,
                hang->sameConnection ? "same" : "new");
    return ::testing::AssertionSuccess();
}
