#include "gauge_platform.h"

// Filled by the program (or a test) before anything uses them.
GaugeWindowOps gaugeWindow;
GaugeSystemOps gaugeSystem;
