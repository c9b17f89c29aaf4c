// The program icon: a miniature of the dial with its needle, drawn for each size rather than
// shrunk (text and fine marks only blur at 16 pixels), stored as 256-colour entries.
#pragma once

#include "canvas.h"

#include <string>
#include <vector>

// The miniature at size x size pixels, needle at `knots`.
Image8 drawIconMiniature(int size, double knots);

// An .ico with one 8-bit palettised entry per image (each at most 255 wide); pixels of alpha
// below one half are left to the transparency mask.
bool writeIco(const std::string& path, const std::vector<Image8>& entries);
