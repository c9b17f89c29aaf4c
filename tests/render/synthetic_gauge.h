// Test helper: six small stand-ins for the gauge's images with the properties the composition
// relies on (sizes, an opaque #141414 face with two windows, a needle pointing up, a ring with
// marks, a red lamp and halo, a glow disc), encoded as 8-bit RGBA PNG files.
#pragma once

#include <cstdint>
#include <vector>

#include "gauge_frame.h"

struct SyntheticGauge {
    std::vector<uint8_t> face, needle, ring, lampDot, glow, lampHalo;
};

const SyntheticGauge& syntheticGauge();
GaugePngSet syntheticGaugePngs();
// A fully transparent PNG of the given size.
const std::vector<uint8_t>& transparentPng(int size);
