// The system platform's primitives the gauge's state holds: the one mutual-exclusion lock, made,
// taken and released through GaugeSystemPlatform, and a thread it started.
#pragma once

struct GaugeLock {
    void* handle; // an SRWLOCK on Windows (pointer-sized)
};

// Lives as long as the thread it names; the platform keeps what the thread runs in it.
struct GaugeThread {
    void* handle;
    void (*run)(void* argument);
    void* argument;
};
