// The product's sprite layer on Direct3D 9, loaded by name.
#pragma once

#include <cstdint>

#include "sprite_layer.h"

extern const SpriteLayer d3d9SpriteLayer;

// Copies the back buffer (which, with the copy swap effect, holds the last frame after a
// present) as 266 x 266 x 3 bytes, red, green, blue, top row first. For tests.
bool readD3d9BackBuffer(uint8_t* rgb);
