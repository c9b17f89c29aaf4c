// The committed gauge images, measured at every DPI they are drawn for: format, the face's
// windows and scale, the needle's axis, the ring's scales, the lamp, the halo and the glow.
// Places are written in the pixels of the 96 dpi images ("units") and scaled to each set's.
#include "calibration.h"
#include "gauge_frame.h"
#include "gauge_scale.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

const double PI = 3.14159265358979323846;
const int DIAL_SIDE = 246; // at 96 dpi; the dial images turn about their centre
const int LAMP_SIDE = 30;

struct Png {
    bool loaded = false;
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    std::vector<uint8_t> rgba; // as stored: the images are 8-bit RGBA
    double unit = 1.0;         // pixels per unit
    double centre = 0.0;       // in pixels, on pixel edges

    double px(double units) const {
        return units * unit;
    }
};

// The image of `baseSide` units square drawn for `dpi`.
Png readPng(int dpi, const std::string& name, int baseSide) {
    Png out;
    std::string path = std::string(QUILL_IMAGES_DIR) + "/" + std::to_string(dpi) + "/" + name;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return out;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        out.loaded = false;
        return out;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_get_IHDR(png, info, &out.width, &out.height, &out.bitDepth, &out.colourType, &out.interlace,
                 nullptr, nullptr);
    if (out.bitDepth == 8 && out.colourType == PNG_COLOR_TYPE_RGBA &&
        out.interlace == PNG_INTERLACE_NONE) {
        out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
        std::vector<png_bytep> rows(out.height);
        for (png_uint_32 y = 0; y < out.height; ++y) {
            rows[y] = &out.rgba[static_cast<size_t>(y) * out.width * 4];
        }
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        out.loaded = true;
    }
    out.unit = static_cast<double>(out.width) / baseSide;
    out.centre = out.width / 2.0;
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return out;
}

struct Pixel {
    int r, g, b, a;
};

bool inImage(const Png& image, double x, double y) {
    return x >= 0.0 && y >= 0.0 && x < image.width && y < image.height;
}

Pixel at(const Png& image, int x, int y) {
    if (!inImage(image, x, y)) {
        ADD_FAILURE() << "sample outside the image at " << x << "," << y;
        return {0, 0, 0, 0};
    }
    const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// The pixel under the point of the 96 dpi pixel (x, y)'s centre.
Pixel atUnits(const Png& image, int x, int y) {
    return at(image, static_cast<int>(std::floor(image.px(x + 0.5))),
              static_cast<int>(std::floor(image.px(y + 0.5))));
}

// The pixel under the polar point (radius in pixels, degrees clockwise from twelve o'clock).
Pixel atPolarPx(const Png& image, double radius, double deg) {
    double x = image.centre + radius * std::sin(deg * PI / 180.0);
    double y = image.centre - radius * std::cos(deg * PI / 180.0);
    return at(image, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

// The same with the radius in units.
Pixel atPolar(const Png& image, double radius, double deg) {
    return atPolarPx(image, image.px(radius), deg);
}

// Transparent at the polar point (radius in pixels), or beyond the image's edge there.
bool clearAtPx(const Png& image, double radius, double deg) {
    double x = image.centre + radius * std::sin(deg * PI / 180.0);
    double y = image.centre - radius * std::cos(deg * PI / 180.0);
    return !inImage(image, x, y) || atPolarPx(image, radius, deg).a == 0;
}

// Brightness (mean of r, g, b, 0..255) filtered bilinearly at a polar point (radius in units).
double brightnessAt(const Png& image, double radius, double deg) {
    double x = image.centre + image.px(radius) * std::sin(deg * PI / 180.0) - 0.5;
    double y = image.centre - image.px(radius) * std::cos(deg * PI / 180.0) - 0.5;
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    double fx = x - x0, fy = y - y0, sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        Pixel p = at(image, x0 + (k & 1), y0 + (k >> 1));
        double w = ((k & 1) ? fx : 1.0 - fx) * ((k >> 1) ? fy : 1.0 - fy);
        sum += w * (p.r + p.g + p.b) / 3.0;
    }
    return sum;
}

// The angle within `expected` +- `span` at which the radial band [inner, outer] (units) is
// brightest (or darkest): where a mark drawn across that band stands.
double markAngle(const Png& image, double expected, double span, double inner, double outer,
                 bool dark) {
    double best = expected, bestValue = -1e9;
    for (double deg = expected - span; deg <= expected + span + 1e-9; deg += 0.02) {
        double sum = 0.0;
        for (double r = inner; r <= outer + 1e-9; r += 0.25) {
            sum += brightnessAt(image, r, deg);
        }
        double value = dark ? -sum : sum;
        if (value > bestValue) {
            bestValue = value;
            best = deg;
        }
    }
    return best;
}

bool closeTo(const Pixel& p, uint32_t rgb, int tolerance) {
    return std::abs(p.r - static_cast<int>((rgb >> 16) & 0xFF)) <= tolerance &&
           std::abs(p.g - static_cast<int>((rgb >> 8) & 0xFF)) <= tolerance &&
           std::abs(p.b - static_cast<int>(rgb & 0xFF)) <= tolerance;
}

::testing::AssertionResult hasColour(const Pixel& p, uint32_t rgb, int tolerance, int alpha = 255) {
    if (closeTo(p, rgb, tolerance) && p.a == alpha) {
        return ::testing::AssertionSuccess();
    }
    char text[96];
    std::snprintf(text, sizeof text, "pixel (%d, %d, %d, a %d), wanted #%06X a %d", p.r, p.g, p.b,
                  p.a, rgb, alpha);
    return ::testing::AssertionFailure() << text;
}

double ringTasAngle(double knots) {
    return 141.0 + (knots - 120.0) * (358.0 - 141.0) / (250.0 - 120.0);
}

struct ImageSet {
    Png face, needle, ring, glow, lampDot, lampHalo;
};

// Each set is read once for all the tests.
const ImageSet& imageSet(int dpi) {
    static std::map<int, ImageSet> sets;
    auto found = sets.find(dpi);
    if (found == sets.end()) {
        ImageSet set{
            readPng(dpi, "face.png", DIAL_SIDE),     readPng(dpi, "needle.png", DIAL_SIDE),
            readPng(dpi, "ring.png", DIAL_SIDE),     readPng(dpi, "glow.png", DIAL_SIDE),
            readPng(dpi, "lamp_dot.png", LAMP_SIDE), readPng(dpi, "lamp_halo.png", LAMP_SIDE)};
        found = sets.emplace(dpi, set).first;
    }
    return found->second;
}

std::string dpiName(const ::testing::TestParamInfo<int>& info) {
    return "dpi" + std::to_string(info.param);
}

class GaugeImages : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        const ImageSet& set = imageSet(GetParam());
        for (const Png* image :
             {&set.face, &set.needle, &set.ring, &set.glow, &set.lampDot, &set.lampHalo}) {
            if (!image->loaded) {
                GTEST_SKIP()
                    << "an image is not 8-bit RGBA (see FilesAreEightBitRgbaNotInterlaced)";
            }
        }
    }
    const Png& face = imageSet(GetParam()).face;
    const Png& needle = imageSet(GetParam()).needle;
    const Png& ring = imageSet(GetParam()).ring;
    const Png& glow = imageSet(GetParam()).glow;
    const Png& lampDot = imageSet(GetParam()).lampDot;
    const Png& lampHalo = imageSet(GetParam()).lampHalo;
};
INSTANTIATE_TEST_SUITE_P(EveryImageDpi, GaugeImages, ::testing::ValuesIn(GAUGE_IMAGE_DPIS),
                         dpiName);

