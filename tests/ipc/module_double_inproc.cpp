/*
 * Plays both the system calls and the interface module for the IPC client, through a table of
 * functions that share one global record, inprocModule. The client's atom leads to a name, the
 * name to a mapping, and the exchange message serves that mapping's bytes in place, so the client
 * sees the answers through its view. Atom and mapping must therefore both exist before a send can
 * be served. inprocReset has to run first; tests then change fields of the record to script
 * failures, replies and windows.
 */
#include "module_double_inproc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ipc_client.h"

InprocModule inprocModule;

namespace {

void note(const std::string& line) {
    // Outside the recording check, so the hook also runs in long runs that record nothing.
    if (inprocModule.onCall) {
        inprocModule.onCall();
    }
    if (inprocModule.recording) {
        inprocModule.events.push_back(line);
    }
}

} // namespace

void inprocReset() {
    InprocModule& m = inprocModule;
    // The value-initialised temporary clears the plain fields too, so no failure flag or count
    // survives. It also frees all mappings, so the client must hold no view by now. The settings
    // below have to come after it.
    m = InprocModule();
    m.mainWindow = reinterpret_cast<void*>(0x10010);
    m.fallbackWindow = nullptr;
    m.messageId = 0xC0DE;
    m.processId = 0x5C0;
    m.recording = true;
    m.nextAtom = 0xC001;
    inprocSetU32(IPC_OFFSET_MODULE_VERSION, DOUBLE_MODULE_VERSION);
    inprocSetU32(IPC_OFFSET_SIM_VERSION, DOUBLE_SIM_WORD);
}

void inprocSetU32(uint32_t offset, uint32_t value) {
    moduleSpaceSet(&inprocModule.space, offset, value, 4);
}

// Adds up handles instead of counting mappings, because closed mappings stay in the list with 0
// handles. One atom, one view and one open handle give 3; a mapping held only by another process
// adds nothing.
int inprocHeldResources() {
    const InprocModule& m = inprocModule;
    int held = static_cast<int>(m.atoms.size() + m.views.size());
    for (const auto& mapping : m.mappings) {
        held += mapping->handles;
    }
    return held;
}

void inprocTakeName(const std::string& name) {
    auto mapping = std::make_unique<DoubleMapping>();
    mapping->name = name;
    mapping->bytes.assign(IPC_BLOCK_SIZE, 0);
    mapping->heldByOther = true;
    inprocModule.mappings.push_back(std::move(mapping));
}

