/*
 * Paints six gauge images in memory and encodes them as PNGs for render tests. make() gives
 * image() one lambda per picture; image() calls it for each texel of a square buffer and passes
 * the finished buffer to writeRgbaPng. The six lambdas work from polar coordinates about the
 * centre, and where one has several shapes the first matching test returns, so earlier shapes lie
 * on top of later ones. The encoded bytes live in function-local statics built on first use, and
 * syntheticGaugePngs() hands out addresses into them.
 */
#include "synthetic_gauge.h"

#include <cmath>
#include <functional>

#include "png_writer.h"

namespace {

constexpr double PI = 3.14159265358979323846;

struct Polar {
    double radius;
    double degrees; // clockwise from twelve o'clock
};

// Polar position of a texel's centre about the centre of a square image, on pixel edges.
Polar polar(int x, int y, int size) {
    // The half moves from a texel's corner to its centre: with size 246, x = 123 gives dx = 0.5.
    // The sizes used are even, so dx and dy are never 0 and the angle is always defined.
    const double dx = x + 0.5 - size / 2.0, dy = y + 0.5 - size / 2.0;
    double deg = std::atan2(dx, -dy) * 180.0 / PI;
    if (deg < 0) {
        deg += 360.0;
    }
    return {std::sqrt(dx * dx + dy * dy), deg};
}

// Bounds are inclusive. A sector across twelve o'clock takes a negative d0, and angles over 180
// are then read as negative: 350 becomes -10 and falls within -14 to 14.
bool inSector(const Polar& p, double r0, double r1, double d0, double d1) {
    double d = p.degrees;
    if (d0 < 0 && d > 180) {
        d -= 360;
    }
    return p.radius >= r0 && p.radius <= r1 && d >= d0 && d <= d1;
}

std::vector<uint8_t> image(int size, const std::function<void(int, int, uint8_t*)>& texel) {
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            texel(x, y, &rgba[(y * size + x) * 4]);
        }
    }
    return writeRgbaPng(size, size, rgba);
}

void set(uint8_t* p, int r, int g, int b, int a) {
    p[0] = static_cast<uint8_t>(r);
    p[1] = static_cast<uint8_t>(g);
    p[2] = static_cast<uint8_t>(b);
    p[3] = static_cast<uint8_t>(a);
}

SyntheticGauge make() {
    SyntheticGauge g;
    g.face = image(246, [](int x, int y, uint8_t* p) {
        const Polar q = polar(x, y, 246);
        // The windows must be tested first: the second spans radii 105 to 122, and the marks below
        // would otherwise paint over it.
        if (inSector(q, 82.5, 101, -14, 14) || inSector(q, 105, 122, 166, 251)) {
            return set(p, 0, 0, 0, 0);
        }
        // The remainder is near 0 just past a multiple of 15 and near 15 just before it, so both
        // tests together centre a two-degree mark: 359.5 leaves 14.5 and belongs to the mark at
        // twelve.
        const double tick = std::fmod(q.degrees, 15.0);
        if (q.radius > 100 && q.radius < 118 && (tick < 1.0 || tick > 14.0)) {
            return set(p, 255, 255, 255, 255);
        }
        if (q.radius < 30 && q.radius > 26) {
            return set(p, 2, 84, 3, 255);
        }
        set(p, 20, 20, 20, 255);
    });
    g.needle = image(246, [](int x, int y, uint8_t* p) {
        const Polar q = polar(x, y, 246);
        if (q.radius <= 3.5) {
            return set(p, 10, 10, 10, 255);
        }
        if (q.radius <= 10) {
            return set(p, 25, 25, 25, 255);
        }
        if (x >= 119 && x <= 126 && y >= 30 && y < 123) {
            return set(p, 230, 230, 230, 255);
        }
        // The tip widens by 2/3 of a texel per row on each side: no texel at y = 24, two at y =
        // 25, six at y = 29.
        if (y >= 24 && y < 30 && std::abs(x + 0.5 - 123) <= (y - 24) * 4.0 / 6.0) {
            return set(p, 230, 230, 230, 255);
        }
        if (x >= 118 && x <= 128 && y > 123 && y <= 150) {
            return set(p, 25, 25, 25, 255);
        }
        set(p, 0, 0, 0, 0);
    });
    g.ring = image(246, [](int x, int y, uint8_t* p) {
        const Polar q = polar(x, y, 246);
        // Anti-aliased rim: the disc's edge lies on radius 123.
        const int rim =
            static_cast<int>(std::fmax(0.0, std::fmin(1.0, 123.0 - q.radius + 0.5)) * 255 + 0.5);
        const double tick = std::fmod(q.degrees, 5.0);
        if (q.radius > 108 && q.radius < 120 && (tick < 0.6 || tick > 4.4)) {
            return set(p, 0, 0, 0, 255);
        }
        if (q.radius > 80 && q.radius < 100 && tick < 1.0) {
            return set(p, 128, 128, 128, 255);
        }
        set(p, 255, 255, 255, rim);
    });
    g.lampDot = image(30, [](int x, int y, uint8_t* p) {
        if (x >= 15 && x <= 17 && y >= 12 && y <= 14) {
            return set(p, 204, 204, 204, 255);
        }
        const double r = polar(x, y, 30).radius;
        const double a = r <= 4.5 ? 1.0 : r >= 5.5 ? 0.0 : 5.5 - r;
        set(p, 255, 0, 0, static_cast<int>(a * 255 + 0.5));
    });
    g.lampHalo = image(30, [](int x, int y, uint8_t* p) {
        const double r = polar(x, y, 30).radius;
        // Already an alpha value, not a fraction: 176 at radius 4.5, 80 at 10.5, about 8 just
        // inside 15. The middle stays clear where lampDot is opaque.
        const double a = (r < 4.5 || r >= 15) ? 0.0 : 176 - 16 * (r - 4.5);
        set(p, 255, 0, 0, a < 0 ? 0 : static_cast<int>(a + 0.5));
    });
    g.glow = image(246, [](int x, int y, uint8_t* p) {
        const Polar q = polar(x, y, 246);
        if (q.radius > 122.5) {
            return set(p, 0, 0, 0, 0);
        }
        // Brightest towards the upper right, black at the lower left.
        const double t = std::fmax(0.0, std::fmin(1.0, 0.5 + ((x - 123) - (y - 123)) / 300.0));
        set(p, static_cast<int>(241 * t), static_cast<int>(160 * t), static_cast<int>(12 * t), 255);
    });
    return g;
}

// Passes on the vector's own address and length, so the vector must outlive the result; the static
// set does.
EmbeddedPng embedded(const std::vector<uint8_t>& png) {
    return {png.data(), png.size()};
}

} // namespace

const SyntheticGauge& syntheticGauge() {
    static const SyntheticGauge g = make();
    return g;
}

GaugePngSet syntheticGaugePngs() {
    const SyntheticGauge& g = syntheticGauge();
    return {embedded(g.face),    embedded(g.needle), embedded(g.ring),
            embedded(g.lampDot), embedded(g.glow),   embedded(g.lampHalo)};
}

// Only two images exist: 30 selects the small one, and every other size gets the 246 one.
const std::vector<uint8_t>& transparentPng(int size) {
    static const std::vector<uint8_t> big =
        image(246, [](int, int, uint8_t* p) { set(p, 0, 0, 0, 0); });
    static const std::vector<uint8_t> small =
        image(30, [](int, int, uint8_t* p) { set(p, 0, 0, 0, 0); });
    return size == 30 ? small : big;
}
