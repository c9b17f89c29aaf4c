/*
 * Rasterises vector shapes into coverage masks with cairo, composites colours through those masks
 * onto a float canvas, and converts the result to bytes and PNG data. Painting and cutting both
 * start from a mask of the canvas's size; painting blends colour and alpha, while cutting lowers
 * alpha alone. Blending stays in floats until the conversion to bytes, so several layers add no
 * rounding between them. Colour bleeding works on the byte image, after alpha has been rounded. An
 * empty byte vector stands for a failed encoding, and the file writer turns it into false.
 */
#include "canvas.h"

#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <deque>

Rgb hexColour(uint32_t rgb) {
    return {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f};
}

// The scale stays at 1.0, so a caller that draws in other units sets it before painting. With zero
// alpha the fill still matters: pixels that no shape touches keep its colour behind their
// transparency.
Canvas makeCanvas(int width, int height, Rgb fill, float alpha) {
    Canvas canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < canvas.rgba.size(); i += 4) {
        canvas.rgba[i] = fill.r;
        canvas.rgba[i + 1] = fill.g;
        canvas.rgba[i + 2] = fill.b;
        canvas.rgba[i + 3] = alpha;
    }
    return canvas;
}

std::vector<float> shapeCoverage(int width, int height, double scale, const ShapeFn& shape) {
    // An A8 surface stores alpha alone, so the mask records how much of each pixel is covered and
    // the source's colour is lost.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    shape(cr);
    cairo_destroy(cr);
    // Cairo may hold back drawing, so the surface is flushed before its memory is read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Cairo can pad rows for alignment, so y is multiplied by the stride in the source and by the
    // plain width in the packed result.
    int stride = cairo_image_surface_get_stride(surface);
    std::vector<float> coverage(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            coverage[static_cast<size_t>(y) * width + x] = data[y * stride + x] / 255.0f;
        }
    }
    cairo_surface_destroy(surface);
    return coverage;
}

namespace {

// Straight-alpha "over" of `colour` through `coverage`.
void paintCoverage(Canvas& canvas, Rgb colour, const std::vector<float>& coverage) {
    for (size_t i = 0; i < coverage.size(); ++i) {
        float a = coverage[i];
        // Besides saving work, this keeps the division below from being 0/0 where the canvas is
        // transparent too.
        if (a <= 0.0f) {
            continue;
        }
        float* p = &canvas.rgba[i * 4];
        // The old alpha still showing through weighs the old colour. Half coverage over a
        // transparent pixel gives da = 0 and outA = 0.5, so the colour comes out as colour * 0.5 /
        // 0.5, exact and not darkened by the fill. Over an opaque pixel outA is 1 and the two
        // colours mix half and half.
        float da = p[3] * (1.0f - a);
        float outA = a + da;
        p[0] = (colour.r * a + p[0] * da) / outA;
        p[1] = (colour.g * a + p[1] * da) / outA;
        p[2] = (colour.b * a + p[2] * da) / outA;
        p[3] = outA;
    }
}

} // namespace

void paintShape(Canvas& canvas, Rgb colour, const ShapeFn& shape) {
    paintCoverage(canvas, colour, shapeCoverage(canvas.width, canvas.height, canvas.scale, shape));
}

void paintCrispShape(Canvas& canvas, Rgb colour, const ShapeFn& shape) {
    std::vector<float> coverage = shapeCoverage(canvas.width, canvas.height, canvas.scale, shape);
    for (float& c : coverage) {
        // Maps coverage 0.08 to 0 and 0.75 to 1 in a straight line, then clamps. A half-covered
        // pixel rises to about 0.63.
        float a = (c - 0.08f) / 0.67f;
        c = a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
    }
    paintCoverage(canvas, colour, coverage);
}

void cutShape(Canvas& canvas, const ShapeFn& shape) {
    std::vector<float> coverage = shapeCoverage(canvas.width, canvas.height, canvas.scale, shape);
    for (size_t i = 0; i < coverage.size(); ++i) {
        // Alpha is multiplied, not replaced, so overlapping cuts compound: two half-covered cuts
        // leave a quarter of it.
        canvas.rgba[i * 4 + 3] *= 1.0f - coverage[i];
    }
}

namespace {

// Clamping comes first because a value outside 0..1 would wrap when narrowed to a byte. Inside the
// range it rounds to nearest, so 0.5 becomes 128.
uint8_t toByte(float v) {
    if (v <= 0.0f) {
        return 0;
    }
    if (v >= 1.0f) {
        return 255;
    }
    return static_cast<uint8_t>(std::lround(v * 255.0f));
}

} // namespace