namespace {

DoubleMapping* findMapping(const std::string& name) {
    for (auto& mapping : inprocModule.mappings) {
        // A mapping that nobody holds counts as gone although it is still listed, so creating its
        // name again gives a new block instead of the old bytes.
        if (mapping->name == name && (mapping->handles > 0 || mapping->heldByOther)) {
            return mapping.get();
        }
    }
    return nullptr;
}

// The module double's own serving, on the block as mapped; the writes it reports are noted.
void serveBlock(DoubleMapping* mapping) {
    InprocModule& m = inprocModule;
    moduleServeBlock(mapping->bytes.data(), mapping->bytes.size(), &m.space, &m.served);
    if (!m.recording) {
        return;
    }
    // recordCount may be higher than the number of records the report keeps, and a record's size
    // higher than its kept bytes, so both are capped before reading.
    uint64_t kept = std::min<uint64_t>(m.served.recordCount, MODULE_REPORT_RECORDS);
    for (uint64_t i = 0; i < kept; ++i) {
        const ModuleRecordSeen& r = m.served.records[i];
        if (r.kind == MODULE_RECORD_WRITE) {
            uint32_t size = std::min(r.size, MODULE_REPORT_BYTES);
            m.written.emplace_back(r.offset, std::vector<uint8_t>(r.sent, r.sent + size));
        }
    }
}

void* findWindow(const char* className) {
    InprocModule& m = inprocModule;
    if (m.recording) {
        m.classesSearched.push_back(className);
    }
    note(std::string("findWindow ") + className);
    if (std::strcmp(className, "UIPCMAIN") == 0) {
        return m.mainWindow;
    }
    if (std::strcmp(className, "FS98MAIN") == 0) {
        return m.fallbackWindow;
    }
    return nullptr;
}

uint32_t registerMessage(const char* name) {
    note(std::string("registerMessage ") + name);
    return std::strcmp(name, "FsasmLib:IPC") == 0 ? inprocModule.messageId : 0;
}

uint32_t currentProcessId() {
    note("currentProcessId");
    return inprocModule.processId;
}

int formatName(char* buffer, const char* format, uint32_t processId, uint32_t openCount) {
    // The caller's buffer must have room for 64 bytes. A longer name is cut, yet the length
    // returned is that of the whole name, as snprintf gives it.
    int length = std::snprintf(buffer, 64, format, static_cast<unsigned>(processId),
                               static_cast<unsigned>(openCount));
    if (inprocModule.recording) {
        inprocModule.namesFormatted.push_back(buffer);
    }
    note(std::string("formatName ") + buffer);
    return length;
}

uint16_t addAtom(const char* name) {
    InprocModule& m = inprocModule;
    note(std::string("addAtom ") + name);
    if (m.failAtom) {
        return 0;
    }
    // Every call gets a new number, even for a name already added: 0xC001 after a reset, then
    // 0xC002. Each add thus needs its own deleteAtom to bring the held count back to zero.
    uint16_t atom = m.nextAtom++;
    m.atoms[atom] = name;
    return atom;
}

void deleteAtom(uint16_t atom) {
    note("deleteAtom");
    inprocModule.atoms.erase(atom);
}

void* createMapping(uint32_t protect, uint32_t sizeHigh, uint32_t sizeLow, const char* name,
                    uint32_t* lastError) {
    InprocModule& m = inprocModule;
    note(std::string("createMapping ") + name);
    if (m.recording) {
        m.mappingRequests.insert(m.mappingRequests.end(), {protect, sizeHigh, sizeLow});
    }
    if (m.failMapping) {
        *lastError = 8;
        return nullptr;
    }
    // A taken name still succeeds: the caller gets the existing mapping with its bytes and size
    // unchanged, and only lastError tells it from a new one.
    if (DoubleMapping* existing = findMapping(name)) {
        ++existing->handles;
        *lastError = IPC_ERROR_ALREADY_EXISTS;
        return existing;
    }
    auto mapping = std::make_unique<DoubleMapping>();
    mapping->name = name;
    // Not the zeros of a real mapping: any byte the client relies on without writing it shows.
    mapping->bytes.assign(sizeLow, 0xEE);
    mapping->handles = 1;
    m.mappings.push_back(std::move(mapping));
    *lastError = 0;
    // The handle is the address of the DoubleMapping itself. It stays valid as the list grows,
    // because the vector moves only the unique_ptrs.
    return m.mappings.back().get();
}

void* mapView(void* mapping, uint32_t access, uint32_t offsetHigh, uint32_t offsetLow,
              size_t length) {
    InprocModule& m = inprocModule;
    note("mapView");
    if (m.recording) {
        m.viewRequests.insert(m.viewRequests.end(),
                              {access, offsetHigh, offsetLow, static_cast<uint32_t>(length)});
    }
    if (m.failView) {
        return nullptr;
    }
    // The view starts at the first byte whatever access, offset and length were asked for; those
    // are only recorded. The bytes must not be resized while a view is live.
    void* view = static_cast<DoubleMapping*>(mapping)->bytes.data();
    m.views.push_back(view);
    return view;
}

void unmapView(void* view) {
    note("unmapView");
    auto& views = inprocModule.views;
    // The view must be live, since erasing at end() is undefined. One entry goes per call.
    views.erase(std::find(views.begin(), views.end(), view));
}

void closeHandle(void* handle) {
    note("closeHandle");
    // The bytes stay in memory after the last handle closes, so a view unmapped later still points
    // at valid storage.
    --static_cast<DoubleMapping*>(handle)->handles;
}

uintptr_t sendMessageTimeout(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                             uint32_t flags, uint32_t timeoutMs, uintptr_t* reply) {
    InprocModule& m = inprocModule;
    note("send");
    auto atom = m.atoms.find(static_cast<uint16_t>(wParam));
    DoubleMapping* mapping = atom == m.atoms.end() ? nullptr : findMapping(atom->second);
    DoubleTry outcome{1, 1, 0};
    if (m.recording) {
        m.sends.push_back({window, message, wParam, lParam, flags, timeoutMs});
        if (mapping != nullptr) {
            // Copied before serving, so it shows what the client sent and not the answers, also
            // for a try that then fails.
            m.sentBlocks.push_back(mapping->bytes);
        }
    }
    // sendCount is raised first, so send 1 takes tries[0]. With two scripted tries, send 3 keeps
    // the default of success and reply 1.
    if (++m.sendCount <= m.tries.size()) {
        outcome = m.tries[m.sendCount - 1];
    }
    if (outcome.returned == 0) {
        m.lastErrorValue = outcome.lastError;
        *reply = 0;
        return 0;
    }
    // The null check matters because fallbackWindow is null after a reset and would otherwise
    // match a null window.
    bool reachesModule = window != nullptr &&
                         (window == m.mainWindow || window == m.fallbackWindow) &&
                         message == m.messageId && lParam == 0 && mapping != nullptr;
    // A scripted reply other than 1, such as 2, still reaches the client, but the block is left
    // unserved.
    if (reachesModule && outcome.reply == 1) {
        serveBlock(mapping);
        if (m.recording) {
            ++m.exchangesServed;
        }
        if (m.afterServe) {
            m.afterServe(mapping->bytes.data());
        }
    }
    *reply = reachesModule ? outcome.reply : 0;
    // A message that misses the module still counts as sent: the client gets the nonzero return
    // with a reply of 0.
    return outcome.returned;
}

uint32_t lastError() {
    note("lastError");
    // Set by failed sends only; createMapping hands its error back through its own parameter.
    return inprocModule.lastErrorValue;
}

void sleepFor(uint32_t milliseconds) {
    note("sleep " + std::to_string(milliseconds));
    if (inprocModule.recording) {
        inprocModule.sleeps.push_back(milliseconds);
    }
}

} // namespace

// The extern declaration in the header gives this const table external linkage, so other test
// files can link to it; the functions themselves stay local and are reached through it.
const IpcPlatform ipcInprocModulePlatform = {
    .findWindow = findWindow,
    .registerMessage = registerMessage,
    .currentProcessId = currentProcessId,
    .formatName = formatName,
    .addAtom = addAtom,
    .deleteAtom = deleteAtom,
    .createMapping = createMapping,
    .mapView = mapView,
    .unmapView = unmapView,
    .closeHandle = closeHandle,
    .sendMessageTimeout = sendMessageTimeout,
    .lastError = lastError,
    .sleep = sleepFor,
};
