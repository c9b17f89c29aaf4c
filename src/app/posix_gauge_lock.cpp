#include <pthread.h>

#include "gauge_lock.h"

// The lock lives as long as the process, like every shared record, so it is never destroyed.
static pthread_mutex_t gaugeMutex = PTHREAD_MUTEX_INITIALIZER;

bool gaugeLockCreate(GaugeLock* lock) {
    lock->handle = &gaugeMutex;
    return true;
}

void gaugeLockTake(GaugeLock* lock) {
    pthread_mutex_lock(static_cast<pthread_mutex_t*>(lock->handle));
}

bool gaugeLockTryTake(GaugeLock* lock) {
    return pthread_mutex_trylock(static_cast<pthread_mutex_t*>(lock->handle)) == 0;
}

void gaugeLockRelease(GaugeLock* lock) {
    pthread_mutex_unlock(static_cast<pthread_mutex_t*>(lock->handle));
}
