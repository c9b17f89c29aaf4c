// The gauge's geometry at display scales other than 100 %.
#pragma once

// Lengths of the 100 % gauge at another display scale: times dpi / 96, a half rounded up.
// Every size and position of the picture goes through this one rule.
constexpr int GAUGE_BASE_DPI = 96;
constexpr int scaledLength(int length, int dpi) {
    return (length * dpi + GAUGE_BASE_DPI / 2) / GAUGE_BASE_DPI;
} // length >= 0
// Beyond 1000 % the gauge stays at its size there.
constexpr int GAUGE_MAX_DPI = 960;
// A DPI as the system reported it, made one the gauge draws at: none (0 or less) is 96, and
// anything above GAUGE_MAX_DPI is cut to it.
constexpr int usableDpi(int reported) {
    if (reported <= 0) {
        return GAUGE_BASE_DPI;
    }
    return reported > GAUGE_MAX_DPI ? GAUGE_MAX_DPI : reported;
}
// Windows' standard scales (100, 125, 150, 175, 200, 225, 250, 300 %), as DPI, for which the images
// are drawn.
constexpr int GAUGE_IMAGE_DPIS[] = {96, 120, 144, 168, 192, 216, 240, 288};
