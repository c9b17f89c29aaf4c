// The committed gauge images, measured: format, the face's windows and scale, the needle's
// axis, the ring's scales, the lamp, the halo and the glow.
#include "calibration.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const double PI = 3.14159265358979323846;
const double CENTRE = 123.0; // dial images turn about (123, 123), on pixel edges

struct Png {
    bool loaded = false;
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    std::vector<uint8_t> rgba; // as stored: the images are 8-bit RGBA
};

Png readPng(const std::string& name) {
    Png out;
    std::string path = std::string(QUILL_IMAGES_DIR) + "/" + name;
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
    png_get_IHDR(png, info, &out.width, &out.height, &out.bitDepth, &out.colourType, &out.interlace, nullptr,
                 nullptr);
    if (out.bitDepth == 8 && out.colourType == PNG_COLOR_TYPE_RGBA && out.interlace == PNG_INTERLACE_NONE) {
        out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
        std::vector<png_bytep> rows(out.height);
        for (png_uint_32 y = 0; y < out.height; ++y) {
            rows[y] = &out.rgba[static_cast<size_t>(y) * out.width * 4];
        }
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        out.loaded = true;
    }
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

// The pixel under the polar point (radius, degrees clockwise from twelve o'clock).
Pixel atPolar(const Png& image, double radius, double deg) {
    double x = CENTRE + radius * std::sin(deg * PI / 180.0);
    double y = CENTRE - radius * std::cos(deg * PI / 180.0);
    return at(image, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

// Transparent at the polar point, or beyond the image's edge there.
bool clearAt(const Png& image, double radius, double deg) {
    double x = CENTRE + radius * std::sin(deg * PI / 180.0);
    double y = CENTRE - radius * std::cos(deg * PI / 180.0);
    return !inImage(image, x, y) || atPolar(image, radius, deg).a == 0;
}

// Brightness (mean of r, g, b, 0..255) filtered bilinearly at a polar point.
double brightnessAt(const Png& image, double radius, double deg) {
    double x = CENTRE + radius * std::sin(deg * PI / 180.0) - 0.5;
    double y = CENTRE - radius * std::cos(deg * PI / 180.0) - 0.5;
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    double fx = x - x0, fy = y - y0, sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        Pixel p = at(image, x0 + (k & 1), y0 + (k >> 1));
        double w = ((k & 1) ? fx : 1.0 - fx) * ((k >> 1) ? fy : 1.0 - fy);
        sum += w * (p.r + p.g + p.b) / 3.0;
    }
    return sum;
}

// The angle within `expected` +- `span` at which the radial band [inner, outer] is brightest
// (or darkest): where a mark drawn across that band stands.
double markAngle(const Png& image, double expected, double span, double inner, double outer, bool dark) {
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
    std::snprintf(text, sizeof text, "pixel (%d, %d, %d, a %d), wanted #%06X a %d", p.r, p.g, p.b, p.a, rgb, alpha);
    return ::testing::AssertionFailure() << text;
}

double ringTasAngle(double knots) { return 141.0 + (knots - 120.0) * (358.0 - 141.0) / (250.0 - 120.0); }

class GaugeImages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        face = readPng("face.png");
        needle = readPng("needle.png");
        ring = readPng("ring.png");
        glow = readPng("glow.png");
        lampDot = readPng("lamp_dot.png");
        lampHalo = readPng("lamp_halo.png");
    }
    void SetUp() override {
        for (const Png* image : {&face, &needle, &ring, &glow, &lampDot, &lampHalo}) {
            if (!image->loaded) {
                GTEST_SKIP() << "an image is not 8-bit RGBA (see FilesAreEightBitRgbaNotInterlaced)";
            }
        }
    }
    static Png face, needle, ring, glow, lampDot, lampHalo;
};
Png GaugeImages::face, GaugeImages::needle, GaugeImages::ring, GaugeImages::glow, GaugeImages::lampDot,
    GaugeImages::lampHalo;

