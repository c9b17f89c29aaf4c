/*
 * Stands in for the window, system and lock calls with functions that touch no real window, thread
 * or clock: they read and write the shared `platform` and `lock` objects, and many add a line to
 * one log through note(). Tests steer them by setting fields and callbacks there, then read back
 * the log and the recorded state. Frames are not stored as such but rebuilt by parsing the sprite
 * layer's recorded text calls. resetAll() installs the two tables at the end and clears the shared
 * state, so it has to run before anything that goes through those tables.
 */
#include "gauge_platform_double.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gauge_frame.h"
#include "gauge_render.h"
#include "ipc_client.h"
#include "link_workers.h"
#include "memory_settings_file.h"
#include "module_double_inproc.h"
#include "recording_sprite_layer.h"
#include "settings.h"
#include "settings_text.h"

// A const object at namespace scope has internal linkage by default; these extern declarations
// give the definitions at the end external linkage, and let resetAll() take their addresses before
// them.
extern const GaugeWindowPlatform gaugeWindowTestPlatform;
extern const GaugeSystemPlatform gaugeSystemTestPlatform;

namespace doubles {

GaugeState state;
PlatformDouble platform;
LockDouble lock;

static std::vector<std::string> theLog;
static std::deque<WorkerThread> allThreads; // never shrinks: GaugeThread handles point into it
static int32_t sideBeforeRecording = 0;     // the surface's side when the recording began

std::vector<std::string>& callLog() {
    return theLog;
}

// The entry is in the log before onCall runs, so a callback already finds it there. A callback
// that makes another logged call re-enters this function.
void note(const std::string& entry) {
    theLog.push_back(entry);
    if (platform.onCall) {
        platform.onCall(entry);
    }
}

std::vector<std::string> logOf(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> out;
    for (const std::string& entry : theLog) {
        for (const char* prefix : prefixes) {
            if (entry.rfind(prefix, 0) == 0) {
                out.push_back(entry);
                // Stops at the first match, so an entry fitting two prefixes, such as "lock take"
                // with "lock" and "lock take", is listed once.
                break;
            }
        }
    }
    return out;
}

namespace {

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// "open N" or "resize N": the surface's new side.
bool takeSide(const std::string& call, int32_t* side) {
    // "resize 300" skips seven characters and gives 300. For any other call *side is left alone,
    // so callers can keep a running value in it.
    const char* text = call.c_str();
    for (const char* prefix : {"open ", "resize "}) {
        if (startsWith(call, prefix)) {
            *side = static_cast<int32_t>(std::atoi(text + std::strlen(prefix)));
            return true;
        }
    }
    return false;
}

// "draw NAME x y opacity turned DEGREES with s d" into the frame it belongs to.
void takeDraw(const std::string& call, Frame* frame) {
    char name[32] = {};
    int x = 0, y = 0, opacity = 0;
    double degrees = 0.0;
    // The width 31 leaves room for the terminator in name. Unless all five fields parse, the frame
    // stays as it was; text after the degrees is not read.
    if (std::sscanf(call.c_str(), "draw %31s %d %d %d turned %lf", name, &x, &y, &opacity,
                    &degrees) != 5) {
        return;
    }
    const std::string image = name;
    if (image == "RING") {
        // The cast truncates toward zero, so half is added away from zero first: -12.6 becomes
        // -13.1, then -13, and 12.4 becomes 12.9, then 12.
        frame->ring = static_cast<int32_t>(degrees < 0 ? degrees - 0.5 : degrees + 0.5);
    } else if (image == "NEEDLE" && opacity == 255) { // the needle, not its shadow
        frame->needle = static_cast<float>(degrees);
    } else if (image == "LAMP_DOT") {
        frame->lamp = true;
    } else if (image == "GLOW") {
        frame->glow = true;
    }
}

int32_t sideNow() {
    int32_t side = sideBeforeRecording;
    for (const std::string& call : recordedCalls()) {
        takeSide(call, &side);
    }
    return side;
}

// The frame being presented: the draws since the last clear.
bool presentedFrameShowsTheLamp() {
    const std::vector<std::string>& calls = recordedCalls();
    // i is one past the entry looked at, so the unsigned counter can end at 0 without wrapping.
    for (size_t i = calls.size(); i > 0; --i) {
        if (startsWith(calls[i - 1], "clear")) {
            break;
        }
        if (startsWith(calls[i - 1], "draw LAMP_DOT")) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<Frame> frames() {
    std::vector<Frame> out;
    int32_t side = sideBeforeRecording;
    Frame frame = {};
    for (const std::string& call : recordedCalls()) {
        if (takeSide(call, &side)) {
            continue;
        }
        if (startsWith(call, "clear")) {
            // The side is copied at the clear, so a resize between a clear and its present shows
            // only from the next clear on. A second present without a clear yields the same frame
            // again.
            frame = {false, 0.0f, 0, side, false};
        } else if (startsWith(call, "draw ")) {
            takeDraw(call, &frame);
        } else if (call == "present") {
            out.push_back(frame);
        }
    }
    return out;
}

void clearFrames() {
    // The side must be worked out while the old recording still exists; after the reset its "open"
    // and "resize" calls are gone and later frames would report a stale side.
    sideBeforeRecording = sideNow();
    resetRecording();
}

void openGaugeSurface(GaugeScale scale) {
    initDrawingLayer();
    openDrawingSurface(nullptr, scale);
    loadGaugeSprites();
    clearFrames();
}

void setModule32(uint32_t offset, int32_t value) {
    // The cast keeps the bit pattern, so -1 is stored as four bytes of 0xFF.
    moduleSpaceSet(&inprocModule.space, offset, static_cast<uint32_t>(value), 4);
}

void setModule8(uint32_t offset, uint8_t value) {
    moduleSpaceSet(&inprocModule.space, offset, value, 1);
}

std::string settingsTextFor(const Settings& settings) {
    char text[SETTINGS_TEXT_MAX];
    return std::string(text, buildSettingsText(settings, text));
}

void putSettingsFile(const Settings& settings) {
    memoryFiles.files[SETTINGS_FILE_NAME] = settingsTextFor(settings);
}

std::string settingsFileText() {
    auto file = memoryFiles.files.find(SETTINGS_FILE_NAME);
    return file == memoryFiles.files.end() ? std::string() : file->second;
}

const char* workerName(const GaugeThread* thread) {
    return thread == &state.workers.connectionThread ? "connection" : "polling";
}

GaugeReadings readings() {
    return latestReadings(state.readings);
}

void setReadings(int32_t iasRaw, int8_t ringByte) {
    // Starts from the last published readings because a publish replaces the whole set; fields not
    // named here, such as lightsByte, carry over.
    GaugeReadings now = readings();
    now.iasRaw = iasRaw;
    now.ringByte = ringByte;
    publishReadings(&state.readings, now);
}

void setLightsByte(uint8_t lightsByte) {
    GaugeReadings now = readings();
    now.lightsByte = lightsByte;
    publishReadings(&state.readings, now);
}

void connectionPass() {
    connectionWorkerPass(&state.link, &state.ipc);
}

bool pollingPass() {
    return pollingWorkerPass(&state.workers, &state.link, &state.ipc, state.settings,
                             &state.readings);
}

// --- window seam

void initPlatform() {
    note("initPlatform");
}

int32_t dpiAt(int32_t x, int32_t y, bool systemPlaced) {
    note("dpiAt");
    platform.dpiAtX = x;
    platform.dpiAtY = y;
    platform.dpiAtSystemPlaced = systemPlaced;
    return platform.monitorDpi;
}

bool createWindow(const char* title, GaugeSizeRule sizeRule, int32_t dpi, int32_t x, int32_t y,
                  bool systemPlaced) {
    note("createWindow");
    platform.title = title;
    platform.sizeRule = sizeRule;
    platform.clientSize = sizeRule.clientSizeAt(dpi, sizeRule.chosenSide);
    platform.madeClientSize = platform.clientSize;
    platform.madeForDpi = dpi;
    platform.x = x;
    platform.y = y;
    platform.systemPlaced = systemPlaced;
    // The arguments above are recorded even when windowCreates is false, so a test can inspect a
    // refused creation.
    platform.windowExists = platform.windowCreates;
    return platform.windowCreates;
}

int32_t windowDpi() {
    note("windowDpi");
    // A window made for 96 reports 96 until a dpiChanged event, or the test, sets windowDpi; after
    // 144 is set it reports 144.
    return platform.windowDpi != 0 ? platform.windowDpi : platform.madeForDpi;
}

void fitClientArea(int32_t dpi) {
    // Relies on the rule stored by createWindow(); the default rule holds a null function pointer.
    const int32_t clientSize = platform.sizeRule.clientSizeAt(dpi, platform.sizeRule.chosenSide);
    note("fitClientArea " + std::to_string(clientSize) + " " + std::to_string(dpi));
    platform.clientSize = clientSize;
}

void* nativeWindow() {
    // The address only serves as a non-null token and is not a real window handle.
    return platform.windowExists ? &platform : nullptr;
}

void setRepaintCallback(void (*repaint)()) {
    platform.repaint = repaint;
    note("setRepaintCallback");
}

void setSessionEndCallback(void (*save)(void* context, GaugeWindowEvent move), void* context) {
    platform.saveAtSessionEnd = save;
    platform.sessionEndContext = context;
}

void makeTopmost() {
    note("makeTopmost");
}

GaugeWindowEvent pollEvent() {
    note("poll");
    GaugeWindowEvent event = {GaugeEvent::none, false, 0, 0, 0};
    if (!platform.events.empty()) {
        PlatformDouble::PendingEvent pending = platform.events.front();
        // The event is removed before onPoll runs, so that callback may queue further events. An
        // empty queue returns GaugeEvent::none and still runs onPoll.
        platform.events.pop_front();
        event.kind = pending.event;
        if (event.kind == GaugeEvent::moved || event.kind == GaugeEvent::dpiChanged) {
            event = {event.kind, true, pending.left, pending.top, 0};
        }
        if (event.kind == GaugeEvent::dpiChanged) {
            // The double takes on the new DPI and size before the event is returned, so a
            // windowDpi() call made while handling it agrees with event.dpi.
            platform.windowDpi = pending.dpi;
            platform.clientSize = pending.clientSize;
            event.dpi = pending.dpi;
        }
    }
    if (platform.onPoll) {
        platform.onPoll(event.kind);
    }
    return event;
}

void showFatalMessage(const char* text, const char* title) {
    note("showFatalMessage");
    platform.fatalText = text;
    platform.fatalTitle = title;
}

void destroyWindow() {
    note("destroyWindow");
    platform.windowExists = false;
}

// --- system seam

void sleepMs(uint32_t ms) {
    note("sleep " + std::to_string(ms));
    // Time moves after the log entry and before onSleep: with the clock at 100, sleeping 20 lets
    // onCall see 100 and onSleep see 120.
    platform.nowMs += ms;
    if (platform.onSleep) {
        platform.onSleep(ms);
    }
}

uint32_t nowMs() {
    return platform.nowMs;
}

// Nothing runs here: `run` and its argument are only stored for the test to call. A refused start
// is still logged but leaves the thread's handle untouched.
bool startThread(void (*run)(void* argument), void* argument, GaugeThread* thread) {
    note(std::string("start ") + workerName(thread));
    if (!platform.threadsStart) {
        return false;
    }
    // Adding at the end of a deque does not move its existing elements, so handles given out
    // earlier stay valid.
    allThreads.push_back({run, argument, false});
    platform.threads.push_back(&allThreads.back());
    thread->handle = &allThreads.back();
    return true;
}

bool threadEnded(GaugeThread* thread) {
    return static_cast<WorkerThread*>(thread->handle)->ended;
}

void resetAll() {
    gaugeWindowUsePlatform(&gaugeWindowTestPlatform);
    gaugeSystemUsePlatform(&gaugeSystemTestPlatform);
    for (WorkerThread& thread : allThreads) {
        thread.ended = true;
    }
    pollingWorkerRunning(&state.workers); // lets the link workers see their last thread gone
    // Drops the list of pointers in platform.threads, while the records themselves stay in
    // allThreads. The log is cleared after the worker check above, so entries from it do not reach
    // the next test.
    platform = PlatformDouble();
    lock = LockDouble();
    theLog.clear();

    resetMemoryFiles();
    inprocReset();
    ipcUsePlatform(&ipcInprocModulePlatform);
    inprocModule.onCall = [] {
        if (!lock.held) {
            ++lock.ipcCallsWithoutLock;
        }
    };
    spriteLayerUsePlatform(&spriteLayerRecordingPlatform);
    releaseGaugeSprites(); // what an earlier test loaded
    recordingKnobs = RecordingKnobs();
    // Must follow the replacement of recordingKnobs, which would wipe the callback.
    recordingKnobs.onPresent = [] { note(presentedFrameShowsTheLamp() ? "frame lamp" : "frame"); };
    sideBeforeRecording = 0;
    resetRecording();

    resetGaugeState(&state);
}

} // namespace doubles

using namespace doubles;

// --- lock

namespace {

bool createLock(GaugeLock* gaugeLock) {
    note("lock create");
    gaugeLock->handle = &lock;
    return true;
}

void takeLock(GaugeLock*) {
    // Runs before the held check, so a test can use it to release the lock or to change state as
    // another holder would.
    if (lock.onTake) {
        lock.onTake();
    }
    if (lock.held) {
        ++lock.takeWhileHeld; // a real lock would wait here forever
    }
    lock.held = true;
    note("lock take");
}

bool tryTakeLock(GaugeLock*) {
    // A refusal leaves no log entry and does not count in takeWhileHeld.
    if (lock.held) {
        return false;
    }
    lock.held = true;
    note("lock take");
    return true;
}

void releaseLock(GaugeLock*) {
    // Cleared before the entry is logged, so an onCall callback on "lock release" can take the
    // lock itself.
    lock.held = false;
    note("lock release");
}

} // namespace

const GaugeWindowPlatform gaugeWindowTestPlatform = {
    .initPlatform = doubles::initPlatform,
    .dpiAt = doubles::dpiAt,
    .createWindow = doubles::createWindow,
    .windowDpi = doubles::windowDpi,
    .fitClientArea = doubles::fitClientArea,
    .nativeWindow = doubles::nativeWindow,
    .setRepaintCallback = doubles::setRepaintCallback,
    .makeTopmost = doubles::makeTopmost,
    .setSessionEndCallback = doubles::setSessionEndCallback,
    .pollEvent = doubles::pollEvent,
    .showFatalMessage = doubles::showFatalMessage,
    .destroyWindow = doubles::destroyWindow,
};

// The handles set through this table point at doubles: a GaugeThread's at its WorkerThread, a
// GaugeLock's at the single shared `lock`, so all locks created here act as one.
const GaugeSystemPlatform gaugeSystemTestPlatform = {
    .sleepMs = doubles::sleepMs,
    .nowMs = doubles::nowMs,
    .startThread = doubles::startThread,
    .threadEnded = doubles::threadEnded,
    .createLock = createLock,
    .takeLock = takeLock,
    .tryTakeLock = tryTakeLock,
    .releaseLock = releaseLock,
};
