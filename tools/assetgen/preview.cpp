/*
 * Composes a frame in memory by painting images back to front with the source and destination
 * factors of a sprite blend. loadPreviewImages fills the set that composePreviewFrame reads; the
 * latter starts from an opaque grey frame and makes one drawImage call per layer, so the order of
 * those calls decides what covers what. drawImage walks the frame's pixels, turns each back into
 * the image and blends in what sampleBilinear finds there.
 */
#include "preview.h"

#include "gauge_scale.h"

#include <algorithm>
#include <cmath>

namespace {

const int FRAME_SIZE = 266;
const double PI = 3.14159265358979323846;

enum Blend {
    BLEND_ZERO,
    BLEND_SRCALPHA,
    BLEND_INVSRCALPHA,
    BLEND_DESTCOLOR
};

// The weight for one colour channel. `dest` is that channel's present value in the frame, so
// BLEND_DESTCOLOR as the destination factor squares it: 0.5 becomes 0.25.
double blendFactor(Blend blend, double alpha, double dest) {
    switch (blend) {
    case BLEND_ZERO:
        return 0.0;
    case BLEND_SRCALPHA:
        return alpha;
    case BLEND_INVSRCALPHA:
        return 1.0 - alpha;
    case BLEND_DESTCOLOR:
        return dest;
    }
    return 0.0;
}

// Bilinear sample at texel-space position (tu, tv), borders clamped; straight channels 0..1.
void sampleBilinear(const Image8& image, double tu, double tv, double out[4]) {
    // At tu = 2.25 texel 2 weighs 0.75 and texel 3 weighs 0.25. floor, unlike a plain cast, puts
    // -0.5 on texel -1, which the clamp below then moves to 0.
    int i0 = static_cast<int>(std::floor(tu));
    int j0 = static_cast<int>(std::floor(tv));
    double fu = tu - i0, fv = tv - j0;
    for (int c = 0; c < 4; ++c) {
        out[c] = 0.0;
    }
    for (int k = 0; k < 4; ++k) {
        int i = std::clamp(i0 + (k & 1), 0, image.width - 1);
        int j = std::clamp(j0 + (k >> 1), 0, image.height - 1);
        double w = ((k & 1) ? fu : 1.0 - fu) * ((k >> 1) ? fv : 1.0 - fv);
        const uint8_t* t = &image.rgba[(static_cast<size_t>(j) * image.width + i) * 4];
        for (int c = 0; c < 4; ++c) {
            out[c] += w * t[c] / 255.0;
        }
    }
}

void drawImage(Image8& frame, const Image8& image, int x, int y, double deg, int opacity, Blend src,
               Blend dst) {
    if (image.width == 0) {
        return;
    }
    const double cx = x + image.width / 2.0, cy = y + image.height / 2.0;
    const double c = deg == 0.0 ? 1.0 : std::cos(deg * PI / 180.0);
    const double s = deg == 0.0 ? 0.0 : std::sin(deg * PI / 180.0);
    for (int py = 0; py < frame.height; ++py) {
        for (int px = 0; px < frame.width; ++px) {
            // Pixel centres are turned backwards about the image's middle, so a positive angle
            // turns the image clockwise and rotation leaves no holes in the frame.
            double dx = px + 0.5 - cx, dy = py + 0.5 - cy;
            double u = dx * c + dy * s + image.width / 2.0;
            double v = -dx * s + dy * c + image.height / 2.0;
            if (u < 0.0 || v < 0.0 || u >= image.width || v >= image.height) {
                continue;
            }
            double texel[4];
            sampleBilinear(image, u - 0.5, v - 0.5, texel);
            double alpha = texel[3] * opacity / 255.0;
            uint8_t* d = &frame.rgba[(static_cast<size_t>(py) * frame.width + px) * 4];
            for (int ch = 0; ch < 3; ++ch) {
                double dest = d[ch] / 255.0;
                double result = texel[ch] * blendFactor(src, alpha, dest) +
                                dest * blendFactor(dst, alpha, dest);
                // The sum can pass 1 when the destination factor is not one minus alpha, as with
                // the glow. The frame's own alpha byte is left as blankFrame set it.
                d[ch] = static_cast<uint8_t>(std::lround(std::min(1.0, result) * 255.0));
            }
        }
    }
}

Image8 blankFrame(int size, uint8_t grey, uint8_t alpha) {
    Image8 frame;
    frame.width = size;
    frame.height = size;
    frame.rgba.resize(static_cast<size_t>(size) * size * 4);
    for (size_t i = 0; i < frame.rgba.size(); i += 4) {
        frame.rgba[i] = frame.rgba[i + 1] = frame.rgba[i + 2] = grey;
        frame.rgba[i + 3] = alpha;
    }
    return frame;
}

} // namespace

// Stops at the first file that fails, leaving the earlier images filled, so the set is complete
// only when this returns true.
bool loadPreviewImages(const std::string& dir, PreviewImages& images, std::string& error) {
    struct Entry {
        const char* name;
        Image8* image;
    } entries[] = {{"face.png", &images.face},          {"needle.png", &images.needle},
                   {"ring.png", &images.ring},          {"lamp_dot.png", &images.lampDot},
                   {"lamp_halo.png", &images.lampHalo}, {"glow.png", &images.glow}};
    for (const Entry& e : entries) {
        if (!readPng(dir + "/" + e.name, *e.image)) {
            error = dir + "/" + e.name + " could not be read";
            return false;
        }
    }
    return true;
}

Image8 composePreviewFrame(const PreviewImages& images, int dpi, float needleDeg, float ringDeg,
                           bool lamp, bool glow) {
    auto at = [dpi](int length) { return scaledLength(length, dpi); };
    Image8 frame = blankFrame(at(FRAME_SIZE), 20, 255);
    drawImage(frame, images.ring, at(10), at(0), ringDeg, 255, BLEND_SRCALPHA, BLEND_INVSRCALPHA);
    // The face's shadow: a zero source factor drops its colours and its alpha merely darkens.
    // Under an opaque pixel, grey 20 becomes 12. It has to come before the face that covers it.
    drawImage(frame, images.face, at(15), at(5), 0.0, 100, BLEND_ZERO, BLEND_INVSRCALPHA);
    drawImage(frame, images.face, at(10), at(0), 0.0, 255, BLEND_SRCALPHA, BLEND_INVSRCALPHA);
    drawImage(frame, images.needle, at(13), at(3), needleDeg, 100, BLEND_ZERO, BLEND_INVSRCALPHA);
    drawImage(frame, images.needle, at(10), at(0), needleDeg, 255, BLEND_SRCALPHA,
              BLEND_INVSRCALPHA);
    if (lamp) {
        drawImage(frame, images.lampDot, at(45), at(35), 0.0, 255, BLEND_SRCALPHA,
                  BLEND_INVSRCALPHA);
        drawImage(frame, images.lampHalo, at(45), at(35), 0.0, 255, BLEND_SRCALPHA,
                  BLEND_INVSRCALPHA);
    }
    if (glow) {
        // Even where the glow is transparent the frame's channel is squared, so 100 becomes 39;
        // being last, it acts on the lamp as well.
        drawImage(frame, images.glow, at(10), at(0), 0.0, 200, BLEND_SRCALPHA, BLEND_DESTCOLOR);
    }
    return frame;
}
