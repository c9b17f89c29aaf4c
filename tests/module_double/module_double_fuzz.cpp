// The module double's whole loop as its program runs it: the command line, the start (script
// included), then passes of the loop, each a tick (control file, flight, lifetime) and an
// exchange on a block, against a platform of plain memory and a clock of our own. Whatever the
// options, the control file, the script or a client's block hold, the double stays inside its
// buffers and every log line is whole. The double's state is reset for every input.
//
// Input: four parts split at the first three NUL bytes: the options (one a line, after a
// "--control ctl" of our own), the control file, the script file, and the block: its
// first byte 1 maps exactly the rest (else a 32 KiB view with the rest at its start), 2 the
// atom names nothing, 4 no mapping. The control file shows one more line each pass; a '\v' in
// it replaces the file by what follows; a few passes follow its last line. Paths: "ctl" the control
// file, "none" no file, any other the script.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "module_double.h"

namespace {

constexpr size_t BLOCK_VIEW = 0x8000;
constexpr uint64_t PASS_MICROS = 6000; // a control poll every pass or two
constexpr int MAX_PASSES = 64;

struct FuzzWorld {
    uint64_t clock;
    std::string control; // as the file is now
    std::string controlLeft;
    std::string script;
    const uint8_t* block;
    size_t blockSize;
    uint8_t blockFlags;
};

FuzzWorld world;

bool atomName(uint32_t atom, char* name, size_t capacity) {
    if (atom == 0) {
        return false;
    }
    std::snprintf(name, capacity, "FsasmLib:IPC:5C0:%X", atom);
    return true;
}

bool mapBlock(const char*, uint8_t** view, size_t* size, void** handle) {
    if (world.blockFlags & 4) {
        return false;
    }
    // Allocated at exactly the size given, so AddressSanitizer sees any step past it.
    size_t viewSize = (world.blockFlags & 1) ? world.blockSize : BLOCK_VIEW;
    size_t laid = world.blockSize < viewSize ? world.blockSize : viewSize;
    uint8_t* bytes = static_cast<uint8_t*>(std::calloc(viewSize ? viewSize : 1, 1));
    if (laid) {
        std::memcpy(bytes, world.block, laid);
    }
    *view = bytes;
    *size = viewSize;
    *handle = bytes;
    return true;
}

void unmapBlock(uint8_t*, void* handle) {
    std::free(handle);
}

uint64_t nowMicros() {
    return world.clock;
}

void sleepMs(uint32_t ms) {
    world.clock += static_cast<uint64_t>(ms) * 1000;
}

void writeLog(const char* text, size_t length) {
    if (length == 0 || text[length - 1] != '\n') {
        std::abort();
    }
}

bool readFile(const char* path, uint64_t offset, char* buffer, size_t capacity, size_t* got,
              uint64_t* fileSize) {
    if (std::strcmp(path, "none") == 0) {
        return false;
    }
    const std::string& file = std::strcmp(path, "ctl") == 0 ? world.control : world.script;
    *fileSize = file.size();
    *got = 0;
    if (offset < file.size()) {
        size_t left = file.size() - static_cast<size_t>(offset);
        *got = left < capacity ? left : capacity;
        std::memcpy(buffer, file.data() + offset, *got);
    }
    return true;
}

const ModulePlatform moduleFuzzPlatform = {
    .atomName = atomName,
    .mapBlock = mapBlock,
    .unmapBlock = unmapBlock,
    .nowMicros = nowMicros,
    .sleepMs = sleepMs,
    .writeLog = writeLog,
    .readFile = readFile,
};

// The control file gains its next line; at a '\v' it is replaced by what follows.
void growControl() {
    std::string& left = world.controlLeft;
    if (left.empty()) {
        return;
    }
    size_t end = left.find_first_of("\n\v");
    if (end != std::string::npos && left[end] == '\v') {
        world.control.clear();
        left.erase(0, end + 1);
        return;
    }
    size_t take = end == std::string::npos ? left.size() : end + 1;
    world.control.append(left, 0, take);
    left.erase(0, take);
}

// The next part of the input up to a NUL (or its end).
std::string part(const uint8_t** data, size_t* size) {
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(*data, 0, *size));
    size_t length = nul ? static_cast<size_t>(nul - *data) : *size;
    std::string text(reinterpret_cast<const char*>(*data), length);
    size_t used = nul ? length + 1 : length;
    *data += used;
    *size -= used;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string options = part(&data, &size);
    world = FuzzWorld();
    world.controlLeft = part(&data, &size);
    world.script = part(&data, &size);
    if (size > 0) {
        world.blockFlags = data[0];
        world.block = data + 1;
        world.blockSize = size - 1;
    }

    std::vector<std::string> words = {"module_double", "--control", "ctl"};
    for (size_t at = 0; at < options.size();) {
        size_t end = options.find('\n', at);
        end = end == std::string::npos ? options.size() : end;
        words.push_back(options.substr(at, end - at));
        at = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    moduleUsePlatform(&moduleFuzzPlatform);
    moduleReset();
    bool help = false;
    std::string error;
    if (!moduleParseOptions(static_cast<int>(argv.size()), argv.data(), &help, &error)) {
        return 0;
    }
    if (help) {
        volatile size_t length = std::strlen(moduleUsage());
        (void)length;
        return 0;
    }
    if (!moduleStart(&error)) {
        return 0;
    }
    moduleLogReady(0xC0DE, 0x5C0);
    const uint32_t atom = (world.blockFlags & 2) ? 0 : 0xC001;
    int quietPasses = 0;
    for (int pass = 0; pass < MAX_PASSES; ++pass) {
        growControl();
        world.clock += PASS_MICROS;
        moduleTick();
        if (moduleDouble.quit) {
            break;
        }
        if (!moduleHanging()) {
            moduleExchange(atom);
        }
        // A few passes once the control file is whole, for the flight and the lifetime.
        if (world.controlLeft.empty() && ++quietPasses > 3) {
            break;
        }
    }
    return 0;
}