class GaugeImageFiles : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(EveryImageDpi, GaugeImageFiles, ::testing::ValuesIn(GAUGE_IMAGE_DPIS),
                         dpiName);

TEST_P(GaugeImageFiles, FilesAreEightBitRgbaNotInterlacedAtTheirScaledSize) {
    const struct {
        const char* name;
        int side;
    } files[] = {{"face.png", DIAL_SIDE},     {"needle.png", DIAL_SIDE},
                 {"ring.png", DIAL_SIDE},     {"glow.png", DIAL_SIDE},
                 {"lamp_dot.png", LAMP_SIDE}, {"lamp_halo.png", LAMP_SIDE}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        Png image = readPng(GetParam(), f.name, f.side);
        EXPECT_EQ(image.bitDepth, 8);
        EXPECT_EQ(image.colourType, PNG_COLOR_TYPE_RGBA);
        EXPECT_EQ(image.interlace, PNG_INTERLACE_NONE);
        EXPECT_EQ(static_cast<int>(image.width), scaledLength(f.side, GetParam()));
        EXPECT_EQ(static_cast<int>(image.height), scaledLength(f.side, GetParam()));
        EXPECT_TRUE(image.loaded);
    }
}

// ---- face ----

struct Window {
    const char* name;
    double inner, outer, from, to;
};
const Window WINDOWS[2] = {{"temperature", 82.5, 101.0, -14.0, 14.0},
                           {"TAS", 105.0, 122.0, 166.0, 251.0}};

// Where a pixel lies against a window: clearly inside, clearly outside, or on its edge.
enum Side {
    INSIDE,
    OUTSIDE,
    EDGE
};

Side sideOf(const Png& image, const Window& w, int x, int y) {
    double dx = x + 0.5 - image.centre, dy = y + 0.5 - image.centre;
    double r = std::hypot(dx, dy);
    double deg = std::atan2(dx, -dy) * 180.0 / PI;
    if (deg < w.from - 180.0) {
        deg += 360.0;
    }
    // A pixel's centre at least one pixel from every edge has the pixel wholly on one side.
    double inner = image.px(w.inner), outer = image.px(w.outer);
    double margin = r > 1.0 ? 1.0 / r * 180.0 / PI : 360.0;
    bool farInside =
        r >= inner + 1.0 && r <= outer - 1.0 && deg >= w.from + margin && deg <= w.to - margin;
    bool farOutside =
        r <= inner - 1.0 || r >= outer + 1.0 || deg <= w.from - margin || deg >= w.to + margin;
    return farInside ? INSIDE : (farOutside ? OUTSIDE : EDGE);
}

