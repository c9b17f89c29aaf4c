#include "png_image.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace {

struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void readFromMemory(png_structp png, png_bytep out, size_t count) {
    PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->size - source->position) {
        png_error(png, "truncated");
    }
    std::memcpy(out, source->data + source->position, count);
    source->position += count;
}

// Silent: a bad image only leaves its sprite out.
void failDecode(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void ignoreWarning(png_structp, png_const_charp) {}

struct DecodeResult {
    png_uint_32 width;
    png_uint_32 height;
    bool hasAlpha;
    uint8_t* pixels;
    png_bytep* rows;
};

// Everything that may longjmp stays in here; what must survive it lives in *result, which is
// memory outside this frame.
bool readPng(png_structp png, png_infop info, DecodeResult* result) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }

    png_set_user_limits(png, PNG_MAX_SIDE, PNG_MAX_SIDE);
    // Ancillary chunks carry nothing the gauge uses: skip them all unread (tRNS is still
    // handled). libpng would otherwise buffer a text chunk whole at the length it claims, and
    // only warns when that is absurd.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    int bitDepth = 0;
    int colorType = 0;
    png_get_IHDR(png, info, &result->width, &result->height, &bitDepth, &colorType, nullptr,
                 nullptr, nullptr);

    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    result->hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || hasTrns;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (hasTrns) {
        png_set_tRNS_to_alpha(png);
    }
    if (bitDepth == 16) {
        png_set_strip_16(png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    if (!result->hasAlpha) {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const size_t rowBytes = static_cast<size_t>(result->width) * 4;
    if (png_get_rowbytes(png, info) != rowBytes) {
        png_error(png, "unexpected layout");
    }
    result->pixels = static_cast<uint8_t*>(std::malloc(rowBytes * result->height));
    result->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * result->height));
    if (!result->pixels || !result->rows) {
        png_error(png, "out of memory");
    }
    for (png_uint_32 y = 0; y < result->height; ++y) {
        result->rows[y] = result->pixels + y * rowBytes;
    }
    png_read_image(png, result->rows);
    // Reading to the end makes a file cut after its image data count as broken too.
    png_read_end(png, nullptr);
    return true;
}

} // namespace

bool decodePngImage(const uint8_t* data, size_t size, int32_t* width, int32_t* height,
                    uint8_t** pixels) {
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        return false;
    }
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failDecode, ignoreWarning);
    if (!png) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    PngSource source = {data, size, 0};
    png_set_read_fn(png, &source, readFromMemory);

    DecodeResult result = {};
    const bool ok = readPng(png, info, &result);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(result.rows);
    if (!ok) {
        std::free(result.pixels);
        return false;
    }
    if (!result.hasAlpha) {
        const size_t count = static_cast<size_t>(result.width) * result.height;
        for (size_t i = 0; i < count; ++i) {
            uint8_t* p = result.pixels + i * 4;
            if (p[0] == 0 && p[1] == 0 && p[2] == 0) {
                p[3] = 0;
            }
        }
    }
    *width = static_cast<int32_t>(result.width);
    *height = static_cast<int32_t>(result.height);
    *pixels = result.pixels;
    return true;
}

void freePngPixels(uint8_t* pixels) {
    std::free(pixels);
}
