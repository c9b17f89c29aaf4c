/*
 * Keeps the SRW lock inside the handle field itself: every call casts the field's address, so a
 * GaugeLock must stay at one place in memory once it is made.
 */
#include <windows.h>

#include "gauge_lock.h"

static_assert(sizeof(SRWLOCK) == sizeof(void*), "SRWLOCK must fit the handle field");

bool gaugeLockCreate(GaugeLock* lock) {
    InitializeSRWLock(reinterpret_cast<SRWLOCK*>(&lock->handle));
    return true;
}

void gaugeLockTake(GaugeLock* lock) {
    AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&lock->handle));
}

bool gaugeLockTryTake(GaugeLock* lock) {
    return TryAcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&lock->handle)) != 0;
}

void gaugeLockRelease(GaugeLock* lock) {
    ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&lock->handle));
}
