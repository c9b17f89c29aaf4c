// Whatever a client puts in its block, or whatever lands in the control file or a script, the
// double stays inside its buffers. The first byte picks what the rest is fed to.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "module_serve.h"
#include "module_text.h"

namespace {
ModuleSpace* space() {
    static std::unique_ptr<ModuleSpace> s(new ModuleSpace());
    return s.get();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 0) {
        // The view exactly as long as the input, so AddressSanitizer sees any step past it.
        uint8_t* view = static_cast<uint8_t*>(malloc(size ? size : 1));
        memcpy(view, data, size);
        ModuleServeReport report;
        moduleServeBlock(view, size, space(), &report);
        const ModuleCorruptField fields[] = {ModuleCorruptField::kind, ModuleCorruptField::size,
                                             ModuleCorruptField::destination};
        for (uint32_t record = 0; record < 4; ++record) {
            for (ModuleCorruptField field : fields) {
                ModuleCorruption c = {field, record, 0xFFFFFFFFu};
                moduleCorruptBlock(view, size, &report, &c);
            }
        }
        free(view);
    } else {
        std::string text(reinterpret_cast<const char*>(data), size);
        std::string error;
        if (mode == 1) {
            ModuleCommand command;
            moduleParseCommand(text, &command, &error);
        } else {
            std::vector<ModuleScriptLine> lines;
            double round;
            moduleParseScript(text, &lines, &round, &error);
        }
    }
    return 0;
}
