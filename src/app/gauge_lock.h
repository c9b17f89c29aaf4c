// The one mutual-exclusion lock of the gauge, over the platform's own primitive
// (win32_gauge_lock.cpp or posix_gauge_lock.cpp, chosen by the build).
#pragma once

struct GaugeLock {
    void* handle; // an SRWLOCK on Windows (pointer-sized), a pthread mutex elsewhere
};

bool gaugeLockCreate(GaugeLock* lock);
void gaugeLockTake(GaugeLock* lock);
// Takes the lock only if it is free at once; true when taken.
bool gaugeLockTryTake(GaugeLock* lock);
void gaugeLockRelease(GaugeLock* lock);