TEST(GaugeImageFiles, FilesAreEightBitRgbaNotInterlaced) {
    const struct {
        const char* name;
        png_uint_32 size;
    } files[] = {{"face.png", 246},    {"needle.png", 246},  {"ring.png", 246},
                 {"glow.png", 246},    {"lamp_dot.png", 30}, {"lamp_halo.png", 30}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        Png image = readPng(f.name);
        EXPECT_EQ(image.bitDepth, 8);
        EXPECT_EQ(image.colourType, PNG_COLOR_TYPE_RGBA);
        EXPECT_EQ(image.interlace, PNG_INTERLACE_NONE);
        EXPECT_EQ(image.width, f.size);
        EXPECT_EQ(image.height, f.size);
        EXPECT_TRUE(image.loaded);
    }
}

// ---- face ----

struct Window {
    const char* name;
    double inner, outer, from, to;
};
const Window WINDOWS[2] = {{"temperature", 82.5, 101.0, -14.0, 14.0}, {"TAS", 105.0, 122.0, 166.0, 251.0}};

// Where a pixel lies against a window: clearly inside, clearly outside, or on its edge.
enum Side { INSIDE, OUTSIDE, EDGE };

Side sideOf(const Window& w, int x, int y) {
    double dx = x + 0.5 - CENTRE, dy = y + 0.5 - CENTRE;
    double r = std::hypot(dx, dy);
    double deg = std::atan2(dx, -dy) * 180.0 / PI;
    if (deg < w.from - 180.0) {
        deg += 360.0;
    }
    // A pixel's centre at least one pixel from every edge has the pixel wholly on one side.
    double margin = r > 1.0 ? 1.0 / r * 180.0 / PI : 360.0;
    bool farInside = r >= w.inner + 1.0 && r <= w.outer - 1.0 && deg >= w.from + margin && deg <= w.to - margin;
    bool farOutside = r <= w.inner - 1.0 || r >= w.outer + 1.0 || deg <= w.from - margin || deg >= w.to + margin;
    return farInside ? INSIDE : (farOutside ? OUTSIDE : EDGE);
}