TEST_P(GaugeImages, FaceIsOpaqueButForItsTwoWindows) {
    int inside = 0, failures = 0;
    const int side = static_cast<int>(face.width);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            Side s0 = sideOf(face, WINDOWS[0], x, y), s1 = sideOf(face, WINDOWS[1], x, y);
            int a = at(face, x, y).a;
            if (s0 == INSIDE || s1 == INSIDE) {
                ++inside;
                failures += a != 0 ? 1 : 0;
            } else if (s0 == OUTSIDE && s1 == OUTSIDE) {
                failures += a != 255 ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(inside, 1000 * face.unit * face.unit);
}

TEST_P(GaugeImages, FaceWindowEdgesSitWhereTheyShould) {
    // Two pixels in from each edge the face is clear; two pixels out it is solid.
    for (const Window& w : WINDOWS) {
        SCOPED_TRACE(w.name);
        const double inner = face.px(w.inner), outer = face.px(w.outer);
        for (double deg = w.from + 1.5; deg <= w.to - 1.5; deg += 0.5) {
            EXPECT_EQ(atPolarPx(face, inner + 2.0, deg).a, 0) << deg;
            EXPECT_EQ(atPolarPx(face, outer - 2.0, deg).a, 0) << deg;
            EXPECT_EQ(atPolarPx(face, inner - 2.0, deg).a, 255) << deg;
            double x = face.centre + (outer + 2.0) * std::sin(deg * PI / 180.0);
            double y = face.centre - (outer + 2.0) * std::cos(deg * PI / 180.0);
            if (inImage(face, x, y)) { // the TAS window runs a unit from the image's edge
                EXPECT_EQ(atPolarPx(face, outer + 2.0, deg).a, 255) << deg;
            }
        }
        // (1.5 pixels from the arcs: the pixel under a point lies up to 0.7 pixels from it)
        for (double r = inner + 1.5; r <= outer - 1.5; r += 0.5) {
            double twoPixels = 2.0 / r * 180.0 / PI;
            EXPECT_EQ(atPolarPx(face, r, w.from + twoPixels).a, 0) << r;
            EXPECT_EQ(atPolarPx(face, r, w.to - twoPixels).a, 0) << r;
            EXPECT_EQ(atPolarPx(face, r, w.from - twoPixels).a, 255) << r;
            EXPECT_EQ(atPolarPx(face, r, w.to + twoPixels).a, 255) << r;
        }
    }
}

TEST_P(GaugeImages, FaceBackgroundIsTheSurfaceColour) {
    const int last = static_cast<int>(face.width) - 1;
    for (int y : {0, 1, last - 1, last}) {
        for (int x : {0, 1, last - 1, last}) {
            EXPECT_TRUE(hasColour(at(face, x, y), 0x141414, 0)) << x << "," << y;
        }
    }
    // Between the marks and the centre the dial is the same colour.
    EXPECT_TRUE(hasColour(atPolar(face, 60.0, 45.0), 0x141414, 0));
    EXPECT_TRUE(hasColour(atPolar(face, 60.0, 300.0), 0x141414, 0));
}

TEST_P(GaugeImages, KnotsMarksStandAtTheCalibratedAngles) {
    // Every 5 kt mark, measured across the band where the marks run; within a few tenths of
    // a degree of the angle the needle takes for that speed.
    for (int knots = 40; knots <= 260; knots += 5) {
        SCOPED_TRACE(knots);
        double expected = airspeedToNeedleAngle(static_cast<float>(knots));
        double measured = markAngle(face, expected, 2.5, 86.0, 103.0, false);
        EXPECT_NEAR(measured, expected, 0.4);
    }
}

TEST_P(GaugeImages, NumberedMarksAreWhiteOnTheDial) {
    for (int knots = 40; knots <= 260; knots += 20) {
        SCOPED_TRACE(knots);
        double deg = airspeedToNeedleAngle(static_cast<float>(knots));
        int white = 0;
        for (double r = 84.0; r <= 104.0; r += 0.5) {
            Pixel p = atPolar(face, r, deg);
            white += p.r >= 240 && p.g >= 240 && p.b >= 240 ? 1 : 0;
        }
        EXPECT_GE(white, 12); // at least six pixels of solid white along the mark
        // and the dial stays dark a few degrees to either side
        EXPECT_LT(brightnessAt(face, 95.0, deg + 2.5), 60.0);
        EXPECT_LT(brightnessAt(face, 95.0, deg - 2.5), 60.0);
    }
}

// Pixels of a square of `halfSide` units about the 96 dpi point (cx, cy) that pass `keep`.
template <typename Keep>
std::vector<std::pair<int, int>> pixelsNear(const Png& image, double cx, double cy, double halfSide,
                                            Keep keep) {
    std::vector<std::pair<int, int>> found;
    const int x0 = std::max(0, static_cast<int>(image.px(cx - halfSide)));
    const int x1 =
        std::min(static_cast<int>(image.width) - 1, static_cast<int>(image.px(cx + halfSide)));
    const int y0 = std::max(0, static_cast<int>(image.px(cy - halfSide)));
    const int y1 =
        std::min(static_cast<int>(image.height) - 1, static_cast<int>(image.px(cy + halfSide)));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (keep(x, y, at(image, x, y))) {
                found.push_back({x, y});
            }
        }
    }
    return found;
}

int grey(const Pixel& p) {
    return (p.r + p.g + p.b) / 3;
}

TEST_P(GaugeImages, EveryNumeralClearsItsMarkAlike) {
    // From the inner end of each numbered mark (13 units long, hanging from radius 104, or 98
    // where the band steps in for the TAS window) to the nearest bright pixel of its numeral.
    double nearest = 1e9, farthest = 0.0;
    for (int knots = 40; knots <= 260; knots += 20) {
        SCOPED_TRACE(knots);
        const double deg = airspeedToNeedleAngle(static_cast<float>(knots));
        const double markEnd = (deg > 166.0 && deg < 257.0 ? 98.0 : 104.0) - 13.0;
        const double ex = 123.0 + markEnd * std::sin(deg * PI / 180.0);
        const double ey = 123.0 - markEnd * std::cos(deg * PI / 180.0);
        const std::vector<std::pair<int, int>> ink =
            pixelsNear(face, ex, ey, 20.0, [&](int x, int y, const Pixel& p) {
                const double r = std::hypot(x + 0.5 - face.centre, y + 0.5 - face.centre);
                return grey(p) > 128 && r < face.px(markEnd - 1.5);
            });
        ASSERT_FALSE(ink.empty());
        double gap = 1e9;
        for (const auto& [x, y] : ink) {
            gap = std::min(gap, std::hypot(x + 0.5 - face.px(ex), y + 0.5 - face.px(ey)));
        }
        gap /= face.unit;
        EXPECT_GE(gap, 7.0);
        nearest = std::min(nearest, gap);
        farthest = std::max(farthest, gap);
    }
    EXPECT_LE(farthest - nearest, 2.0);
}

