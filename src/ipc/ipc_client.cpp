#include "ipc_client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ipc_platform.h"

namespace {

const IpcPlatform* ipcPlatform;

// Called before its table is installed, the client stops the program: its own fault.
const IpcPlatform* installedIpcPlatform() {
    if (ipcPlatform == nullptr) {
        std::fprintf(stderr, "no IPC platform installed\n");
        std::abort();
    }
    return ipcPlatform;
}

} // namespace

void ipcUsePlatform(const IpcPlatform* platform) {
    ipcPlatform = platform;
}

static_assert(IPC_MAX_RECORDS * IPC_WRITE_HEADER + IPC_READ_HEADER > IPC_BLOCK_LIMIT,
              "the capacity test must refuse a record the queue table cannot hold");
static_assert(IPC_BLOCK_LIMIT + 4 <= IPC_BLOCK_SIZE, "end marker must fit behind the records");

static const char IPC_CLASS_MAIN[] = "UIPCMAIN";
static const char IPC_CLASS_FALLBACK[] = "FS98MAIN";
static const char IPC_MESSAGE_NAME[] = "FsasmLib:IPC";
static const char IPC_BLOCK_NAME_FORMAT[] = "FsasmLib:IPC:%X:%X";
static const uint8_t IPC_LIBRARY_VERSION_BYTES[2] = {IPC_LIBRARY_VERSION & 0xFF,
                                                     IPC_LIBRARY_VERSION >> 8};

namespace {

void putU32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t getU32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// What a read record carries in its 4-byte destination field. Where an address fits, the
// address itself; where it does not, the record's place in the queue plus one, from which the
// walk finds the destination again. 0 always means no destination.
uint32_t destinationField(uint32_t index, const void* destination) {
    if (destination == nullptr) {
        return 0;
    }
    if (sizeof(void*) <= sizeof(uint32_t)) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(destination));
    }
    return index + 1;
}

bool setResult(IpcResult* result, IpcResult code) {
    *result = code;
    return code == IpcResult::ok;
}

// The capacity test counts a full read header for both kinds, in 64 bits so that no size can
// wrap it round.
bool fitsBelowLimit(const IpcConnection& c, uint32_t size) {
    uint64_t used = static_cast<uint64_t>(c.cursor - c.view);
    return used + IPC_READ_HEADER + size <= IPC_BLOCK_LIMIT;
}

void noteQueued(IpcConnection& c, uint32_t kind, uint32_t offset, uint32_t size,
                void* destination) {
    IpcQueuedRecord& q = c.queued[c.queuedCount++];
    q.destination = destination;
    q.kind = kind;
    q.offset = offset;
    q.size = size;
}

} // namespace

bool ipcRead(IpcConnection* connection, uint32_t offset, uint32_t size, void* destination,
             IpcResult* result) {
    IpcConnection& c = *connection;
    if (c.view == nullptr) {
        return setResult(result, IpcResult::notOpen);
    }
    if (!fitsBelowLimit(c, size)) {
        return setResult(result, IpcResult::blockFull);
    }
    uint8_t* at = c.cursor;
    putU32(at, IPC_RECORD_READ);
    putU32(at + 4, offset);
    putU32(at + 8, size);
    putU32(at + 12, destinationField(c.queuedCount, destination));
    std::memset(at + IPC_READ_HEADER, 0, size);
    noteQueued(c, IPC_RECORD_READ, offset, size, destination);
    c.cursor = at + IPC_READ_HEADER + size;
    return setResult(result, IpcResult::ok);
}

bool ipcWrite(IpcConnection* connection, uint32_t offset, uint32_t size, const void* source,
              IpcResult* result) {
    IpcConnection& c = *connection;
    if (c.view == nullptr) {
        return setResult(result, IpcResult::notOpen);
    }
    if (!fitsBelowLimit(c, size)) {
        return setResult(result, IpcResult::blockFull);
    }
    uint8_t* at = c.cursor;
    putU32(at, IPC_RECORD_WRITE);
    putU32(at + 4, offset);
    putU32(at + 8, size);
    if (size != 0) {
        std::memcpy(at + IPC_WRITE_HEADER, source, size);
    }
    noteQueued(c, IPC_RECORD_WRITE, offset, size, nullptr);
    c.cursor = at + IPC_WRITE_HEADER + size;
    return setResult(result, IpcResult::ok);
}