Image8 toImage8(const Canvas& canvas) {
    Image8 image;
    image.width = canvas.width;
    image.height = canvas.height;
    image.rgba.resize(canvas.rgba.size());
    for (size_t i = 0; i < canvas.rgba.size(); ++i) {
        image.rgba[i] = toByte(canvas.rgba[i]);
    }
    return image;
}

void bleedTransparentColour(Image8& image) {
    const int w = image.width;
    const int h = image.height;
    // Holds, for each pixel, the index of the visible pixel whose colour it takes; -1 means not
    // reached yet.
    std::vector<int> source(static_cast<size_t>(w) * h, -1);
    std::deque<int> queue;
    for (int i = 0; i < w * h; ++i) {
        if (image.rgba[static_cast<size_t>(i) * 4 + 3] != 0) {
            source[i] = i;
            queue.push_back(i);
        }
    }
    // Breadth-first from every visible pixel: each transparent pixel takes its nearest one.
    while (!queue.empty()) {
        int i = queue.front();
        queue.pop_front();
        int x = i % w;
        int y = i / w;
        const int dx[4] = {-1, 1, 0, 0};
        const int dy[4] = {0, 0, -1, 1};
        for (int k = 0; k < 4; ++k) {
            int nx = x + dx[k];
            int ny = y + dy[k];
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) {
                continue;
            }
            int n = ny * w + nx;
            // The first arrival wins. Distance counts steps to the four direct neighbours, and
            // equal distances go by queue order.
            if (source[n] >= 0) {
                continue;
            }
            source[n] = source[i];
            queue.push_back(n);
        }
    }
    // Only colour is copied, so these pixels stay fully transparent. Sources are visible pixels,
    // which keep themselves as source and are not overwritten, so the order of copying is free. An
    // image with no visible pixel is left as it was.
    for (int i = 0; i < w * h; ++i) {
        if (source[i] >= 0 && source[i] != i) {
            for (int c = 0; c < 3; ++c) {
                image.rgba[static_cast<size_t>(i) * 4 + c] =
                    image.rgba[static_cast<size_t>(source[i]) * 4 + c];
            }
        }
    }
}

namespace {

void appendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Given a null flush function, libpng would install its stdio one, which takes the I/O pointer for
// a FILE rather than this vector.
void flushNothing(png_structp) {}

} // namespace

std::vector<uint8_t> encodePng(const Image8& image, const PngPacking& packing) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A libpng error in any later call jumps back to this setjmp, which then returns nonzero. That
    // one branch therefore frees the structs and reports failure for the whole function.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendToVector, flushNothing);
    png_set_compression_level(png, 9);
    // A negative packing value leaves libpng's own choice in place.
    if (packing.filters >= 0) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, packing.filters);
    }
    if (packing.strategy >= 0) {
        png_set_compression_strategy(png, packing.strategy);
    }
    if (packing.memLevel >= 0) {
        png_set_compression_mem_level(png, packing.memLevel);
    }
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, &image.rgba[static_cast<size_t>(y) * image.width * 4]);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> encodeSmallestPng(const Image8& image) {
    // Flat art packs best unfiltered, gradients with one filter for every row; libpng's per-row
    // choice is seldom the best for either.
    std::vector<uint8_t> best = encodePng(image);
    for (int filters : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                        PNG_FILTER_PAETH, PNG_ALL_FILTERS}) {
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED}) {
            std::vector<uint8_t> bytes = encodePng(image, {filters, strategy, 9});
            // A failed encoding is empty and would otherwise win as the smallest. On a tie the
            // earlier packing is kept.
            if (!bytes.empty() && bytes.size() < best.size()) {
                best = std::move(bytes);
            }
        }
    }
    return best;
}

bool writePng(const std::string& path, const Image8& image) {
    return writePngBytes(path, encodePng(image));
}

bool writePngBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Checked before opening, because "wb" would already have truncated an existing file.
    if (bytes.empty()) {
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The close comes first in the expression so that it happens even after a short write. It can
    // also fail by itself, when buffered bytes don't reach the disk.
    return std::fclose(file) == 0 && ok;
}

bool readPng(const std::string& path, Image8& image) {
    png_image decoded{};
    decoded.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&decoded, path.c_str())) {
        return false;
    }
    // Asks libpng to convert whatever the file holds to 8-bit RGBA. It must precede
    // PNG_IMAGE_SIZE, which works out the buffer from this format.
    decoded.format = PNG_FORMAT_RGBA;
    image.width = static_cast<int>(decoded.width);
    image.height = static_cast<int>(decoded.height);
    image.rgba.assign(PNG_IMAGE_SIZE(decoded), 0);
    // A row stride of 0 means tightly packed rows, top first. If this step fails, the image
    // already has its new size but no dependable pixels.
    if (!png_image_finish_read(&decoded, nullptr, image.rgba.data(), 0, nullptr)) {
        png_image_free(&decoded);
        return false;
    }
    return true;
}
