// The PNG files built into the program, embedded whole at build time from images/<dpi>/: a
// set of six for each of GAUGE_IMAGE_DPIS. A file missing at configure or build time stops the
// build.
#pragma once

#include <cstddef>
#include <iterator>

#include "gauge_scale.h"

// The 96 dpi set.
extern const unsigned char FACE_PNG[];
extern const std::size_t FACE_PNG_SIZE;
extern const unsigned char NEEDLE_PNG[];
extern const std::size_t NEEDLE_PNG_SIZE;
extern const unsigned char RING_PNG[];
extern const std::size_t RING_PNG_SIZE;
extern const unsigned char LAMP_DOT_PNG[];
extern const std::size_t LAMP_DOT_PNG_SIZE;
extern const unsigned char GLOW_PNG[];
extern const std::size_t GLOW_PNG_SIZE;
extern const unsigned char LAMP_HALO_PNG[];
extern const std::size_t LAMP_HALO_PNG_SIZE;

// One set: face, needle, ring, lamp dot, glow and lamp halo, the order of GaugePngSet.
struct EmbeddedImageSet {
    const unsigned char* data[6];
    std::size_t size[6];
};

// Every set, in the order of GAUGE_IMAGE_DPIS.
extern const EmbeddedImageSet EMBEDDED_IMAGE_SETS[std::size(GAUGE_IMAGE_DPIS)];
