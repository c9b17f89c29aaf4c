#include "image_resample.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "png_image.h"

namespace {

// Source texel k covers [k * to, (k + 1) * to) and destination pixel i covers
// [i * from, (i + 1) * from) on one axis, in units of 1 / (from x to) of a source texel: every
// weight is a whole number and every sum below is exact in a double, so both compilers and
// both layers get the same bytes.
struct AxisTap {
    int32_t texel;
    double weight;
};

std::vector<std::vector<AxisTap>> axisTaps(int32_t from, int32_t to) {
    std::vector<std::vector<AxisTap>> taps(static_cast<size_t>(to));
    for (int32_t i = 0; i < to; ++i) {
        const int64_t begin = static_cast<int64_t>(i) * from;
        const int64_t end = begin + from;
        for (int32_t k = static_cast<int32_t>(begin / to); k < from; ++k) {
            const int64_t texelBegin = static_cast<int64_t>(k) * to;
            if (texelBegin >= end) {
                break;
            }
            const int64_t overlap = (end < texelBegin + to ? end : texelBegin + to) -
                                    (begin > texelBegin ? begin : texelBegin);
            if (overlap > 0) {
                taps[i].push_back({k, static_cast<double>(overlap)});
            }
        }
    }
    return taps;
}

// Per pixel: alpha, the three colours times alpha, and the three plain colours (which only
// a wholly transparent result takes, so it keeps the colour its texels had).
constexpr int SUMS = 7;

uint8_t rounded(double v) {
    if (v <= 0.0) {
        return 0;
    }
    if (v >= 255.0) {
        return 255;
    }
    return static_cast<uint8_t>(std::floor(v + 0.5));
}

} // namespace

void resampleRgbaArea(const uint8_t* from, int32_t fromWidth, int32_t fromHeight, uint8_t* to,
                      int32_t toWidth, int32_t toHeight) {
    const std::vector<std::vector<AxisTap>> across = axisTaps(fromWidth, toWidth);
    const std::vector<std::vector<AxisTap>> down = axisTaps(fromHeight, toHeight);

    // Rows first: toWidth sums for every source row.
    std::vector<double> rows(static_cast<size_t>(toWidth) * fromHeight * SUMS, 0.0);
    for (int32_t y = 0; y < fromHeight; ++y) {
        const uint8_t* row = from + static_cast<size_t>(y) * fromWidth * 4;
        for (int32_t i = 0; i < toWidth; ++i) {
            double* sum = &rows[(static_cast<size_t>(y) * toWidth + i) * SUMS];
            for (const AxisTap& tap : across[i]) {
                const uint8_t* p = row + static_cast<size_t>(tap.texel) * 4;
                const double a = p[3];
                sum[0] += tap.weight * a;
                for (int c = 0; c < 3; ++c) {
                    sum[1 + c] += tap.weight * a * p[c];
                    sum[4 + c] += tap.weight * p[c];
                }
            }
        }
    }

    const double area = static_cast<double>(fromWidth) * fromHeight;
    for (int32_t j = 0; j < toHeight; ++j) {
        for (int32_t i = 0; i < toWidth; ++i) {
            double sum[SUMS] = {};
            for (const AxisTap& tap : down[j]) {
                const double* r = &rows[(static_cast<size_t>(tap.texel) * toWidth + i) * SUMS];
                for (int s = 0; s < SUMS; ++s) {
                    sum[s] += tap.weight * r[s];
                }
            }
            uint8_t* p = to + (static_cast<size_t>(j) * toWidth + i) * 4;
            for (int c = 0; c < 3; ++c) {
                p[c] = sum[0] > 0.0 ? rounded(sum[1 + c] / sum[0]) : rounded(sum[4 + c] / area);
            }
            p[3] = rounded(sum[0] / area);
        }
    }
}

bool decodePngImageAt(const uint8_t* data, size_t size, int32_t width, int32_t height,
                      int32_t* outWidth, int32_t* outHeight, uint8_t** pixels) {
    int32_t w = 0, h = 0;
    uint8_t* decoded = nullptr;
    if (!decodePngImage(data, size, &w, &h, &decoded)) {
        return false;
    }
    if (width <= 0 || height <= 0 || (w == width && h == height)) {
        *outWidth = w;
        *outHeight = h;
        *pixels = decoded;
        return true;
    }
    // The same allocator as the decoder's, so freePngPixels frees either.
    uint8_t* scaled = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * height * 4));
    if (!scaled) {
        freePngPixels(decoded);
        return false;
    }
    resampleRgbaArea(decoded, w, h, scaled, width, height);
    freePngPixels(decoded);
    *outWidth = width;
    *outHeight = height;
    *pixels = scaled;
    return true;
}
