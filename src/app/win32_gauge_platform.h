// The Win32 tables of the platform seams.
#pragma once

#include "gauge_platform.h"

extern const GaugeWindowOps WIN32_WINDOW_OPS;
extern const GaugeSystemPlatform gaugeSystemWin32Platform;
