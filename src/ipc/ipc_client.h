// Client side of the simulator interface module's protocol: a named shared block of request
// records, handed to the module with a registered window message.
#pragma once

#include <cstdint>

enum class IpcResult : uint32_t {
    ok = 0,
    alreadyOpen = 1,
    noPeerWindow = 2,
    messageNotRegistered = 3,
    atomNotCreated = 4,
    mappingNotCreated = 5,
    viewNotMapped = 6,
    versionRejected = 7,
    wrongSimulator = 8,
    notOpen = 9,
    nothingQueued = 10,
    sendUnanswered = 11,
    sendFailed = 12,
    replyRejected = 13,
    versionRejectedViaFallback = 14,
    blockFull = 15,
    // The module answered, but a queued record's header came back other than it was queued;
    // no destination is written.
    answersNotDelivered = 16,
};

// The block and its records, a wire format the module fixes: little-endian 32-bit headers,
// records packed one behind the other from byte 0, a 32-bit 0 behind the last one.
constexpr uint32_t IPC_BLOCK_SIZE = 0x8000;
constexpr uint32_t IPC_BLOCK_LIMIT = 0x7F00; // records end at or below this byte
constexpr uint32_t IPC_RECORD_END = 0;
constexpr uint32_t IPC_RECORD_READ = 1;  // kind, offset, size, destination, data
constexpr uint32_t IPC_RECORD_WRITE = 2; // kind, offset, size, data
constexpr uint32_t IPC_READ_HEADER = 16;
constexpr uint32_t IPC_WRITE_HEADER = 12;
// Most records one exchange can hold: size-0 writes advance the cursor by 12 while each must
// still leave 16 bytes below the limit.
constexpr uint32_t IPC_MAX_RECORDS = (IPC_BLOCK_LIMIT - IPC_READ_HEADER) / IPC_WRITE_HEADER + 1;

// The exchange message.
constexpr uint32_t IPC_SEND_TRIES = 9;
constexpr uint32_t IPC_SEND_TIMEOUT_MS = 2000;
constexpr uint32_t IPC_SEND_FLAGS = 1; // SMTO_BLOCK
constexpr uint32_t IPC_PAUSE_MS = 100;

// The handshake.
constexpr uint32_t IPC_OFFSET_MODULE_VERSION = 0x3304;
constexpr uint32_t IPC_OFFSET_SIM_VERSION = 0x3308;
constexpr uint32_t IPC_OFFSET_LIBRARY_VERSION = 0x330A;
constexpr uint16_t IPC_LIBRARY_VERSION = 2002;
constexpr uint32_t IPC_MIN_MODULE_VERSION = 0x19980005;
constexpr uint32_t IPC_SIM_SIGNATURE = 0xFADE;
constexpr uint32_t IPC_HANDSHAKE_EXCHANGES = 5;

// One queued record as the client asked for it. The walk after an exchange accepts the block
// only if every queued record's header is still as queued, so whatever the module or another
// process leaves in the shared block, answers go nowhere but into the destinations our callers
// named, and none comes from a block that was altered.
struct IpcQueuedRecord {
    void* destination; // reads: the caller's destination, or null
    uint32_t kind;
    uint32_t offset;
    uint32_t size;
};

struct IpcConnection {
    void* window;       // the module's top-level window
    uint32_t messageId; // "FsasmLib:IPC", 0 when none
    uint16_t atom;      // names the block; 0 when none
    void* mapping;      // null when none
    uint8_t* view;      // the block; the connection is open exactly while this is non-null
    uint8_t* cursor;    // where the next record goes
    uint32_t moduleVersion;
    uint32_t simVersion;  // after the version check, the simulator version alone
    uint32_t openCount;   // attempts that reached the naming step; never reset
    uint32_t queuedCount; // records queued since the last exchange
    IpcQueuedRecord queued[IPC_MAX_RECORDS];
};

// Every operation works on the caller's connection record, one per process (zero-initialised:
// closed); the caller serialises the calls.
bool ipcOpen(IpcConnection* connection, uint32_t requestedSim, IpcResult* result);
void ipcClose(IpcConnection* connection);
bool ipcRead(IpcConnection* connection, uint32_t offset, uint32_t size, void* destination,
             IpcResult* result);
bool ipcWrite(IpcConnection* connection, uint32_t offset, uint32_t size, const void* source,
              IpcResult* result);
bool ipcProcess(IpcConnection* connection, IpcResult* result);
