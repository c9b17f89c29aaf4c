// Test double of the sprite layer: records every call as a line of text. Images are made from
// a tag instead of PNG bytes: the data "FACE" makes an image named FACE of the size asked for.
#pragma once

#include <string>
#include <vector>

#include "sprite_layer.h"

extern const SpriteLayerPlatform spriteLayerRecordingPlatform;

// Calls recorded since the last reset; draws also show the view's angle and the blend factors
// in force.
std::vector<std::string>& recordedCalls();
void resetRecording();
