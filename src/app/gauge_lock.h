// The one mutual-exclusion lock of the gauge, over the system platform's own primitive.
#pragma once

struct GaugeLock {
    void* handle; // an SRWLOCK on Windows (pointer-sized)
};

bool gaugeLockCreate(GaugeLock* lock);
void gaugeLockTake(GaugeLock* lock);
// Takes the lock only if it is free at once; true when taken.
bool gaugeLockTryTake(GaugeLock* lock);
void gaugeLockRelease(GaugeLock* lock);
