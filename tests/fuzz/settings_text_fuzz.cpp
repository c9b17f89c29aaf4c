// Any bytes as a settings file, up to the longest the program reads: the reader must neither
// crash nor read past the text, and a save of what it read must read back to the same fields
// (the offset keeps its low 16 bits).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "settings_file.h"
#include "settings_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > SETTINGS_FILE_MAX) {
        return 0; // the file layer refuses it before the text is read
    }
    // An exact-size copy, so AddressSanitizer catches a read one byte past the end.
    char* bytes = static_cast<char*>(std::malloc(size ? size : 1));
    if (size) {
        std::memcpy(bytes, data, size);
    }

    Settings first{};
    readSettingsText(bytes, size, &first);
    std::free(bytes);

    char text[SETTINGS_TEXT_MAX];
    size_t length = buildSettingsText(first, text);
    if (length == 0 || length > SETTINGS_TEXT_MAX) {
        std::abort();
    }

    Settings second{};
    readSettingsText(text, length, &second);
    if (second.light != first.light || second.windowX != first.windowX ||
        second.windowY != first.windowY || second.ringOffset != (first.ringOffset & 0xFFFF)) {
        std::abort();
    }
    return 0;
}