TEST_F(GaugeImages, FaceIsOpaqueButForItsTwoWindows) {
    int inside = 0, failures = 0;
    for (int y = 0; y < 246; ++y) {
        for (int x = 0; x < 246; ++x) {
            Side s0 = sideOf(WINDOWS[0], x, y), s1 = sideOf(WINDOWS[1], x, y);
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
    EXPECT_GT(inside, 1000);
}

TEST_F(GaugeImages, FaceWindowEdgesSitWhereTheyShould) {
    // Two pixels in from each edge the face is clear; two pixels out it is solid.
    for (const Window& w : WINDOWS) {
        SCOPED_TRACE(w.name);
        for (double deg = w.from + 1.5; deg <= w.to - 1.5; deg += 0.5) {
            EXPECT_EQ(atPolar(face, w.inner + 2.0, deg).a, 0) << deg;
            EXPECT_EQ(atPolar(face, w.outer - 2.0, deg).a, 0) << deg;
            EXPECT_EQ(atPolar(face, w.inner - 2.0, deg).a, 255) << deg;
            double x = CENTRE + (w.outer + 2.0) * std::sin(deg * PI / 180.0);
            double y = CENTRE - (w.outer + 2.0) * std::cos(deg * PI / 180.0);
            if (inImage(face, x, y)) { // the TAS window runs one pixel from the image's edge
                EXPECT_EQ(atPolar(face, w.outer + 2.0, deg).a, 255) << deg;
            }
        }
        for (double r = w.inner + 1.0; r <= w.outer - 1.0; r += 0.5) {
            double twoPixels = 2.0 / r * 180.0 / PI;
            EXPECT_EQ(atPolar(face, r, w.from + twoPixels).a, 0) << r;
            EXPECT_EQ(atPolar(face, r, w.to - twoPixels).a, 0) << r;
            EXPECT_EQ(atPolar(face, r, w.from - twoPixels).a, 255) << r;
            EXPECT_EQ(atPolar(face, r, w.to + twoPixels).a, 255) << r;
        }
    }
}

TEST_F(GaugeImages, FaceBackgroundIsTheSurfaceColour) {
    for (int y : {0, 1, 244, 245}) {
        for (int x : {0, 1, 244, 245}) {
            EXPECT_TRUE(hasColour(at(face, x, y), 0x141414, 0)) << x << "," << y;
        }
    }
    // Between the marks and the centre the dial is the same colour.
    EXPECT_TRUE(hasColour(atPolar(face, 60.0, 45.0), 0x141414, 0));
    EXPECT_TRUE(hasColour(atPolar(face, 60.0, 300.0), 0x141414, 0));
}

TEST_F(GaugeImages, KnotsMarksStandAtTheCalibratedAngles) {
    // Every 5 kt mark, measured across the band where the marks run; within a few tenths of
    // a degree of the angle the needle takes for that speed.
    for (int knots = 40; knots <= 260; knots += 5) {
        SCOPED_TRACE(knots);
        double expected = airspeedToNeedleAngle(static_cast<float>(knots));
        double measured = markAngle(face, expected, 2.5, 86.0, 103.0, false);
        EXPECT_NEAR(measured, expected, 0.4);
    }
}

TEST_F(GaugeImages, NumberedMarksAreWhiteOnTheDial) {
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

TEST_F(GaugeImages, SpeedArcsHaveTheirColoursWhereTheyBelong) {
    auto deg = [](double knots) { return static_cast<double>(airspeedToNeedleAngle(static_cast<float>(knots))); };
    const struct {
        const char* what;
        double knots, radius;
        uint32_t rgb;
    } cases[] = {
        {"white arc, full width below 84 kt (outer)", 79, 116.0, 0xFDFDFD},
        {"white arc, full width below 84 kt (inner)", 79, 106.0, 0xFDFDFD},
        {"white arc, inner half above 84 kt", 115, 108.5, 0xFDFDFD},
        {"green arc, outer half", 110, 117.5, 0x025403},
        {"green arc, outer half near its end", 192, 117.5, 0x025403},
        {"green arc, inside the TAS window", 160, 101.0, 0x025403},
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

TEST_F(GaugeImages, NeedleIsSymmetricAboutItsAxis) {
    int asymmetric = 0;
    for (int y = 0; y < 246; ++y) {
        for (int x = 0; x < 123; ++x) {
            Pixel l = at(needle, x, y), r = at(needle, 245 - x, y);
            asymmetric += (l.r != r.r || l.g != r.g || l.b != r.b || l.a != r.a) ? 1 : 0;
        }
    }
    EXPECT_EQ(asymmetric, 0);
}

TEST_F(GaugeImages, NeedleShaftTipHubAndCounterweight) {
    // Shaft: columns 119 to 126, solid light grey, clear either side.
    for (int y = 50; y <= 110; y += 10) {
        SCOPED_TRACE(y);
        for (int x = 119; x <= 126; ++x) {
            EXPECT_TRUE(hasColour(at(needle, x, y), 0xE6E6E6, 0)) << x;
        }
        EXPECT_EQ(at(needle, 118, y).a, 0);
        EXPECT_EQ(at(needle, 127, y).a, 0);
    }
    // Tip about 99 pixels above the centre, bottom of the counterweight about 45 below.
    int top = -1, bottom = -1;
    for (int y = 0; y < 246; ++y) {
        for (int x = 0; x < 246; ++x) {
            if (at(needle, x, y).a > 0) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        }
    }
    EXPECT_NEAR(top, 24, 2);
    EXPECT_NEAR(bottom, 168, 2);
    // Hub about 20 pixels across with a darker centre about 7 across.
    EXPECT_TRUE(hasColour(at(needle, 122, 122), 0x0A0A0A, 0));
    EXPECT_TRUE(hasColour(at(needle, 123, 123), 0x0A0A0A, 0));
    EXPECT_TRUE(hasColour(at(needle, 129, 122), 0x191919, 0));
    EXPECT_TRUE(hasColour(at(needle, 116, 123), 0x191919, 0));
    EXPECT_EQ(at(needle, 134, 120).a, 0);
    EXPECT_EQ(at(needle, 111, 120).a, 0);
    // Tail 11 pixels wide, near black.
    for (int x = 119; x <= 126; ++x) {
        EXPECT_TRUE(hasColour(at(needle, x, 140), 0x191919, 0)) << x;
    }
    EXPECT_EQ(at(needle, 116, 140).a, 0);
    EXPECT_GT(at(needle, 118, 140).a, 200);
    // Counterweight about 22 across.
    EXPECT_GT(at(needle, 112, 157).a, 200);
    EXPECT_LT(at(needle, 110, 157).a, 30);
    EXPECT_TRUE(hasColour(at(needle, 123, 157), 0x191919, 0));
    // Everything away from the pointer is clear.
    EXPECT_EQ(at(needle, 60, 60).a, 0);
    EXPECT_EQ(at(needle, 123, 200).a, 0);
}

// ---- ring ----

TEST_F(GaugeImages, RingIsAWhiteDiscFillingTheImage) {
    EXPECT_TRUE(hasColour(atPolar(ring, 40.0, 200.0), 0xFFFFFF, 0));
    for (double deg = 0.0; deg < 360.0; deg += 7.5) {
        EXPECT_EQ(atPolar(ring, 120.0, deg).a, 255) << deg;
        EXPECT_TRUE(clearAt(ring, 124.6, deg)) << deg;
    }
    EXPECT_EQ(at(ring, 0, 0).a, 0);
    EXPECT_EQ(at(ring, 245, 245).a, 0);
    // The border texels stay clear, so a turned ring's clamped filter puts nothing beside the face.
    for (int i = 0; i < 246; ++i) {
        EXPECT_EQ(at(ring, i, 0).a, 0) << i;
        EXPECT_EQ(at(ring, i, 245).a, 0) << i;
        EXPECT_EQ(at(ring, 0, i).a, 0) << i;
        EXPECT_EQ(at(ring, 245, i).a, 0) << i;
    }
}

TEST_F(GaugeImages, RingTasScaleIsLinearFrom120At141To250At358) {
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

TEST_F(GaugeImages, RingTasNumbersLieWhereTheWindowShowsThem) {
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

TEST_F(GaugeImages, RingRedMarkAt223Knots) {
    double deg = ringTasAngle(223);
    Pixel p = atPolar(ring, 119.0, deg);
    EXPECT_GT(p.r, 200);
    EXPECT_LT(p.g, 80);
    EXPECT_LT(p.b, 80);
}

TEST_F(GaugeImages, RingSmallScaleFrom0To22) {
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

TEST_F(GaugeImages, LampIsARedDiscWithAPaleHighlight) {
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            Pixel p = at(lampDot, x, y);
            bool highlight = x >= 15 && x <= 17 && y >= 12 && y <= 14;
            double r = std::hypot(x + 0.5 - 15.0, y + 0.5 - 15.0);
            if (highlight) {
                EXPECT_TRUE(hasColour(p, 0xCCCCCC, 0));
            } else if (r < 4.2) {
                EXPECT_TRUE(hasColour(p, 0xFF0000, 0));
            } else if (x < 10 || x > 19 || y < 10 || y > 19 || r > 5.8) {
                EXPECT_EQ(p.a, 0);
            } else if (p.a > 0) {
                EXPECT_TRUE(hasColour(p, 0xFF0000, 0, p.a)); // edges fade through alpha only
            }
        }
    }
    EXPECT_GT(at(lampDot, 10, 15).a, 60); // the disc reaches columns and rows 10 and 19
    EXPECT_GT(at(lampDot, 19, 14).a, 60);
    EXPECT_GT(at(lampDot, 14, 10).a, 60);
    EXPECT_GT(at(lampDot, 15, 19).a, 60);
}

TEST_F(GaugeImages, HaloIsRedWithAHoleAndAFallingAlpha) {
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            Pixel p = at(lampHalo, x, y);
            double r = std::hypot(x + 0.5 - 15.0, y + 0.5 - 15.0);
            if (p.a > 0) {
                EXPECT_TRUE(closeTo(p, 0xFF0000, 0));
            }
            if (r < 4.3) {
                EXPECT_EQ(p.a, 0);
            } else if (r > 4.7 && r < 15.0) {
                // about 176 just outside the hole, falling by about 16 per pixel of radius
                EXPECT_NEAR(p.a, 176.0 - 16.0 * (r - 4.5), 12.0);
            } else if (r >= 15.0) {
                EXPECT_LE(p.a, 2);
            }
        }
    }
    EXPECT_EQ(at(lampHalo, 0, 0).a, 0);
    EXPECT_EQ(at(lampHalo, 29, 29).a, 0);
}

TEST_F(GaugeImages, GlowRunsFromOrangeThroughBrownToBlack) {
    EXPECT_TRUE(hasColour(at(glow, 195, 34), 0xF1A00C, 6));
    EXPECT_TRUE(hasColour(at(glow, 122, 122), 0x7B5206, 6));
    // lower left edge, on the line from the bright spot through the centre
    Pixel edge = at(glow, 48, 216);
    EXPECT_EQ(edge.a, 255);
    EXPECT_LT(edge.r + edge.g + edge.b, 30);
    // an opaque disc about 245 across, clear outside
    for (double deg = 0.0; deg < 360.0; deg += 10.0) {
        EXPECT_EQ(atPolar(glow, 121.0, deg).a, 255) << deg;
        EXPECT_TRUE(clearAt(glow, 124.0, deg)) << deg;
    }
    // brighter towards the upper right
    EXPECT_GT(at(glow, 170, 70).r, at(glow, 76, 176).r);
}

// ---- program icon ----

uint32_t le(const std::vector<uint8_t>& d, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | d.at(at + static_cast<size_t>(i));
    }
    return v;
}

TEST(ProgramIcon, HasThree256ColourEntriesShowingTheDial) {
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
    ASSERT_EQ(le(d, 4, 2), 3u);
    const int sizes[3] = {48, 32, 16};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(sizes[i]);
        size_t entry = 6 + 16 * static_cast<size_t>(i);
        const int n = sizes[i];
        EXPECT_EQ(static_cast<int>(d.at(entry)), n);
        EXPECT_EQ(static_cast<int>(d.at(entry + 1)), n);
        EXPECT_EQ(le(d, entry + 6, 2), 8u); // bits per pixel
        size_t size = le(d, entry + 8, 4), offset = le(d, entry + 12, 4);
        ASSERT_LE(offset + size, d.size());
        // A bitmap entry: 8 bits per pixel, a 256-colour palette, colour rows and a mask.
        ASSERT_EQ(le(d, offset, 4), 40u);
        EXPECT_EQ(static_cast<int>(le(d, offset + 4, 4)), n);
        EXPECT_EQ(static_cast<int>(le(d, offset + 8, 4)), 2 * n);
        EXPECT_EQ(le(d, offset + 14, 2), 8u);
        EXPECT_EQ(le(d, offset + 16, 4), 0u); // uncompressed
        const size_t colours = offset + 40 + 256 * 4;
        const size_t maskStride = static_cast<size_t>((n + 31) / 32 * 4);
        const size_t mask = colours + static_cast<size_t>(n) * n;
        ASSERT_EQ(mask + maskStride * n, offset + size);
        // Round: the corners are masked out, the middle is not; rows are stored bottom first.
        auto masked = [&](int x, int y) {
            return (d.at(mask + maskStride * static_cast<size_t>(n - 1 - y) + x / 8) & (0x80 >> (x % 8))) != 0;
        };
        auto grey = [&](int x, int y) {
            size_t index = d.at(colours + static_cast<size_t>(n - 1 - y) * n + x);
            size_t entryAt = offset + 40 + index * 4;
            return (d.at(entryAt) + d.at(entryAt + 1) + d.at(entryAt + 2)) / 3;
        };
        EXPECT_TRUE(masked(0, 0));
        EXPECT_TRUE(masked(n - 1, n - 1));
        EXPECT_FALSE(masked(n / 2, n / 2));
        EXPECT_FALSE(masked(n / 2, 2));
        // The needle stands at 100 kt (108 degrees): bright along that radial.
        double deg = airspeedToNeedleAngle(100.0f) * PI / 180.0;
        int x = static_cast<int>(n / 2.0 + 0.55 * n / 2.0 * std::sin(deg));
        int y = static_cast<int>(n / 2.0 - 0.55 * n / 2.0 * std::cos(deg));
        EXPECT_GT(grey(x, y), 150);
        EXPECT_LT(grey(n / 2, n / 2 - n / 4), 60); // and the dial dark elsewhere
    }
}

} // namespace
