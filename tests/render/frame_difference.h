// Test helper: how far a frame on the device (or on the screen) lies from the software layer's,
// and whether that is within what the two may differ by.
#pragma once

#include <cstddef>
#include <cstdint>

struct FrameDifference {
    int maxLevels = 0;   // the largest difference of one channel, in levels of 255
    int pixelsOver1 = 0; // pixels with a channel more than 1 level off
    int pixelsOver8 = 0;
    int pixels = 0;
};

// Two frames of `pixels` RGB pixels each.
FrameDifference compareFrames(const uint8_t* a, const uint8_t* b, int pixels);

// Axis-aligned draws land on texel centres, so only the rounding of each blend may differ: 1
// level; the glow squares the destination, which about doubles an earlier 1-level difference on
// bright anti-aliased edges (2 x 0.7 x 1 level, plus its own rounding): 3 levels. Turned images
// go through the device's own bilinear unit, whose weights have fewer bits than the reference's
// exact ones: along sharp edges up to 1 % of the pixels may differ by more than 1 level, none
// by more than 8. Measured under Wine with the built-in images at 100 %: at most 4 levels, on
// at most about 170 pixels (0.2 %).
bool closeToSoftware(const FrameDifference& d, bool turned, bool glow);
