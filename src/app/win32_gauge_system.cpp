#include <windows.h>
#include <mmsystem.h>

#include "link_workers.h"
#include "win32_gauge_platform.h"

constexpr SIZE_T WORKER_STACK_BYTES = 4096;

static void win32SleepMs(uint32_t ms) {
    timeBeginPeriod(1);
    Sleep(ms);
    timeEndPeriod(1);
}

static DWORD WINAPI connectionThreadProc(LPVOID) {
    connectionWorkerMain();
    return 0;
}

static DWORD WINAPI pollingThreadProc(LPVOID) {
    pollingWorkerMain();
    return 0;
}

static bool win32StartWorker(GaugeWorker worker, GaugeThread* thread) {
    LPTHREAD_START_ROUTINE proc =
        worker == GaugeWorker::connection ? connectionThreadProc : pollingThreadProc;
    HANDLE handle = CreateThread(nullptr, WORKER_STACK_BYTES, proc, nullptr, 0, nullptr);
    if (handle == nullptr) {
        return false;
    }
    thread->handle = handle;
    return true;
}

static bool win32WorkerEnded(GaugeThread* thread) {
    if (thread->handle == nullptr) {
        return true;
    }
    if (WaitForSingleObject(thread->handle, 0) != WAIT_OBJECT_0) {
        return false;
    }
    CloseHandle(thread->handle);
    thread->handle = nullptr;
    return true;
}

const GaugeSystemOps WIN32_SYSTEM_OPS = {
    win32SleepMs,
    win32StartWorker,
    win32WorkerEnded,
};
