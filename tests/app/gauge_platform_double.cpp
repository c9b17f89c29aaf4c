#include "app_doubles.h"

#include <cstdio>
#include <cstring>

#include "gauge_render.h"
#include "ipc_client.h"
#include "link_workers.h"
#include "main_loop.h"
#include "settings.h"

extern const GaugeWindowPlatform gaugeWindowTestPlatform;
extern const GaugeSystemPlatform gaugeSystemTestPlatform;

namespace doubles {

GaugeState state;
PlatformDouble platform;
IpcDouble ipc;
RenderDouble render;
SettingsDouble settingsFile;
LockDouble lock;

static std::vector<std::string> theLog;
static std::deque<WorkerThread> allThreads; // never shrinks: GaugeThread handles point into it

std::vector<std::string>& callLog() {
    return theLog;
}

void note(const std::string& entry) {
    theLog.push_back(entry);
}

std::vector<std::string> logOf(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> out;
    for (const std::string& entry : theLog) {
        for (const char* prefix : prefixes) {
            if (entry.rfind(prefix, 0) == 0) {
                out.push_back(entry);
                break;
            }
        }
    }
    return out;
}

void setMemory32(uint32_t offset, int32_t value) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    ipc.memory[offset] = bytes;
}

void setMemory8(uint32_t offset, uint8_t value) {
    ipc.memory[offset] = {value};
}

const char* workerName(const GaugeThread* thread) {
    return thread == &state.workers.connectionThread ? "connection" : "polling";
}

GaugeReadings readings() {
    return latestReadings(state.readings);
}

void setReadings(int32_t iasRaw, int8_t ringByte) {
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
    platform.windowExists = platform.windowCreates;
    return platform.windowCreates;
}

int32_t windowDpi() {
    note("windowDpi");
    return platform.windowDpi != 0 ? platform.windowDpi : platform.madeForDpi;
}

void fitClientArea(int32_t dpi) {
    const int32_t clientSize = platform.sizeRule.clientSizeAt(dpi, platform.sizeRule.chosenSide);
    note("fitClientArea " + std::to_string(clientSize) + " " + std::to_string(dpi));
    platform.clientSize = clientSize;
}

void* nativeWindow() {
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
        platform.events.pop_front();
        event.kind = pending.event;
        if (event.kind == GaugeEvent::moved || event.kind == GaugeEvent::dpiChanged) {
            event = {event.kind, true, pending.left, pending.top, 0};
        }
        if (event.kind == GaugeEvent::dpiChanged) {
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
    platform.nowMs += ms;
    if (platform.onSleep) {
        platform.onSleep(ms);
    }
}

uint32_t nowMs() {
    return platform.nowMs;
}

bool startThread(void (*run)(void* argument), void* argument, GaugeThread* thread) {
    note(std::string("start ") + workerName(thread));
    if (!platform.threadsStart) {
        return false;
    }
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
    platform = PlatformDouble();
    ipc = IpcDouble();
    render = RenderDouble();
    settingsFile = SettingsDouble();
    lock = LockDouble();
    theLog.clear();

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
    if (lock.held) {
        return false;
    }
    lock.held = true;
    note("lock take");
    return true;
}

void releaseLock(GaugeLock*) {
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

// --- IPC client

namespace {

void checkLock() {
    if (!lock.held) {
        ++ipc.callsWithoutLock;
    }
}

} // namespace

bool ipcOpen(IpcConnection*, uint32_t requestedSim, IpcResult* result) {
    checkLock();
    note("ipcOpen " + std::to_string(requestedSim));
    bool ok = !ipc.openResults.empty() && ipc.openResults.front();
    if (!ipc.openResults.empty()) {
        ipc.openResults.pop_front();
    }
    ipc.open = ok;
    *result = ok ? IpcResult::ok : IpcResult::noPeerWindow;
    return ok;
}

void ipcClose(IpcConnection*) {
    checkLock();
    note("ipcClose");
    ipc.open = false;
    ipc.queued.clear();
}

bool ipcRead(IpcConnection*, uint32_t offset, uint32_t size, void* destination, IpcResult* result) {
    checkLock();
    char text[64];
    std::snprintf(text, sizeof text, "ipcRead 0x%X %u", offset, size);
    note(text);
    if (!ipc.open) {
        *result = IpcResult::notOpen;
        return false;
    }
    ipc.queued.push_back({offset, size, destination});
    *result = IpcResult::ok;
    return true;
}

bool ipcWrite(IpcConnection*, uint32_t, uint32_t, const void*, IpcResult* result) {
    checkLock();
    note("ipcWrite");
    *result = IpcResult::ok;
    return true;
}

bool ipcProcess(IpcConnection*, IpcResult* result) {
    checkLock();
    note("ipcProcess");
    if (ipc.onProcess) {
        ipc.onProcess();
    }
    std::vector<IpcDouble::Read> queued;
    queued.swap(ipc.queued);
    if (!ipc.open) {
        *result = IpcResult::notOpen;
        return false;
    }
    bool ok = ipc.processResults.empty() || ipc.processResults.front();
    if (!ipc.processResults.empty()) {
        ipc.processResults.pop_front();
    }
    if (!ok) {
        *result = IpcResult::sendUnanswered;
        return false;
    }
    for (const IpcDouble::Read& read : queued) {
        auto served = ipc.memory.find(read.offset);
        if (served != ipc.memory.end() && served->second.size() == read.size) {
            std::memcpy(read.destination, served->second.data(), read.size);
        }
    }
    *result = IpcResult::ok;
    return true;
}

// --- composition

void initDrawingLayer() {
    note("initDrawingLayer");
}

namespace {

void takeScale(GaugeScale scale) {
    render.scale = scale;
    render.dpi = scale.den == GAUGE_BASE_DPI ? scale.num : 0;
}

} // namespace

bool openDrawingSurface(void* window, GaugeScale scale) {
    note(window != nullptr ? "openDrawingSurface" : "openDrawingSurface without window");
    takeScale(scale);
    return window != nullptr && render.surfaceOpens;
}

void changeDrawingScale(GaugeScale scale) {
    note("changeDrawingScale " + std::to_string(scale.num) + "/" + std::to_string(scale.den));
    takeScale(scale);
}

void loadGaugeSprites() {
    note("loadGaugeSprites");
}

void composeFrame(const FrameInputs& frame) {
    note(frame.lamp ? "frame lamp" : "frame");
    render.frames.push_back(
        {frame.lamp, frame.needleAngle, frame.ringAngle, render.dpi, frame.glow});
    if (render.onFrame) {
        render.onFrame();
    }
}

void repaintLastFrame() {
    note("repaintLastFrame");
}

void releaseGaugeSprites() {
    note("releaseGaugeSprites");
}

void closeDrawingSurface() {
    note("closeDrawingSurface");
}

// --- settings file

void loadSettings(Settings* settings) {
    note("loadSettings");
    *settings = settingsFile.file;
}

void saveSettings(const Settings& settings) {
    note("saveSettings");
    settingsFile.saved.push_back(settings);
}

void releaseSettingsFile() {
    note("releaseSettingsFile");
}
