// PNG decoding from memory to 8-bit RGBA with straight alpha, for the sprite layers.
#pragma once

#include <cstddef>
#include <cstdint>

// Larger images are refused before any allocation (at most 4 MiB of pixels): the gauge's
// images are 246 and 30 pixels across at 100 %, 738 and 90 in the largest set (300 %).
constexpr uint32_t PNG_MAX_SIDE = 1024;

// Palette and grey become RGB, a transparency chunk becomes alpha, 16-bit channels are cut to
// 8, interlaced files are read whole. An image without alpha comes out opaque except its
// exactly black pixels, which become transparent. Ancillary chunks are skipped. False on anything
// corrupt or truncated; on true *pixels (width x height x 4, top row first) is the caller's, for
// freePngPixels.
bool decodePngImage(const uint8_t* data, size_t size, int32_t* width, int32_t* height,
                    uint8_t** pixels);
void freePngPixels(uint8_t* pixels);