TEST_P(GaugeImages, SmallTextsAreFirmAtEveryScale) {
    // "TEMP \xC2\xB0C" under the temperature window: solid white strokes, not a grey haze.
    const std::vector<std::pair<int, int>> title =
        pixelsNear(face, 123.0, 63.0, 16.0, [](int, int, const Pixel& p) { return grey(p) > 200; });
    EXPECT_GT(static_cast<double>(title.size()), 60.0 * face.unit * face.unit);
    int peak = 0;
    for (const auto& [x, y] : title) {
        peak = std::max(peak, grey(at(face, x, y)));
    }
    EXPECT_GE(peak, 250);
    // and clear of "40" by a few units: no bright pixel between them
    EXPECT_TRUE(pixelsNear(face, 146.0, 56.0, 1.0, [](int, int, const Pixel& p) {
                    return grey(p) > 60;
                }).empty());
    // The ring's small digits: dark and at least 6 units tall. "0" stands at 1.5 degrees,
    // inside the odd values' long lines (which end at radius 90).
    const double zx = 123.0 + 86.0 * std::sin(1.5 * PI / 180.0);
    const double zy = 123.0 - 86.0 * std::cos(1.5 * PI / 180.0);
    const std::vector<std::pair<int, int>> zero =
        pixelsNear(ring, zx, zy, 4.5, [&](int x, int y, const Pixel& p) {
            const double r = std::hypot(x + 0.5 - ring.centre, y + 0.5 - ring.centre);
            return grey(p) < 110 && r < ring.px(89.5);
        });
    ASSERT_FALSE(zero.empty());
    int top = 1 << 30, bottom = -1;
    for (const auto& [x, y] : zero) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    EXPECT_GE((bottom - top + 1) / ring.unit, 6.0);
}

TEST_P(GaugeImages, SpeedArcsHaveTheirColoursWhereTheyBelong) {
    auto deg = [](double knots) {
        return static_cast<double>(airspeedToNeedleAngle(static_cast<float>(knots)));
    };
    const struct {
        const char* what;
        double knots, radius;
        uint32_t rgb;
    } cases[] = {
        {"white arc, full width below 84 kt (outer)", 79, 116.0, 0xFDFDFD},
        {"white arc, full width below 84 kt (inner)", 79, 106.0, 0xFDFDFD},
        {"white arc, inner half above 84 kt", 115, 108.5, 0xFDFDFD},
        {"green arc, outer half", 110, 117.5, 0x025403},
        {"green arc, outer half up to the TAS window", 130, 117.5, 0x025403},
        {"green arc, inside the TAS window", 160, 101.0, 0x025403},
        {"green arc, on the inner track past the window up to the yellow", 192, 101.0, 0x025403},
        {"no green left on the outer half past the window", 192, 117.5, 0x141414},
        {"yellow arc, inner band", 210, 107.0, 0xFFCC00},
        {"yellow arc, outer band", 210, 119.0, 0xFFCC00},
        {"dial outside the white arc's inner half", 115, 117.5, 0x025403},
        {"no white arc above 123 kt", 130, 108.5, 0x141414},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(hasColour(atPolar(face, c.radius, deg(c.knots)), c.rgb, 0)) << c.what;
    }
    // The radial lines are thin: the most coloured pixel across each line carries its colour.
    const struct {
        double knots;
        uint32_t rgb;
    } lines[] = {{84, 0xFF0000}, {223, 0xFF0000}, {100, 0x1D4CE1}};
    for (const auto& line : lines) {
        SCOPED_TRACE(line.knots);
        for (double r : {108.0, 117.0}) {
            int bestDistance = 1 << 30;
            for (double d = -1.5; d <= 1.5; d += 0.1) {
                Pixel p = atPolar(face, r, deg(line.knots) + d);
                int distance = std::abs(p.r - static_cast<int>(line.rgb >> 16)) +
                               std::abs(p.g - static_cast<int>((line.rgb >> 8) & 0xFF)) +
                               std::abs(p.b - static_cast<int>(line.rgb & 0xFF));
                bestDistance = std::min(bestDistance, distance);
            }
            EXPECT_LE(bestDistance, 60) << r;
        }
    }
}

// ---- needle ----

TEST_P(GaugeImages, NeedleIsSymmetricAboutItsAxis) {
    const int side = static_cast<int>(needle.width);
    int asymmetric = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side / 2; ++x) {
            Pixel l = at(needle, x, y), r = at(needle, side - 1 - x, y);
            asymmetric += (l.r != r.r || l.g != r.g || l.b != r.b || l.a != r.a) ? 1 : 0;
        }
    }
    EXPECT_EQ(asymmetric, 0);
}

// How much of the pixel row under 96 dpi row `y` is covered, in units: the sum of its alpha.
double widthAcross(const Png& image, int y) {
    const int row = static_cast<int>(std::floor(image.px(y + 0.5)));
    double covered = 0.0;
    for (int x = 0; x < static_cast<int>(image.width); ++x) {
        covered += at(image, x, row).a / 255.0;
    }
    return covered / image.unit;
}

