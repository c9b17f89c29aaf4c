// The software sprite layer: the picture rules of the gauge worked out exactly on an RGB
// surface in memory of any side (266 x 266 at 100 %). It is the reference the Direct3D 9 layer
// is compared against and it draws the frames of the render_frame tool.
//
// Choices left open by the rules: texture addressing clamps to the border texel (the Direct3D 9
// layer sets clamping too); a channel value v in [0, 1] is stored as floor(v x 255 + 0.5).
#pragma once

#include <cstdint>

#include "sprite_layer.h"

extern const SpriteLayerPlatform spriteLayerSoftwarePlatform;

// Both side x side x 3 bytes, red, green, blue, top row first.
const uint8_t* softwareBackBuffer();
const uint8_t* softwarePresentedFrame();
int32_t softwareSurfaceSide();
int softwarePresentCount();
