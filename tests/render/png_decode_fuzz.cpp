// libFuzzer: any bytes through the PNG decoder; AddressSanitizer reports overreads and leaks.
#include <cstddef>
#include <cstdint>

#include "png_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t width = 0, height = 0;
    uint8_t* pixels = nullptr;
    if (decodePngImage(data, size, &width, &height, &pixels)) {
        // Touch the corners so that a short buffer shows.
        volatile uint8_t sink = pixels[0];
        sink = pixels[static_cast<size_t>(width) * height * 4 - 1];
        (void)sink;
        freePngPixels(pixels);
    }
    return 0;
}