TEST_P(GaugeImages, NeedleShaftTipHubAndCounterweight) {
    // Shaft: about 8 units wide (columns 119 to 126 at 96 dpi), solid light grey, centred and
    // clear right beside it: its sides lie on pixel edges.
    const int side = static_cast<int>(needle.width);
    for (int row = 50; row <= 110; row += 10) {
        SCOPED_TRACE(row);
        const int y = static_cast<int>(std::floor(needle.px(row + 0.5)));
        int left = side / 2, right = (side - 1) / 2;
        while (left > 0 && hasColour(at(needle, left - 1, y), 0xE6E6E6, 0)) {
            --left;
        }
        while (right < side - 1 && hasColour(at(needle, right + 1, y), 0xE6E6E6, 0)) {
            ++right;
        }
        EXPECT_TRUE(hasColour(at(needle, left, y), 0xE6E6E6, 0));
        EXPECT_NEAR(right - left + 1, needle.px(8.0), 1.0);
        EXPECT_EQ(left + right, side - 1);
        EXPECT_EQ(at(needle, left - 1, y).a, 0);
        EXPECT_EQ(at(needle, right + 1, y).a, 0);
    }
    // Tip about 99 units above the centre, bottom of the counterweight about 45 below.
    int top = -1, bottom = -1;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (at(needle, x, y).a > 0) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        }
    }
    EXPECT_NEAR(top, needle.px(24.0), needle.px(2.0));
    EXPECT_NEAR(bottom, needle.px(168.0), needle.px(2.0));
    // Hub about 20 units across with a darker centre about 7 across.
    EXPECT_TRUE(hasColour(atUnits(needle, 122, 122), 0x0A0A0A, 0));
    EXPECT_TRUE(hasColour(atUnits(needle, 123, 123), 0x0A0A0A, 0));
    EXPECT_TRUE(hasColour(atUnits(needle, 129, 122), 0x191919, 0));
    EXPECT_TRUE(hasColour(atUnits(needle, 116, 123), 0x191919, 0));
    EXPECT_EQ(atUnits(needle, 134, 120).a, 0);
    EXPECT_EQ(atUnits(needle, 111, 120).a, 0);
    // Tail 11 units wide, near black; counterweight about 22 across.
    for (int x = 119; x <= 126; ++x) {
        EXPECT_TRUE(hasColour(atUnits(needle, x, 140), 0x191919, 0)) << x;
    }
    EXPECT_NEAR(widthAcross(needle, 140), 11.0, 0.5);
    EXPECT_NEAR(widthAcross(needle, 157), 22.0, 0.5);
    EXPECT_TRUE(hasColour(atUnits(needle, 123, 157), 0x191919, 0));
    // Everything away from the pointer is clear.
    EXPECT_EQ(atUnits(needle, 60, 60).a, 0);
    EXPECT_EQ(atUnits(needle, 123, 200).a, 0);
}

// ---- ring ----

TEST_P(GaugeImages, RingIsAWhiteDiscFillingTheImage) {
    EXPECT_TRUE(hasColour(atPolar(ring, 40.0, 200.0), 0xFFFFFF, 0));
    for (double deg = 0.0; deg < 360.0; deg += 7.5) {
        EXPECT_EQ(atPolar(ring, 120.0, deg).a, 255) << deg;
        EXPECT_TRUE(clearAtPx(ring, ring.px(124.6), deg)) << deg;
    }
    const int last = static_cast<int>(ring.width) - 1;
    EXPECT_EQ(at(ring, 0, 0).a, 0);
    EXPECT_EQ(at(ring, last, last).a, 0);
    // The border texels stay clear, so a turned ring's clamped filter puts nothing beside the face.
    for (int i = 0; i <= last; ++i) {
        EXPECT_EQ(at(ring, i, 0).a, 0) << i;
        EXPECT_EQ(at(ring, i, last).a, 0) << i;
        EXPECT_EQ(at(ring, 0, i).a, 0) << i;
        EXPECT_EQ(at(ring, last, i).a, 0) << i;
    }
}

TEST_P(GaugeImages, RingTasScaleIsLinearFrom120At141To250At358) {
    EXPECT_DOUBLE_EQ(ringTasAngle(120), 141.0);
    EXPECT_DOUBLE_EQ(ringTasAngle(250), 358.0);
    for (int knots = 120; knots <= 250; knots += 5) {
        SCOPED_TRACE(knots);
        double expected = ringTasAngle(knots);
        EXPECT_NEAR(markAngle(ring, expected, 2.5, 119.5, 122.0, true), expected, 0.3);
    }
    // The named ends are dark marks on their radials.
    for (double deg : {141.0, 358.0}) {
        EXPECT_LT(brightnessAt(ring, 121.0, deg), 100.0) << deg;
    }
}

TEST_P(GaugeImages, RingTasNumbersLieWhereTheWindowShowsThem) {
    // Ink in the window's band (radius 105 to 122) beside each 10 kt mark; none between the
    // numbers, half way to the next one.
    for (int knots = 120; knots <= 250; knots += 10) {
        SCOPED_TRACE(knots);
        int ink = 0, between = 0;
        for (double r = 105.5; r <= 116.0; r += 0.5) {
            for (double d = -4.0; d <= 4.0; d += 0.5) {
                ink += brightnessAt(ring, r, ringTasAngle(knots) + d) < 100.0 ? 1 : 0;
            }
            between += brightnessAt(ring, r, ringTasAngle(knots + 5)) < 200.0 ? 1 : 0;
        }
        EXPECT_GT(ink, 20);
        if (knots < 250) {
            EXPECT_EQ(between, 0);
        }
    }
}

