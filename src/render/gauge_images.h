// The six PNG files built into the program, embedded whole at build time from images/. A file
// missing at build time gives an empty array, which the decoder refuses like any bad image.
#pragma once

#include <cstddef>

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
