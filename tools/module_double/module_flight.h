// The built-in demo flight: a short circuit from taxi to taxi, played in a loop.
#pragma once

#include <cstdint>

struct ModuleFlightSample {
    int32_t iasRaw;  // knots x 128
    int8_t ringByte; // TAS ring, whole degrees; follows the altitude
    uint8_t lights;  // 1 while the lights are on
    const char* phase;
};

double moduleDemoPeriod(); // seconds of one loop

// Any time in seconds; it is taken modulo the period.
ModuleFlightSample moduleDemoSample(double seconds);
