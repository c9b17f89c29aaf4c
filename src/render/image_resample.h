// Bringing a decoded image to the size it has at the display's scale, the same way for every
// sprite layer, so the software reference and the device start from the same texels.
#pragma once

#include <cstddef>
#include <cstdint>

// Area filter on straight-alpha RGBA (top row first): each destination pixel is the mean of the
// source area it covers, colours weighted by their alpha so that transparent texels lend no
// colour to an edge. Reducing averages; enlarging (only above the largest drawn set) spreads
// each texel over the pixels it covers, mixing only where a pixel straddles two texels.
// `to` holds toWidth x toHeight x 4 bytes. Sizes must be positive.
void resampleRgbaArea(const uint8_t* from, int32_t fromWidth, int32_t fromHeight, uint8_t* to,
                      int32_t toWidth, int32_t toHeight);

// decodePngImage, then the area filter when the PNG's size is not width x height; width or
// height 0 keeps the PNG's own size. On true *pixels is the caller's, for freePngPixels.
bool decodePngImageAt(const uint8_t* data, size_t size, int32_t width, int32_t height,
                      int32_t* outWidth, int32_t* outHeight, uint8_t** pixels);
