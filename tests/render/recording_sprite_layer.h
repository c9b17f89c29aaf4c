// Test double of the sprite layer: records every call as a line of text. Images are made from
// a tag instead of PNG bytes: the data "FACE" makes an image named FACE of the size asked for;
// a built-in image is named by its place in the set (FACE, ..., LAMP_HALO), and not decoded.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sprite_layer.h"

extern const SpriteLayerPlatform spriteLayerRecordingPlatform;

// Calls recorded since the last reset; draws also show the view's angle and the blend factors
// in force.
std::vector<std::string>& recordedCalls();
void resetRecording();

// For the tests above the composition: a surface that cannot be opened, and a hook that runs as
// each frame is presented, after it is recorded. All off until set.
struct RecordingKnobs {
    bool openFails;
    std::function<void()> onPresent;
    void* openedWindow; // what the last open was handed
};
extern RecordingKnobs recordingKnobs;
