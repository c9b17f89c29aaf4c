// The program from start-up to exit, over the platform seams of gauge_platform.h.
#pragma once

#include <cstdint>

// A stored coordinate of this value lets the system place the window.
constexpr int32_t WINDOW_POSITION_SYSTEM_PLACED = -65535;

// In the Windows ANSI code page (1252), so the accented letters show right in MessageBoxA.
extern const char FATAL_MESSAGE_TEXT[];
extern const char FATAL_MESSAGE_TITLE[];

// Beyond 1000 % the gauge stays at its size there.
constexpr int32_t GAUGE_MAX_DPI = 960;

// A DPI as the system reported it, made one the gauge draws at: none (0 or less) is 96, and
// anything above GAUGE_MAX_DPI is cut to it.
int32_t usableDpi(int32_t reported);

// Runs the whole program; its result is the process's exit code.
int runGauge();
