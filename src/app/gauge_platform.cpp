#include "gauge_platform.h"

const GaugeWindowPlatform* gaugeWindow;
const GaugeSystemPlatform* gaugeSystem;

void gaugeWindowUsePlatform(const GaugeWindowPlatform* platform) {
    gaugeWindow = platform;
}

void gaugeSystemUsePlatform(const GaugeSystemPlatform* platform) {
    gaugeSystem = platform;
}

bool gaugeLockCreate(GaugeLock* lock) {
    return gaugeSystem->createLock(lock);
}

void gaugeLockTake(GaugeLock* lock) {
    gaugeSystem->takeLock(lock);
}

bool gaugeLockTryTake(GaugeLock* lock) {
    return gaugeSystem->tryTakeLock(lock);
}

void gaugeLockRelease(GaugeLock* lock) {
    gaugeSystem->releaseLock(lock);
}
