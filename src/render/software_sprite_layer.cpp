/*
 * Draws sprites on the CPU into a square RGB back buffer and copies the finished frame to a second
 * buffer that readers see. All functions share one state record, so there is one surface at a
 * time. Calls must run in order: initialise, open, then for each frame clear, begin a batch, draw
 * views, end and present; a call made too early fails or does nothing. Each draw maps surface
 * pixels back into the view, samples the image there and blends with the factors then set. Images
 * arrive through the PNG decoder, already resampled to the wanted size.
 */
#include "software_sprite_layer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "image_resample.h"
#include "png_image.h"

namespace {

struct SoftwareLayerState {
    bool initialised;
    bool open;
    bool inBatch;
    // The choice may change at any moment; beginSprites copies it to bilinearInForce, so one batch
    // keeps one filter throughout.
    bool bilinearChosen;
    bool bilinearInForce;
    int sourceBlend;
    int destinationBlend;
    int presentCount;
    int32_t side;
    // side x side x 3 each; made when the surface opens or takes a new side, never per frame.
    std::vector<uint8_t> back;
    std::vector<uint8_t> presented;
};

// Static storage starts zeroed, so both initialised and open are false until the functions below
// set them.
SoftwareLayerState layer;

void initLayer() {
    layer.initialised = true;
    layer.sourceBlend = SPRITE_BLEND_SRCALPHA;
    layer.destinationBlend = SPRITE_BLEND_INVSRCALPHA;
}

// Both buffers get the same byte count, which the copy in presentFrame relies on: side 266 gives
// 266 x 266 x 3 = 212268 bytes. The contents become black, and pointers obtained earlier from the
// buffer accessors may dangle.
void makeSurface(int32_t side) {
    const size_t bytes = static_cast<size_t>(side) * side * 3;
    layer.side = side;
    layer.back.assign(bytes, 0);
    layer.presented.assign(bytes, 0);
}

bool openSurface(void*, int32_t side) {
    if (!layer.initialised || side <= 0) {
        return false;
    }
    layer.open = true;
    makeSurface(side);
    layer.presentCount = 0;
    return true;
}

// Ends a running batch, so drawing needs a new beginSprites; the present count carries on, unlike
// after openSurface.
bool resizeSurface(int32_t side) {
    if (!layer.open || side <= 0) {
        return false;
    }
    layer.inBatch = false;
    makeSurface(side);
    return true;
}

// The buffers and side stay as they were, so the last frame can still be read; the layer also
// stays initialised and can be opened again.
void closeSurface() {
    layer.open = false;
    layer.inBatch = false;
}

// `rgb` is 0xRRGGBB: 0x102030 stores 16, 32, 48. No batch is needed.
void clearSurface(uint32_t rgb) {
    if (!layer.open) {
        return;
    }
    const uint8_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    const size_t pixels = static_cast<size_t>(layer.side) * layer.side;
    for (size_t i = 0; i < pixels; ++i) {
        layer.back[i * 3] = r;
        layer.back[i * 3 + 1] = g;
        layer.back[i * 3 + 2] = b;
    }
}

void beginSprites() {
    if (!layer.open) {
        return;
    }
    layer.inBatch = true;
    layer.bilinearInForce = layer.bilinearChosen;
}

void endSprites() {
    layer.inBatch = false;
    layer.bilinearInForce = false;
}

void setBlendFactors(int source, int destination) {
    layer.sourceBlend = source;
    layer.destinationBlend = destination;
}

// Factor for one colour channel, where `destination` is that channel's value already in the
// buffer. With source DESTCOLOR and destination ZERO the result is texel x destination, and alpha,
// opacity included, plays no part.
double blendFactor(int code, double alpha, double destination) {
    switch (code) {
    case SPRITE_BLEND_SRCALPHA:
        return alpha;
    case SPRITE_BLEND_INVSRCALPHA:
        return 1.0 - alpha;
    case SPRITE_BLEND_DESTCOLOR:
        return destination;
    default:
        return 0.0; // SPRITE_BLEND_ZERO
    }
}

uint8_t store8(double v) {
    if (v > 1.0) {
        v = 1.0;
    }
    if (v < 0.0) {
        v = 0.0;
    }
    return static_cast<uint8_t>(std::floor(v * 255.0 + 0.5));
}

// Repeats the border texel for samples beyond an image and keeps pixel loops inside the surface.
// Needs size > 0.
int clampIndex(int i, int size) {
    return i < 0 ? 0 : (i >= size ? size - 1 : i);
}

// Colour and alpha at texel coordinates (s, t), in texels from the image's top-left edge.
void sampleImage(const SpriteImage* image, double s, double t, bool bilinear, double out[4]) {
    const int w = image->width, h = image->height;
    if (!bilinear) {
        const uint8_t* p = image->pixels + (clampIndex(static_cast<int>(std::floor(t)), h) * w +
                                            clampIndex(static_cast<int>(std::floor(s)), w)) *
                                               4;
        for (int c = 0; c < 4; ++c) {
            out[c] = p[c] / 255.0;
        }
        return;
    }
    // Texel centres lie at half-integers: an unrotated draw lands on them with zero weights.
    const double fs = s - 0.5, ft = t - 0.5;
    // Floor, not truncation, keeps weights in 0..1 below zero: s = 0.2 gives fs = -0.3, i0 = -1,
    // wx = 0.7, and both neighbours clamp to texel 0, which then counts whole.
    const double i0 = std::floor(fs), j0 = std::floor(ft);
    const double wx = fs - i0, wy = ft - j0;
    const int x0 = clampIndex(static_cast<int>(i0), w),
              x1 = clampIndex(static_cast<int>(i0) + 1, w);
    const int y0 = clampIndex(static_cast<int>(j0), h),
              y1 = clampIndex(static_cast<int>(j0) + 1, h);
    const uint8_t* p00 = image->pixels + (y0 * w + x0) * 4;
    const uint8_t* p10 = image->pixels + (y0 * w + x1) * 4;
    const uint8_t* p01 = image->pixels + (y1 * w + x0) * 4;
    const uint8_t* p11 = image->pixels + (y1 * w + x1) * 4;
    for (int c = 0; c < 4; ++c) {
        const double top = p00[c] * (1.0 - wx) + p10[c] * wx;
        const double bottom = p01[c] * (1.0 - wx) + p11[c] * wx;
        out[c] = (top * (1.0 - wy) + bottom * wy) / 255.0;
    }
}

void drawView(const SpriteView* view, int x, int y, int opacity) {
    if (!view || !view->image || !layer.inBatch) {
        return;
    }
    const SpriteImage* image = view->image;
    // The view's quad placed at (x, y); pixel centres are at half-integers on these edges.
    double px[4], py[4];
    for (int k = 0; k < 4; ++k) {
        px[k] = x + static_cast<double>(view->quad[k].x);
        py[k] = y + static_cast<double>(view->quad[k].y);
    }
    // Corner 0 is the origin, corner 1 ends the width edge and corner 2 the height edge; (ax, ay)
    // and (bx, by) are the surface steps for one texel along each. Corner 3 only widens the
    // bounding box.
    const double ax = (px[1] - px[0]) / view->width, ay = (py[1] - py[0]) / view->width;
    const double bx = (px[2] - px[0]) / view->height, by = (py[2] - py[0]) / view->height;
    const double det = ax * by - ay * bx;
    // A quad collapsed to a line has no inverse mapping. A mirrored one has a negative det and
    // still works, since the sign cancels in s and t.
    if (det == 0.0) {
        return;
    }
    double minX = px[0], maxX = px[0], minY = py[0], maxY = py[0];
    for (int k = 1; k < 4; ++k) {
        minX = std::fmin(minX, px[k]);
        maxX = std::fmax(maxX, px[k]);
        minY = std::fmin(minY, py[k]);
        maxY = std::fmax(maxY, py[k]);
    }
    const int side = layer.side;
    // A quad wholly off the surface still leaves a clamped border row or column to visit; the s, t
    // test below rejects its pixels.
    const int x0 = clampIndex(static_cast<int>(std::floor(minX)), side);
    const int x1 = clampIndex(static_cast<int>(std::ceil(maxX)), side);
    const int y0 = clampIndex(static_cast<int>(std::floor(minY)), side);
    const int y1 = clampIndex(static_cast<int>(std::ceil(maxY)), side);
    const double opacityFactor = (opacity < 0 ? 0 : opacity > 255 ? 255 : opacity) / 255.0;
    for (int j = y0; j <= y1; ++j) {
        for (int i = x0; i <= x1; ++i) {
            const double dx = i + 0.5 - px[0], dy = j + 0.5 - py[0];
            // Solves (dx, dy) = s x (ax, ay) + t x (bx, by) by Cramer's rule.
            const double s = (dx * by - dy * bx) / det;
            const double t = (ax * dy - ay * dx) / det;
            // Half-open on the far edges, so quads that meet never cover a pixel twice.
            if (s < 0.0 || t < 0.0 || s >= view->width || t >= view->height) {
                continue;
            }
            double texel[4];
            sampleImage(image, s, t, layer.bilinearInForce, texel);
            const double alpha = texel[3] * opacityFactor;
            uint8_t* d = layer.back.data() + (static_cast<size_t>(j) * side + i) * 3;
            for (int c = 0; c < 3; ++c) {
                const double dst = d[c] / 255.0;
                // With SRCALPHA and INVSRCALPHA, a white texel of alpha 128 at full opacity over
                // 100 gives 128 + 100 x 127 / 255 = 177.8, stored as 178.
                const double v = texel[c] * blendFactor(layer.sourceBlend, alpha, dst) +
                                 dst * blendFactor(layer.destinationBlend, alpha, dst);
                d[c] = store8(v);
            }
        }
    }
}

void presentFrame() {
    if (!layer.open) {
        return;
    }
    layer.inBatch = false;
    std::copy(layer.back.begin(), layer.back.end(), layer.presented.begin());
    ++layer.presentCount;
}

// Copies nothing: the presented buffer still holds the last whole frame, even when the back buffer
// is half drawn.
void presentLastFrameAgain() {
    if (!layer.open) {
        return;
    }
    ++layer.presentCount;
}

SpriteImage* loadSpriteImage(const uint8_t* data, size_t size, int32_t wantWidth,
                             int32_t wantHeight) {
    int32_t width = 0, height = 0;
    uint8_t* pixels = nullptr;
    if (!decodePngImageAt(data, size, wantWidth, wantHeight, &width, &height, &pixels)) {
        return nullptr;
    }
    SpriteImage* image = newSpriteImage(width, height, pixels);
    // Without an image to own them, the pixels are still this function's to free.
    if (!image) {
        freePngPixels(pixels);
    }
    return image;
}

void setSpriteFiltering(bool bilinear) {
    layer.bilinearChosen = bilinear;
}

} // namespace

const SpriteLayerPlatform spriteLayerSoftwarePlatform = {
    .initLayer = initLayer,
    .openSurface = openSurface,
    .resizeSurface = resizeSurface,
    .closeSurface = closeSurface,
    .clearSurface = clearSurface,
    .beginSprites = beginSprites,
    .setBlendFactors = setBlendFactors,
    .drawView = drawView,
    .endSprites = endSprites,
    .presentFrame = presentFrame,
    .repaintLastFrame = presentLastFrameAgain,
    .loadSpriteImage = loadSpriteImage,
    .releaseSpriteImage = deleteSpriteImage,
    .setSpriteFiltering = setSpriteFiltering,
};

// Packed RGB rows, top first, side x side x 3 bytes; the pointer holds until the surface is next
// opened or resized.
const uint8_t* softwareBackBuffer() {
    return layer.back.data();
}
const uint8_t* softwarePresentedFrame() {
    return layer.presented.data();
}
int32_t softwareSurfaceSide() {
    return layer.side;
}
int softwarePresentCount() {
    return layer.presentCount;
}