TEST_P(GaugeImages, RingRedMarkAt223Knots) {
    double deg = ringTasAngle(223);
    Pixel p = atPolar(ring, 119.0, deg);
    EXPECT_GT(p.r, 200);
    EXPECT_LT(p.g, 80);
    EXPECT_LT(p.b, 80);
}

TEST_P(GaugeImages, RingSmallScaleFrom0To22) {
    for (int v = 0; v <= 22; ++v) {
        SCOPED_TRACE(v);
        double expected = 1.5 + 3.67 * v;
        EXPECT_NEAR(markAngle(ring, expected, 1.5, 96.5, 99.5, true), expected, 0.3);
        Pixel p = atPolar(ring, 98.0, expected);
        EXPECT_LT(p.r, 200); // grey, not white
        EXPECT_TRUE(std::abs(p.r - p.g) <= 8 && std::abs(p.g - p.b) <= 8);
        // Long lines at odd values reach further in than the short ones at even values.
        double longReach = brightnessAt(ring, 92.0, expected);
        if (v % 2 != 0) {
            EXPECT_LT(longReach, 200.0);
        }
    }
}

// ---- lamp, halo, glow ----

TEST_P(GaugeImages, LampIsARedDiscWithAPaleHighlight) {
    // The highlight: about 3 units on a side, up and right of the centre, its lower left corner
    // at the centre (to half a pixel where the side is odd). At 100 % a square of whole pale
    // pixels; above, the round spot it stands for, in the same box, its edge mixed into the red.
    const int side = static_cast<int>(lampDot.width);
    int left = side, right = -1, top = side, bottom = -1, tinted = 0;
    double paleArea = 0.0; // in pixels, each tinted one by how far it goes towards #CCCCCC
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            Pixel p = at(lampDot, x, y);
            if (p.a > 0 && (p.g > 0 || p.b > 0)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                ++tinted;
                paleArea += p.g / static_cast<double>(0xCC);
                SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
                EXPECT_EQ(p.a, 255);
                EXPECT_LE(std::abs(p.g - p.b), 1); // between red and #CCCCCC
                EXPECT_GE(p.r, 0xCC);
            }
        }
    }
    const int spot = right - left + 1;
    EXPECT_EQ(bottom - top + 1, spot);
    EXPECT_NEAR(spot, lampDot.px(3.0), 0.5);
    EXPECT_NEAR(left, lampDot.centre, 0.5);
    EXPECT_NEAR(bottom + 1, lampDot.centre, 0.5);
    if (GetParam() == GAUGE_BASE_DPI) {
        EXPECT_EQ(tinted, spot * spot);
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                EXPECT_TRUE(hasColour(at(lampDot, x, y), 0xCCCCCC, 0)) << x << "," << y;
            }
        }
    } else {
        EXPECT_NEAR(paleArea, PI / 4.0 * spot * spot, 0.05 * spot * spot);
        EXPECT_TRUE(hasColour(at(lampDot, (left + right) / 2, (top + bottom) / 2), 0xCCCCCC, 0));
        for (int corner : {0, 1, 2, 3}) {
            const int x = corner % 2 == 0 ? left : right, y = corner < 2 ? top : bottom;
            EXPECT_LT(at(lampDot, x, y).g, 0xCC / 2) << x << "," << y; // more red than pale
        }
    }
    // The disc: 10 units across about the centre, pure red, edges faded through alpha only.
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            Pixel p = at(lampDot, x, y);
            bool highlight = x >= left && x <= right && y >= top && y <= bottom;
            double ux = (x + 0.5) / lampDot.unit, uy = (y + 0.5) / lampDot.unit;
            double r = std::hypot(ux - 15.0, uy - 15.0);
            if (highlight) {
                continue;
            } else if (r < 4.2) {
                EXPECT_TRUE(hasColour(p, 0xFF0000, 0));
            } else if ((x + 1) / lampDot.unit <= 10.0 || x / lampDot.unit >= 20.0 ||
                       (y + 1) / lampDot.unit <= 10.0 || y / lampDot.unit >= 20.0 || r > 5.8) {
                EXPECT_EQ(p.a, 0);
            } else if (p.a > 0) {
                EXPECT_TRUE(hasColour(p, 0xFF0000, 0, p.a));
            }
        }
    }
    EXPECT_GT(atUnits(lampDot, 10, 15).a, 60); // the disc reaches columns and rows 10 and 19
    EXPECT_GT(atUnits(lampDot, 19, 14).a, 60);
    EXPECT_GT(atUnits(lampDot, 14, 10).a, 60);
    EXPECT_GT(atUnits(lampDot, 15, 19).a, 60);
}

TEST_P(GaugeImages, HaloIsRedWithAHoleAndAFallingAlpha) {
    const int side = static_cast<int>(lampHalo.width);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            Pixel p = at(lampHalo, x, y);
            double r =
                std::hypot(x + 0.5 - lampHalo.centre, y + 0.5 - lampHalo.centre) / lampHalo.unit;
            if (p.a > 0) {
                EXPECT_TRUE(closeTo(p, 0xFF0000, 0));
            }
            if (r < 4.3) {
                EXPECT_EQ(p.a, 0);
            } else if (r > 4.7 && r < 15.0) {
                // about 176 just outside the hole, falling by about 16 per unit of radius
                EXPECT_NEAR(p.a, 176.0 - 16.0 * (r - 4.5), 12.0);
            } else if (r >= 15.0) {
                EXPECT_LE(p.a, 2);
            }
        }
    }
    EXPECT_EQ(at(lampHalo, 0, 0).a, 0);
    EXPECT_EQ(at(lampHalo, side - 1, side - 1).a, 0);
}

