// libFuzzer: image bytes the way the sprite layers take them, decoded and brought to the side
// the gauge asks for at some display scale; AddressSanitizer reports overreads and leaks.
//
// Input: byte 0 picks the side (bit 0: the lamp's or the dial's; the rest a DPI from 72 to
// 326, so reduced, kept and enlarged images all occur); the rest is the PNG file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gauge_scale.h"
#include "image_resample.h"
#include "png_image.h"

namespace {
constexpr int DIAL_SIDE = 246;
constexpr int LAMP_SIDE = 30;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const int dpi = 72 + (data[0] >> 1) * 2;
    const int32_t side = scaledLength((data[0] & 1) ? LAMP_SIDE : DIAL_SIDE, dpi);
    int32_t width = 0, height = 0;
    uint8_t* pixels = nullptr;
    if (decodePngImageAt(data + 1, size - 1, side, side, &width, &height, &pixels)) {
        if (width != side || height != side) {
            std::abort();
        }
        // Touch the corners so that a short buffer shows.
        volatile uint8_t sink = pixels[0];
        sink = pixels[static_cast<size_t>(width) * height * 4 - 1];
        (void)sink;
        freePngPixels(pixels);
    }
    return 0;
}
