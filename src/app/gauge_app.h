// The program from start-up to exit, over the platform seams of gauge_platform.h.
#pragma once

#include <cstdint>

#include "gauge_state.h"

// In the Windows ANSI code page (1252), so the accented letters show right in MessageBoxA.
extern const char FATAL_MESSAGE_TEXT[];

// The gauge's size rule, handed to the window when it is made: the client side for a DPI the
// system reports, that of the surface at the DPI the gauge draws at.
int32_t gaugeClientSize(int32_t dpi, int32_t chosenSide);

// Runs the whole program over the process's one root of state, which must outlive it (the
// workers are never waited for); its result is the process's exit code.
int runGauge(GaugeState* state);