TEST_P(GaugeImages, GlowRunsFromOrangeThroughBrownToBlack) {
    EXPECT_TRUE(hasColour(atUnits(glow, 195, 34), 0xF1A00C, 6));
    EXPECT_TRUE(hasColour(atUnits(glow, 122, 122), 0x7B5206, 6));
    // lower left edge, on the line from the bright spot through the centre
    Pixel edge = atUnits(glow, 48, 216);
    EXPECT_EQ(edge.a, 255);
    EXPECT_LT(edge.r + edge.g + edge.b, 30);
    // an opaque disc about 245 across, clear outside
    for (double deg = 0.0; deg < 360.0; deg += 10.0) {
        EXPECT_EQ(atPolar(glow, 121.0, deg).a, 255) << deg;
        EXPECT_TRUE(clearAtPx(glow, glow.px(124.0), deg)) << deg;
    }
    // brighter towards the upper right
    EXPECT_GT(atUnits(glow, 170, 70).r, atUnits(glow, 76, 176).r);
}

// ---- the sets built into the program ----

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return bytes;
    }
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        bytes.push_back(static_cast<uint8_t>(c));
    }
    std::fclose(file);
    return bytes;
}

TEST_P(GaugeImageFiles, TheBuiltInSetIsTheCommittedFilesInOrder) {
    const GaugePngSet set = embeddedGaugePngsForDpi(GetParam());
    const struct {
        const char* name;
        EmbeddedPng png;
    } files[] = {{"face.png", set.face}, {"needle.png", set.needle},
                 {"ring.png", set.ring}, {"lamp_dot.png", set.lampDot},
                 {"glow.png", set.glow}, {"lamp_halo.png", set.lampHalo}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        std::vector<uint8_t> committed = fileBytes(std::string(QUILL_IMAGES_DIR) + "/" +
                                                   std::to_string(GetParam()) + "/" + f.name);
        ASSERT_FALSE(committed.empty());
        ASSERT_NE(f.png.data, nullptr);
        ASSERT_EQ(f.png.size, committed.size());
        EXPECT_EQ(std::memcmp(f.png.data, committed.data(), committed.size()), 0);
    }
}

TEST(BuiltInImages, The96DpiSetIsThePlainOneAndOtherDpisHaveNone) {
    const GaugePngSet plain = embeddedGaugePngsForDpi(GAUGE_BASE_DPI),
                      at96 = embeddedGaugePngsForDpi(GAUGE_BASE_DPI);
    EXPECT_EQ(plain.face.data, at96.face.data);
    EXPECT_EQ(plain.lampHalo.data, at96.lampHalo.data);
    for (int dpi : {0, -96, 95, 97, 100, 132, 264, 289, 384}) {
        SCOPED_TRACE(dpi);
        const GaugePngSet set = embeddedGaugePngsForDpi(dpi);
        for (const EmbeddedPng& png :
             {set.face, set.needle, set.ring, set.lampDot, set.glow, set.lampHalo}) {
            EXPECT_EQ(png.data, nullptr);
            EXPECT_EQ(png.size, 0u);
        }
    }
}

// ---- program icon ----

uint32_t le(const std::vector<uint8_t>& d, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | d.at(at + static_cast<size_t>(i));
    }
    return v;
}

// One entry's pixels, whichever way it is stored; `a` is 255 where the icon shows and 0 where
// the mask (or, for PNG, an alpha below one half) leaves the screen.
struct IconPicture {
    int size = 0;
    std::vector<Pixel> pixels;
    Pixel at(int x, int y) const {
        return pixels.at(static_cast<size_t>(y) * size + x);
    }
};

void decodePngEntry(const std::vector<uint8_t>& d, size_t offset, size_t size, IconPicture& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, d.data() + offset, size));
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
    ASSERT_EQ(static_cast<int>(image.width), out.size);
    ASSERT_EQ(static_cast<int>(image.height), out.size);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        out.pixels.push_back({rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3] >= 128 ? 255 : 0});
    }
}

// A bitmap entry: header, the palette of an 8-bit one, colour rows and the 1-bit mask, rows
// stored bottom first.
void decodeBitmapEntry(const std::vector<uint8_t>& d, size_t offset, size_t size, int bits,
                       IconPicture& out) {
    const int n = out.size;
    ASSERT_EQ(le(d, offset, 4), 40u);
    EXPECT_EQ(static_cast<int>(le(d, offset + 4, 4)), n);
    EXPECT_EQ(static_cast<int>(le(d, offset + 8, 4)), 2 * n);
    ASSERT_EQ(static_cast<int>(le(d, offset + 14, 2)), bits);
    EXPECT_EQ(le(d, offset + 16, 4), 0u); // uncompressed
    const size_t palette = offset + 40;
    const size_t colours = palette + (bits == 8 ? 256 * 4 : 0);
    const size_t colourStride =
        bits == 8 ? static_cast<size_t>((n + 3) / 4 * 4) : static_cast<size_t>(n) * 4;
    const size_t maskStride = static_cast<size_t>((n + 31) / 32 * 4);
    const size_t mask = colours + colourStride * n;
    ASSERT_EQ(mask + maskStride * n, offset + size);
    for (int y = 0; y < n; ++y) {
        const size_t row = static_cast<size_t>(n - 1 - y);
        for (int x = 0; x < n; ++x) {
            bool masked = (d.at(mask + maskStride * row + x / 8) & (0x80 >> (x % 8))) != 0;
            size_t bgr = bits == 8 ? palette + d.at(colours + colourStride * row + x) * 4
                                   : colours + colourStride * row + static_cast<size_t>(x) * 4;
            if (bits == 32) {
                EXPECT_EQ(masked, d.at(bgr + 3) < 128)
                    << x << "," << y; // the mask follows the alpha
            }
            out.pixels.push_back({d.at(bgr + 2), d.at(bgr + 1), d.at(bgr), masked ? 0 : 255});
        }
    }
}

