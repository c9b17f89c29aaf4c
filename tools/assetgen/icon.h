// The program icon: a miniature of the dial with its needle, drawn for each size rather than
// shrunk (text and fine marks only blur at 16 pixels). Every size Windows asks for up to 300 %
// display scale has a 32-bit entry with alpha; 16, 32 and 48 also have 256-colour entries
// for displays and tools that take no alpha.
#pragma once

#include "canvas.h"

#include <string>
#include <vector>

// The miniature at size x size pixels, needle at `knots`.
Image8 drawIconMiniature(int size, double knots);

struct IconEntry {
    Image8 image;
    int bitsPerPixel; // 8: palettised; 32: straight alpha
};

// The icon's entries, largest first, 32-bit before 256-colour; the needle at 100 kt.
std::vector<IconEntry> drawIconEntries();

// An .ico of the entries: a 256-pixel entry is stored as PNG, the others as bitmaps whose
// transparency mask leaves out the pixels of alpha below one half.
bool writeIco(const std::string& path, const std::vector<IconEntry>& entries);
