// The gauge's geometry at display scales other than 100 %.
#pragma once

#include <cstdint>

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
// The DPIs the images are drawn for, in rising order: the build's one list
// (src/render/CMakeLists.txt), which embeds a set of images for each.
constexpr int GAUGE_IMAGE_DPIS[] = {QUILL_GAUGE_IMAGE_DPIS};

// The picture's scale as a fraction, for the same rule: lengths times num / den, a half rounded
// up. A display scale is dpi / 96; a side chosen in the settings is that side / 266, so the
// surface comes out exactly that side.
struct GaugeScale {
    int32_t num;
    int32_t den;
};
constexpr bool operator==(GaugeScale a, GaugeScale b) {
    return a.num == b.num && a.den == b.den;
}
constexpr GaugeScale dpiScale(int dpi) {
    return {dpi, GAUGE_BASE_DPI};
}
constexpr int scaledLength(int length, GaugeScale scale) {
    return (length * scale.num + scale.den / 2) / scale.den;
} // length >= 0
static_assert(scaledLength(246, dpiScale(120)) == scaledLength(246, 120));
