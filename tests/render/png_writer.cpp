/*
 * Builds a whole PNG file in memory with libpng, as input for tests. writePng sets the header,
 * then the optional palette and transparency, and then writes the rows; that order matters,
 * because png_write_info puts out what has been set before it. Output reaches the returned vector
 * through a write callback, and writeRgbaPng only fills in a layout for the plain 8-bit case.
 */
#include "png_writer.h"

#include <png.h>

#include <cstdlib>

namespace {

// libpng hands over its output in pieces; the io pointer is the vector given to png_set_write_fn.
void appendBytes(png_structp png, png_bytep data, size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void flushNothing(png_structp) {}

int channels(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

} // namespace

std::vector<uint8_t> writePng(const PngLayout& layout) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on an error, because no error handler was given when the write struct
    // was made.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::abort(); // a broken test fixture, not a finding
    }
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    png_set_IHDR(png, info, layout.width, layout.height, layout.bitDepth, layout.colorType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty()) {
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(layout.palette.data()),
                     static_cast<int>(layout.palette.size() / 3));
    }
    if (!layout.trns.empty()) {
        if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, layout.trns.data(), static_cast<int>(layout.trns.size()),
                         nullptr);
        } else {
            // Key colour given as 16-bit big-endian samples: grey, or red, green, blue.
            png_color_16 key = {};
            auto sample = [&](int i) {
                return static_cast<png_uint_16>(layout.trns[i * 2] << 8 | layout.trns[i * 2 + 1]);
            };
            if (layout.colorType == PNG_COLOR_TYPE_GRAY) {
                key.gray = sample(0);
            } else {
                key.red = sample(0);
                key.green = sample(1);
                key.blue = sample(2);
            }
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    png_write_info(png, info);
    // Adding 7 rounds up to whole bytes: five 4-bit pixels are 20 bits, and 27 / 8 gives 3 bytes.
    const size_t rowBytes =
        (static_cast<size_t>(layout.width) * channels(layout.colorType) * layout.bitDepth + 7) / 8;
    std::vector<png_bytep> rows(layout.height);
    for (int y = 0; y < layout.height; ++y) {
        // layout.rows must hold height x rowBytes bytes. Interlaced files take the same full rows,
        // since png_write_image makes the passes itself.
        rows[y] = const_cast<png_bytep>(layout.rows.data() + y * rowBytes);
    }
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> writeRgbaPng(int width, int height, const std::vector<uint8_t>& rgba) {
    PngLayout layout{width, height, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {}, {}, rgba};
    return writePng(layout);
}