TEST(ProgramIcon, HasTheSizesWindowsAsksForEachShowingTheDial) {
    std::vector<uint8_t> d;
    FILE* file = std::fopen(QUILL_IMAGES_DIR "/quillmore.ico", "rb");
    ASSERT_NE(file, nullptr);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        d.push_back(static_cast<uint8_t>(c));
    }
    std::fclose(file);
    ASSERT_GE(d.size(), 6u);
    EXPECT_EQ(le(d, 0, 2), 0u);
    EXPECT_EQ(le(d, 2, 2), 1u); // an icon, not a cursor
    // 32-bit entries with alpha up to 256 pixels (300 % of 16, 20, 24, 32 and 48 included), and
    // the 256-colour ones for what takes no alpha.
    const struct {
        int size, bits;
    } entries[] = {{256, 32}, {64, 32}, {48, 32}, {40, 32}, {32, 32}, {24, 32},
                   {20, 32},  {16, 32}, {48, 8},  {32, 8},  {16, 8}};
    ASSERT_EQ(le(d, 4, 2), std::size(entries));
    for (size_t i = 0; i < std::size(entries); ++i) {
        const int n = entries[i].size;
        SCOPED_TRACE(std::to_string(n) + " pixels, " + std::to_string(entries[i].bits) + " bits");
        size_t entry = 6 + 16 * i;
        EXPECT_EQ(static_cast<int>(d.at(entry)), n % 256); // 256 is written as 0
        EXPECT_EQ(static_cast<int>(d.at(entry + 1)), n % 256);
        EXPECT_EQ(le(d, entry + 4, 2), 1u); // planes
        EXPECT_EQ(static_cast<int>(le(d, entry + 6, 2)), entries[i].bits);
        size_t size = le(d, entry + 8, 4), offset = le(d, entry + 12, 4);
        ASSERT_LE(offset + size, d.size());
        IconPicture picture;
        picture.size = n;
        const bool png = size >= 8 && d.at(offset) == 0x89 && d.at(offset + 1) == 'P';
        EXPECT_EQ(png, n == 256); // PNG for the large entry, as Windows Vista and later read it
        if (png) {
            decodePngEntry(d, offset, size, picture);
        } else {
            decodeBitmapEntry(d, offset, size, entries[i].bits, picture);
        }
        ASSERT_EQ(picture.pixels.size(), static_cast<size_t>(n) * n);
        // Round: the corners are left out, the middle is not.
        EXPECT_EQ(picture.at(0, 0).a, 0);
        EXPECT_EQ(picture.at(n - 1, n - 1).a, 0);
        EXPECT_EQ(picture.at(n / 2, n / 2).a, 255);
        EXPECT_EQ(picture.at(n / 2, 2).a, 255);
        // The needle stands at 100 kt (108 degrees): bright along that radial.
        auto grey = [&](int x, int y) {
            Pixel p = picture.at(x, y);
            return (p.r + p.g + p.b) / 3;
        };
        double deg = airspeedToNeedleAngle(100.0f) * PI / 180.0;
        int x = static_cast<int>(n / 2.0 + 0.55 * n / 2.0 * std::sin(deg));
        int y = static_cast<int>(n / 2.0 - 0.55 * n / 2.0 * std::cos(deg));
        EXPECT_GT(grey(x, y), 150);
        EXPECT_LT(grey(n / 2, n / 2 - n / 4), 60); // and the dial dark elsewhere
        // Marks round the dial at every size, away from the needle: at 16 pixels a few dots.
        int marks = 0;
        for (int py = 0; py < n; ++py) {
            for (int px = 0; px < n; ++px) {
                const double dx = px + 0.5 - n / 2.0, dy = py + 0.5 - n / 2.0;
                const double r = std::hypot(dx, dy) / (n / 2.0);
                double off = std::abs(std::atan2(dx, -dy) - deg) * 180.0 / PI;
                off = std::min(off, 360.0 - off);
                const Pixel p = picture.at(px, py);
                marks += r > 0.45 && r < 0.75 && off > 25.0 && p.a == 255 && p.r > 200 &&
                                 p.g > 200 && p.b > 200
                             ? 1
                             : 0;
            }
        }
        EXPECT_GE(marks, 4);
        if (n == 256) {
            // The needle as fine as the gauge's: its shaft about 8 units of 246 across.
            int across = 0;
            const double cx = n / 2.0 + 0.4 * n / 2.0 * std::sin(deg);
            const double cy = n / 2.0 - 0.4 * n / 2.0 * std::cos(deg);
            for (double t = -20.0; t <= 20.0; t += 0.25) {
                const int sx = static_cast<int>(cx + t * std::cos(deg));
                const int sy = static_cast<int>(cy + t * std::sin(deg));
                across += grey(sx, sy) > 150 ? 1 : 0;
            }
            EXPECT_LE(across / 4.0, 10.0);
            EXPECT_GE(across / 4.0, 6.0);
        }
    }
}

} // namespace
