// The module double's state and its portable logic: options, one exchange, the periodic tick
// (control file, flight, lifetime). The window and the message loop sit in
// win32_module_double.cpp; tests run this logic against a platform table of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "module_serve.h"
#include "module_text.h"

struct ModulePlatform {
    // The name behind a global atom; false when the atom names nothing.
    bool (*atomName)(uint32_t atom, char* name, size_t capacity);
    // Opens and maps the named mapping writable; size is how many bytes from view on may be
    // touched (the committed run at the view's start).
    bool (*mapBlock)(const char* name, uint8_t** view, size_t* size, void** handle);
    void (*unmapBlock)(uint8_t* view, void* handle);
    uint64_t (*nowMicros)();
    void (*sleepMs)(uint32_t ms);
    void (*writeLog)(const char* text, size_t length); // one whole line, newline included
    // Bytes of a file from offset on; fileSize is its current length. False when it cannot
    // be opened.
    bool (*readFile)(const char* path, uint64_t offset, char* buffer, size_t capacity, size_t* got,
                     uint64_t* fileSize);
};

enum class ModuleFlight : uint8_t {
    none,
    demo,
    script
};

const uint32_t MODULE_MAX_CORRUPTIONS = 16;
const uint32_t MODULE_CONTROL_POLL_MS = 10;
const size_t MODULE_CONTROL_LINE_MAX = 1024;

struct ModuleDouble {
    // options
    std::string windowClass;
    std::string logPath;
    std::string controlPath;
    std::string scriptPath;
    uint32_t ringOffset;
    uint8_t ringValue; // --ring, put at ringOffset by moduleStart
    bool hasRingValue;
    double speed;       // flight clock rate
    double flightStart; // seconds into the flight at start
    bool loopScript;
    uint64_t lifetimeMs; // 0: run until told otherwise

    ModuleSpace space;

    // control
    uint32_t reply;
    uint64_t hangUntilMicros;
    uint32_t slowMs;
    bool vanishArmed; // vanish after vanishRemaining more exchanges
    uint32_t vanishRemaining;
    bool vanishing; // the window goes and the process ends at the next loop pass
    bool quit;      // lifetime over
    ModuleCorruption corruptions[MODULE_MAX_CORRUPTIONS];
    uint32_t corruptionCount;
    bool mangling; // every served block gets one header field altered
    uint64_t mangledBlocks;
    uint64_t controlPosition;
    std::string controlPending;
    uint32_t controlLine;
    uint64_t lastControlPollMicros;

    // flight
    ModuleFlight flight;
    uint64_t flightEpochMicros; // when flight time 0 was (in unscaled clock)
    std::vector<ModuleScriptLine> script;
    double scriptRound; // seconds of one round when looped
    size_t scriptNext;
    const char* lastPhase;

    uint64_t startMicros;
    uint64_t exchanges;
    uint64_t servedBlocks;
};

extern ModuleDouble moduleDouble;

// Installed once, by main or a test fixture, before anything else of the double runs.
void moduleUsePlatform(const ModulePlatform* platform);
// Resets the state to its defaults.
void moduleReset();

#ifdef _WIN32
extern const ModulePlatform moduleWin32Platform;
#endif

// argv[0] is the program. Fills moduleDouble; false with a message for a bad command line.
// help is set for --help / -h (then nothing else is done).
bool moduleParseOptions(int argc, char** argv, bool* help, std::string* error);
const char* moduleUsage();

// Loads the script (if any), stamps the start. False with a message when the script is bad.
bool moduleStart(std::string* error);
void moduleLogReady(uint32_t messageId, uint32_t processId);

// One "FsasmLib:IPC" message with its atom: the reply value for the sender.
uint32_t moduleExchange(uint32_t atom);

// Every pass of the loop: control file (every ~10 ms), flight, lifetime.
void moduleTick();
// Runs one control line now (tests, and the control file through moduleTick).
void moduleControl(const std::string& line);

bool moduleHanging();
void moduleLog(const std::string& text); // prefixes the time, adds the newline
