/*
 * Reduces two RGB frames to worst-channel differences per pixel, then judges those totals against
 * limits that depend on how the frame was drawn.
 */
#include "frame_difference.h"

#include <algorithm>
#include <cstdlib>

FrameDifference compareFrames(const uint8_t* a, const uint8_t* b, int pixels) {
    FrameDifference d;
    d.pixels = pixels;
    for (int i = 0; i < pixels; ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            worst = std::max(worst, std::abs(a[i * 3 + c] - b[i * 3 + c]));
        }
        d.maxLevels = std::max(d.maxLevels, worst);
        if (worst > 1) {
            ++d.pixelsOver1;
        }
        // A pixel 9 levels off counts in both totals.
        if (worst > 8) {
            ++d.pixelsOver8;
        }
    }
    return d;
}

bool closeToSoftware(const FrameDifference& d, bool turned, bool glow) {
    if (!turned) {
        return d.maxLevels <= (glow ? 3 : 1);
    }
    // Integer division rounds the 1 % down: with under 100 pixels, none may exceed 1 level.
    return d.pixelsOver1 <= d.pixels / 100 && d.pixelsOver8 == 0;
}
