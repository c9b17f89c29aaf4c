/*
 * Backs the gauge's system seam with Win32 threads, tick clock and slim lock, reached through the
 * table at the end. A thread's record carries its function and argument to runThread, then its
 * handle until win32ThreadEnded closes it.
 */
#include <windows.h>
#include <mmsystem.h>

#include "gauge_platform.h"

// With creation flags 0 this is the stack committed at first, not the size reserved.
constexpr SIZE_T WORKER_STACK_BYTES = 4096;

static_assert(sizeof(SRWLOCK) == sizeof(void*), "SRWLOCK must fit the handle field");

namespace {

void win32SleepMs(uint32_t ms) {
    timeBeginPeriod(1);
    Sleep(ms);
    timeEndPeriod(1);
}

uint32_t win32NowMs() {
    return GetTickCount();
}

DWORD WINAPI runThread(LPVOID started) {
    const GaugeThread* thread = static_cast<const GaugeThread*>(started);
    thread->run(thread->argument);
    return 0;
}

bool win32StartThread(void (*run)(void* argument), void* argument, GaugeThread* thread) {
    // Filled in before CreateThread, since the new thread may read the record at once.
    thread->run = run;
    thread->argument = argument;
    HANDLE handle = CreateThread(nullptr, WORKER_STACK_BYTES, runThread, thread, 0, nullptr);
    if (handle == nullptr) {
        return false;
    }
    thread->handle = handle;
    return true;
}

bool win32ThreadEnded(GaugeThread* thread) {
    if (thread->handle == nullptr) {
        return true;
    }
    // A zero timeout only asks, never waits.
    if (WaitForSingleObject(thread->handle, 0) != WAIT_OBJECT_0) {
        return false;
    }
    CloseHandle(thread->handle);
    thread->handle = nullptr;
    return true;
}

SRWLOCK* srwLock(GaugeLock* lock) {
    // The lock is the field itself, so a GaugeLock in use must not be copied or moved.
    return reinterpret_cast<SRWLOCK*>(&lock->handle);
}

bool win32CreateLock(GaugeLock* lock) {
    InitializeSRWLock(srwLock(lock));
    return true;
}

void win32TakeLock(GaugeLock* lock) {
    // Not recursive: a holder taking it again deadlocks.
    AcquireSRWLockExclusive(srwLock(lock));
}

bool win32TryTakeLock(GaugeLock* lock) {
    return TryAcquireSRWLockExclusive(srwLock(lock)) != 0;
}

void win32ReleaseLock(GaugeLock* lock) {
    ReleaseSRWLockExclusive(srwLock(lock));
}

} // namespace

const GaugeSystemPlatform gaugeSystemWin32Platform = {
    .sleepMs = win32SleepMs,
    .nowMs = win32NowMs,
    .startThread = win32StartThread,
    .threadEnded = win32ThreadEnded,
    .createLock = win32CreateLock,
    .takeLock = win32TakeLock,
    .tryTakeLock = win32TryTakeLock,
    .releaseLock = win32ReleaseLock,
};
