// The PNG files built into the program, embedded whole at build time from images/<dpi>/: a
// set of six for each of GAUGE_IMAGE_DPIS. A file missing at configure or build time stops the
// build.
#pragma once

#include <cstddef>
#include <iterator>

#include "gauge_scale.h"

// One set: face, needle, ring, lamp dot, glow and lamp halo, the order of GaugePngSet.
struct EmbeddedImageSet {
    const unsigned char* data[6];
    std::size_t size[6];
};

// Every set, in the order of GAUGE_IMAGE_DPIS.
extern const EmbeddedImageSet EMBEDDED_IMAGE_SETS[std::size(GAUGE_IMAGE_DPIS)];
