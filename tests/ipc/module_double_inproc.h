// An interface module and the system calls around it, inside the test process: a platform table
// for the IPC client that keeps atoms, named mappings and views in plain memory, serves the
// block on the exchange message with the module double's own serving (tools/module_double), and
// records every call and pause (the pauses are counted, never slept).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ipc_platform.h"
#include "module_serve.h"

struct DoubleSendCall {
    void* window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    uint32_t flags;
    uint32_t timeoutMs;
};

// How one try of the exchange message ends; tries beyond the script are served and answered 1.
struct DoubleTry {
    uintptr_t returned; // 0: the call failed or timed out
    uintptr_t reply;    // the module's answer when it served the block
    uint32_t lastError; // set when the call fails
};

struct DoubleMapping {
    std::string name;
    std::vector<uint8_t> bytes;
    int handles;      // open handles of the test process
    bool heldByOther; // created by another process before us
};

struct InprocModule {
    // The windows that FindWindowExA finds, by class; null: none.
    void* mainWindow;     // "UIPCMAIN"
    void* fallbackWindow; // "FS98MAIN"
    uint32_t messageId;   // what RegisterWindowMessageA gives
    uint32_t processId;
    bool failAtom;
    bool failMapping;
    bool failView;
    std::vector<DoubleTry> tries;
    uint32_t lastErrorValue;

    // The module's offset space; reads beyond it come back as zeros.
    ModuleSpace space;
    // What serving the last block found: its records and where it stopped.
    ModuleServeReport served;
    // Writes the module received, in order: offset and bytes, as the report of each block keeps
    // them (its first MODULE_REPORT_RECORDS records, MODULE_REPORT_BYTES bytes of each).
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> written;
    // Runs on the block right after the module has served it, before the reply.
    std::function<void(uint8_t* block)> afterServe;
    // Runs during each call into the table (a caller's lock can be checked there).
    std::function<void()> onCall;

    // Record of the calls, kept while recording is on (the default). A long run such as a
    // fuzzer's turns it off, so that memory stays flat and no block is copied per exchange.
    bool recording;
    size_t sendCount; // every try of the exchange message, recording or not: picks its DoubleTry
    std::vector<std::string> events; // every call in order, one short line each
    std::vector<std::string> classesSearched;
    std::vector<std::string> namesFormatted;
    std::vector<DoubleSendCall> sends;
    std::vector<std::vector<uint8_t>> sentBlocks; // each block as it was handed over
    std::vector<uint32_t> sleeps;
    std::vector<uint32_t> mappingRequests; // protect, sizeHigh, sizeLow per call
    std::vector<uint32_t> viewRequests;    // access, offsetHigh, offsetLow, length per call

    std::map<uint16_t, std::string> atoms; // live global atoms
    uint16_t nextAtom;
    std::vector<std::unique_ptr<DoubleMapping>> mappings;
    std::vector<void*> views; // live views
    int exchangesServed;      // while recording
};

extern InprocModule inprocModule;
extern const IpcPlatform ipcInprocModulePlatform;

constexpr uint32_t DOUBLE_MODULE_VERSION = 0x39990000;
constexpr uint32_t DOUBLE_SIM_WORD = 0xFADE0009;

// A module that answers at once, with valid versions, found under "UIPCMAIN".
void inprocReset();
void inprocSetU32(uint32_t offset, uint32_t value);
// Count of handles, atoms and views the client still holds.
int inprocHeldResources();
// Marks a name as taken by a mapping of another process.
void inprocTakeName(const std::string& name);
