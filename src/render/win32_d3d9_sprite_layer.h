// The product's sprite layer on Direct3D 9, loaded by name.
#pragma once

#include <cstdint>

#include "sprite_layer.h"

extern const SpriteLayerPlatform spriteLayerD3d9Platform;

// The open surface's IDirect3DDevice9 (null without one). For tests.
void* d3d9Device();
// The side of the open surface's back buffer (0 without a device). For tests.
int32_t d3d9SurfaceSide();
// Copies the back buffer (which, with the copy swap effect, holds the last frame after a
// present) as side x side x 3 bytes, red, green, blue, top row first. For tests.
bool readD3d9BackBuffer(uint8_t* rgb);
