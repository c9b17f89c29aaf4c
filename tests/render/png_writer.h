// Test helper: PNG files of any colour type, depth and interlace, written to memory.
#pragma once

#include <cstdint>
#include <vector>

struct PngLayout {
    int width;
    int height;
    int colorType; // PNG_COLOR_TYPE_*
    int bitDepth;
    bool interlaced;
    std::vector<uint8_t> palette; // RGB triples, for palette images
    std::vector<uint8_t> trns;    // palette alphas, or the key colour's bytes as stored
    std::vector<uint8_t> rows;    // packed rows as libpng takes them, top row first
};

std::vector<uint8_t> writePng(const PngLayout& layout);

// An 8-bit RGBA file, not interlaced, from straight RGBA pixels.
std::vector<uint8_t> writeRgbaPng(int width, int height, const std::vector<uint8_t>& rgba);