namespace {

// Checks the block as the module left it against the queue: the module leaves every header
// in place, so each queued record must still carry the kind, offset, size and destination field
// it was queued with. Positions come from the queue, never from the block, so the check stays
// below the capacity bound. An unknown kind, in a record or where the end marker was, is set
// to 0 and stands for the end marker from then on. Behind the last queued record nothing is
// ours: what lies there is not judged.
bool recordsAsQueued(const IpcConnection& c, uint32_t queuedCount) {
    uint8_t* block = c.view;
    size_t at = 0;
    for (uint32_t n = 0;; ++n) {
        uint32_t kind = getU32(block + at);
        if (kind != IPC_RECORD_END && kind != IPC_RECORD_READ && kind != IPC_RECORD_WRITE) {
            putU32(block + at, IPC_RECORD_END);
            return n == queuedCount;
        }
        if (n == queuedCount) {
            return true;
        }
        const IpcQueuedRecord& q = c.queued[n];
        if (kind != q.kind || getU32(block + at + 4) != q.offset ||
            getU32(block + at + 8) != q.size) {
            return false;
        }
        if (kind == IPC_RECORD_READ) {
            if (getU32(block + at + 12) != destinationField(n, q.destination)) {
                return false;
            }
            at += IPC_READ_HEADER + q.size;
        } else {
            at += IPC_WRITE_HEADER + q.size;
        }
    }
}

// Delivers the answers in block order, positions, lengths and destinations all from the queue,
// so it copies only what a queued read asked for, whatever another process writes into the
// block meanwhile.
void scatterAnswers(const IpcConnection& c, uint32_t queuedCount) {
    const uint8_t* block = c.view;
    size_t at = 0;
    for (uint32_t n = 0; n < queuedCount; ++n) {
        const IpcQueuedRecord& q = c.queued[n];
        if (q.kind == IPC_RECORD_READ) {
            if (q.destination != nullptr && q.size != 0) {
                std::memcpy(q.destination, block + at + IPC_READ_HEADER, q.size);
            }
            at += IPC_READ_HEADER + q.size;
        } else {
            at += IPC_WRITE_HEADER + q.size;
        }
    }
}

} // namespace

bool ipcProcess(IpcConnection* connection, IpcResult* result) {
    IpcConnection& c = *connection;
    if (c.view == nullptr) {
        return setResult(result, IpcResult::notOpen);
    }
    if (c.cursor == c.view) {
        return setResult(result, IpcResult::nothingQueued);
    }
    putU32(c.cursor, IPC_RECORD_END);
    c.cursor = c.view;
    uint32_t queuedCount = c.queuedCount;
    c.queuedCount = 0; // spent, whatever the outcome

    const IpcPlatform* p = installedIpcPlatform();
    uintptr_t reply = 0;
    bool answered = false;
    for (uint32_t attempt = 0; attempt < IPC_SEND_TRIES && !answered; ++attempt) {
        answered = p->sendMessageTimeout(c.window, c.messageId, c.atom, 0, IPC_SEND_FLAGS,
                                         IPC_SEND_TIMEOUT_MS, &reply) != 0;
        if (!answered) {
            p->sleep(IPC_PAUSE_MS);
        }
    }
    if (!answered) {
        return setResult(result,
                         p->lastError() == 0 ? IpcResult::sendUnanswered : IpcResult::sendFailed);
    }
    if (reply != 1) {
        return setResult(result, IpcResult::replyRejected);
    }
    // Validated whole before anything is copied: no reading comes from an altered block.
    if (!recordsAsQueued(c, queuedCount)) {
        return setResult(result, IpcResult::answersNotDelivered);
    }
    scatterAnswers(c, queuedCount);
    return setResult(result, IpcResult::ok);
}

