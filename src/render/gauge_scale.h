// The gauge's geometry at display scales other than 100 %.
#pragma once

// Lengths of the 100 % gauge at another display scale: times dpi / 96, a half rounded up.
// Every size and position of the picture goes through this one rule.
constexpr int GAUGE_BASE_DPI = 96;
constexpr int scaledLength(int length, int dpi) {
    return (length * dpi + GAUGE_BASE_DPI / 2) / GAUGE_BASE_DPI;
} // length >= 0
// Windows' standard scales (100, 125, 150, 175, 200, 225, 250, 300 %), as DPI, for which the images
// are drawn.
constexpr int GAUGE_IMAGE_DPIS[] = {96, 120, 144, 168, 192, 216, 240, 288};
