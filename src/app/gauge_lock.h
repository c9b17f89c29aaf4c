// The one mutual-exclusion lock of the gauge: the system platform's own primitive, made, taken
// and released through GaugeSystemPlatform.
#pragma once

struct GaugeLock {
    void* handle; // an SRWLOCK on Windows (pointer-sized)
};