void ipcClose(IpcConnection* connection) {
    IpcConnection& c = *connection;
    const IpcPlatform* p = installedIpcPlatform();
    c.window = nullptr;
    c.messageId = 0;
    if (c.atom != 0) {
        p->deleteAtom(c.atom);
        c.atom = 0;
    }
    if (c.view != nullptr) {
        p->unmapView(c.view);
        c.view = nullptr;
    }
    if (c.mapping != nullptr) {
        p->closeHandle(c.mapping);
        c.mapping = nullptr;
    }
}

namespace {

bool failOpen(IpcConnection* c, IpcResult* result, IpcResult code) {
    ipcClose(c);
    return setResult(result, code);
}

// Reads the two version words and, in the first exchange only, tells the module our own
// version; a module that answers at once costs one exchange and one pause.
bool handshake(IpcConnection* connection, IpcResult* result) {
    IpcConnection& c = *connection;
    for (uint32_t n = 1; n <= IPC_HANDSHAKE_EXCHANGES; ++n) {
        if (c.moduleVersion != 0 && c.simVersion != 0) {
            break;
        }
        if (!ipcRead(&c, IPC_OFFSET_MODULE_VERSION, 4, &c.moduleVersion, result)) {
            return false;
        }
        if (!ipcRead(&c, IPC_OFFSET_SIM_VERSION, 4, &c.simVersion, result)) {
            return false;
        }
        if (n == 1 &&
            !ipcWrite(&c, IPC_OFFSET_LIBRARY_VERSION, 2, IPC_LIBRARY_VERSION_BYTES, result)) {
            return false;
        }
        if (!ipcProcess(&c, result)) {
            return false;
        }
        installedIpcPlatform()->sleep(IPC_PAUSE_MS);
    }
    return true;
}

} // namespace

bool ipcOpen(IpcConnection* connection, uint32_t requestedSim, IpcResult* result) {
    IpcConnection& c = *connection;
    const IpcPlatform* p = installedIpcPlatform();
    if (c.view != nullptr) {
        return setResult(result, IpcResult::alreadyOpen);
    }
    c.moduleVersion = 0;
    c.simVersion = 0;

    bool viaFallback = false;
    c.window = p->findWindow(IPC_CLASS_MAIN);
    if (c.window == nullptr) {
        c.window = p->findWindow(IPC_CLASS_FALLBACK);
        viaFallback = true;
        if (c.window == nullptr) {
            return setResult(result, IpcResult::noPeerWindow);
        }
    }
    c.messageId = p->registerMessage(IPC_MESSAGE_NAME);
    if (c.messageId == 0) {
        return setResult(result, IpcResult::messageNotRegistered);
    }

    ++c.openCount;
    char name[64];
    p->formatName(name, IPC_BLOCK_NAME_FORMAT, p->currentProcessId(), c.openCount);

    c.atom = p->addAtom(name);
    if (c.atom == 0) {
        return failOpen(&c, result, IpcResult::atomNotCreated);
    }
    uint32_t lastError = 0;
    c.mapping = p->createMapping(IPC_PAGE_READWRITE, 0, IPC_BLOCK_SIZE, name, &lastError);
    if (c.mapping == nullptr || lastError == IPC_ERROR_ALREADY_EXISTS) {
        return failOpen(&c, result, IpcResult::mappingNotCreated);
    }
    c.view = static_cast<uint8_t*>(p->mapView(c.mapping, IPC_FILE_MAP_WRITE, 0, 0, 0));
    if (c.view == nullptr) {
        return failOpen(&c, result, IpcResult::viewNotMapped);
    }
    c.cursor = c.view;
    c.queuedCount = 0;

    if (!handshake(&c, result)) {
        return failOpen(&c, result, *result);
    }
    if (c.moduleVersion < IPC_MIN_MODULE_VERSION ||
        (c.simVersion & 0xFFFF0000u) != (IPC_SIM_SIGNATURE << 16)) {
        return failOpen(&c, result,
                        viaFallback ? IpcResult::versionRejectedViaFallback
                                    : IpcResult::versionRejected);
    }
    c.simVersion &= 0xFFFFu;
    if (requestedSim != 0 && requestedSim != c.simVersion) {
        return failOpen(&c, result, IpcResult::wrongSimulator);
    }
    return setResult(result, IpcResult::ok);
}
