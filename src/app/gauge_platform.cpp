/*
 * Holds the two installed platform tables; both pointers are null until their setters run.
 */
#include "gauge_platform.h"

const GaugeWindowPlatform* gaugeWindow;
const GaugeSystemPlatform* gaugeSystem;

void gaugeWindowUsePlatform(const GaugeWindowPlatform* platform) {
    gaugeWindow = platform;
}

void gaugeSystemUsePlatform(const GaugeSystemPlatform* platform) {
    gaugeSystem = platform;
}
