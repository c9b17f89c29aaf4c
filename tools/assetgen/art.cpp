#include "art.h"

#include "calibration.h"
#include "gauge_scale.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace {

const double PI = 3.14159265358979323846;
const double C = DIAL_CENTRE;

enum FontId {
    FONT_SANS_CONDENSED_BOLD,
    FONT_SANS_CONDENSED,
    FONT_SANS_BOLD,
    FONT_SCRIPT,
    FONT_COUNT
};

const char* const FONT_FILES[FONT_COUNT] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/opentype/dancingscript/DancingScript-Bold.otf",
};

struct ArtFonts {
    FT_Library library;
    FT_Face ftFaces[FONT_COUNT];
    cairo_font_face_t* faces[FONT_COUNT];
};
ArtFonts artFonts;

const Rgb MARK_WHITE = hexColour(0xFFFFFF);
const Rgb FACE_BACKGROUND = hexColour(0x141414);
// Between a numeral's ink and the inner end of its mark.
const double NUMERAL_CLEARANCE = 8.0;

double rad(double deg) {
    return deg * PI / 180.0;
}

// Cairo measures angles from three o'clock; the dial from twelve.
double cairoAngle(double deg) {
    return rad(deg - 90.0);
}

void polar(double r, double deg, double& x, double& y) {
    x = C + r * std::sin(rad(deg));
    y = C - r * std::cos(rad(deg));
}

double knotsAngle(double knots) {
    return airspeedToNeedleAngle(static_cast<float>(knots));
}

void sectorPath(cairo_t* cr, double inner, double outer, double from, double to) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, C, C, outer, cairoAngle(from), cairoAngle(to));
    cairo_arc_negative(cr, C, C, inner, cairoAngle(to), cairoAngle(from));
    cairo_close_path(cr);
}

// A mark along the radial at `deg` from radius `inner` to `outer`.
void radialBarPath(cairo_t* cr, double deg, double inner, double outer, double width) {
    cairo_save(cr);
    cairo_translate(cr, C, C);
    cairo_rotate(cr, rad(deg));
    cairo_rectangle(cr, -width / 2.0, -outer, width, outer - inner);
    cairo_restore(cr);
}

// Upright small text is hinted and its origin put on a whole pixel, so its stems and bars
// land on the pixel grid and stay sharp at 100 %; turned text is left unhinted.
void setFont(cairo_t* cr, FontId font, double size, bool upright = false, double width = 0.0) {
    cairo_set_font_face(cr, artFonts.faces[font]);
    cairo_matrix_t matrix;
    cairo_matrix_init_scale(&matrix, width > 0.0 ? width : size, size);
    cairo_set_font_matrix(cr, &matrix);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options,
                                      upright ? CAIRO_HINT_STYLE_SLIGHT : CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

// The ink box of `text` in the current font, in canvas units.
void inkSize(cairo_t* cr, const char* text, double& width, double& height) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    width = extents.width;
    height = extents.height;
}

// Fills `text` with its ink box centred on (x, y), turned clockwise by `deg`; upright text
// starts on a whole pixel when `snap`.
void textAt(cairo_t* cr, const char* text, double x, double y, double deg, bool snap = false) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, rad(deg));
    double ox = -extents.x_bearing - extents.width / 2.0;
    double oy = -extents.y_bearing - extents.height / 2.0;
    if (snap && deg == 0.0) {
        cairo_user_to_device(cr, &ox, &oy);
        ox = std::round(ox);
        oy = std::round(oy);
        cairo_device_to_user(cr, &ox, &oy);
    }
    cairo_move_to(cr, ox, oy);
    cairo_text_path(cr, text);
    cairo_restore(cr);
    cairo_fill(cr);
}

// The radius at which a label of `width` x `height`, centred on the radial at `deg`, keeps
// `gap` from the end of its mark at `markEnd`: the nearest point of its ink box that far from
// the mark's end, so every numeral clears its mark alike whatever its shape and angle.
double labelRadius(double deg, double markEnd, double width, double height, double gap) {
    double ex, ey;
    polar(markEnd, deg, ex, ey);
    auto clearance = [&](double r) {
        double cx, cy;
        polar(r, deg, cx, cy);
        double dx = std::max(0.0, std::abs(ex - cx) - width / 2.0);
        double dy = std::max(0.0, std::abs(ey - cy) - height / 2.0);
        return std::hypot(dx, dy);
    };
    double near = 0.0, far = markEnd;
    for (int i = 0; i < 60; ++i) {
        double mid = (near + far) / 2.0;
        (clearance(mid) > gap ? near : far) = mid;
    }
    return near;
}

void mirrorLeftHalf(Image8& image) {
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width / 2; ++x) {
            const uint8_t* from = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
            uint8_t* to =
                &image.rgba[(static_cast<size_t>(y) * image.width + (image.width - 1 - x)) * 4];
            for (int c = 0; c < 4; ++c) {
                to[c] = from[c];
            }
        }
    }
}

// A canvas of `baseSide` art units square drawn for `dpi`.
Canvas artCanvas(int baseSide, int dpi, Rgb fill, float alpha) {
    const int side = scaledLength(baseSide, dpi);
    Canvas canvas = makeCanvas(side, side, fill, alpha);
    canvas.scale = static_cast<double>(side) / baseSide;
    return canvas;
}

// Fraction of pixel (x, y) inside the circle, by 8 x 8 samples.
float discCoverage(int x, int y, double cx, double cy, double radius) {
    int inside = 0;
    for (int sy = 0; sy < 8; ++sy) {
        for (int sx = 0; sx < 8; ++sx) {
            double px = x + (sx + 0.5) / 8.0 - cx;
            double py = y + (sy + 0.5) / 8.0 - cy;
            inside += px * px + py * py < radius * radius ? 1 : 0;
        }
    }
    return inside / 64.0f;
}

} // namespace

double ringTasAngle(double knots) {
    return 141.0 + (knots - 120.0) * (358.0 - 141.0) / (250.0 - 120.0);
}

double ringSmallScaleAngle(double value) {
    return 1.5 + 3.67 * value;
}

bool loadArtFonts(std::string& error) {
    if (FT_Init_FreeType(&artFonts.library) != 0) {
        error = "FreeType did not start";
        return false;
    }
    for (int i = 0; i < FONT_COUNT; ++i) {
        if (FT_New_Face(artFonts.library, FONT_FILES[i], 0, &artFonts.ftFaces[i]) != 0) {
            error = std::string("font missing: ") + FONT_FILES[i];
            return false;
        }
        artFonts.faces[i] = cairo_ft_font_face_create_for_ft_face(artFonts.ftFaces[i], 0);
    }
    return true;
}

Image8 drawFace(int dpi) {
    Canvas canvas = artCanvas(DIAL_SIZE, dpi, FACE_BACKGROUND, 1.0f);

    // Knots marks hang from the inner edge of the coloured band, which steps inwards to make
    // room for the TAS window; the green arc keeps to the inner track until it meets the yellow,
    // and so do the marks it runs over.
    const double a74 = knotsAngle(74), a84 = knotsAngle(84), a100 = knotsAngle(100);
    const double a123 = knotsAngle(123), a195 = knotsAngle(195), a223 = knotsAngle(223);
    auto markOuter = [&](double deg) { return deg > TAS_WINDOW_FROM && deg < a195 ? 98.0 : 104.0; };
    for (int knots = 40; knots <= 260; knots += 5) {
        double deg = knotsAngle(knots);
        double outer = markOuter(deg);
        bool isLong = knots % 10 == 0;
        double length = isLong ? 13.0 : 7.0;
        double width = isLong ? 2.0 : 1.5;
        paintShape(canvas, MARK_WHITE, [&](cairo_t* cr) {
            radialBarPath(cr, deg, outer - length, outer, width);
            cairo_fill(cr);
        });
    }
    // Every numeral keeps the same clearance from the end of its mark.
    for (int knots = 40; knots <= 260; knots += 20) {
        double deg = knotsAngle(knots);
        std::string text = std::to_string(knots);
        paintShape(canvas, MARK_WHITE, [&](cairo_t* cr) {
            setFont(cr, FONT_SANS_CONDENSED_BOLD, 12.0, true);
            double w, h;
            inkSize(cr, text.c_str(), w, h);
            double x, y;
            polar(labelRadius(deg, markOuter(deg) - 13.0, w, h, NUMERAL_CLEARANCE), deg, x, y);
            textAt(cr, text.c_str(), x, y, 0.0, true);
        });
    }

    // Speed arcs along the rim.
    paintShape(canvas, hexColour(0xFDFDFD), [&](cairo_t* cr) {
        sectorPath(cr, 104.0, 119.0, a74, a84);
        sectorPath(cr, 104.0, 113.0, a84, a123);
        cairo_fill(cr);
    });
    paintShape(canvas, hexColour(0x025403), [&](cairo_t* cr) {
        sectorPath(cr, 113.0, 122.0, a84, TAS_WINDOW_FROM);
        sectorPath(cr, 98.0, 104.0, TAS_WINDOW_FROM, a195);
        cairo_fill(cr);
    });
    paintShape(canvas, hexColour(0xFFCC00), [&](cairo_t* cr) {
        sectorPath(cr, 104.0, 122.0, a195, a223);
        cairo_fill(cr);
    });
    paintShape(canvas, hexColour(0xFF0000), [&](cairo_t* cr) {
        radialBarPath(cr, a84, 104.0, 122.0, 2.2);
        radialBarPath(cr, a223, 104.0, 122.0, 2.2);
        cairo_fill(cr);
    });
    paintShape(canvas, hexColour(0x1D4CE1), [&](cairo_t* cr) {
        radialBarPath(cr, a100, 104.0, 122.0, 2.0);
        cairo_fill(cr);
    });

    // Temperature window: its marks and labels outside, its title inside, close under the
    // window and clear of "40".
    paintShape(canvas, MARK_WHITE, [&](cairo_t* cr) {
        for (double deg : {-12.0, -6.0, 0.0, 6.0, 12.0}) {
            radialBarPath(cr, deg, 102.5, 107.0, 1.4);
        }
        cairo_fill(cr);
        setFont(cr, FONT_SANS_CONDENSED_BOLD, 7.0);
        const char* labels[3] = {"+30", "0", "-30"};
        const double angles[3] = {-12.0, 0.0, 12.0};
        for (int i = 0; i < 3; ++i) {
            double x, y;
            polar(113.0, angles[i], x, y);
            textAt(cr, labels[i], x, y, 0.0);
        }
    });
    paintCrispShape(canvas, MARK_WHITE, [&](cairo_t* cr) {
        setFont(cr, FONT_SANS_CONDENSED_BOLD, 9.0, true, 8.0);
        textAt(cr,
               "TEMP \xC2\xB0"
               "C",
               C, 63.0, 0.0, true);
    });

    // "TAS" stacked just counter-clockwise of the TAS window's start: one column, the letters
    // centred on it and evenly spaced.
    paintCrispShape(canvas, MARK_WHITE, [&](cairo_t* cr) {
        setFont(cr, FONT_SANS_CONDENSED_BOLD, 8.5, true);
        const char* letters[3] = {"T", "A", "S"};
        for (int i = 0; i < 3; ++i) {
            textAt(cr, letters[i], 151.0, 192.0 + 9.5 * i, 0.0, true);
        }
    });

    paintShape(canvas, MARK_WHITE, [&](cairo_t* cr) {
        setFont(cr, FONT_SANS_CONDENSED_BOLD, 8.0);
        textAt(cr, "KNOTS", C, 148.0, 0.0);
        textAt(cr, "AIRSPEED", C, 158.0, 0.0);
        setFont(cr, FONT_SCRIPT, 20.0);
        textAt(cr, "Quillmore", C, 92.0, 0.0);
    });

    // A dark bezel line round the dial.
    paintShape(canvas, hexColour(0x2C2C2C), [&](cairo_t* cr) {
        cairo_arc(cr, C, C, 123.0, 0, 2 * PI);
        cairo_arc_negative(cr, C, C, 122.0, 2 * PI, 0);
        cairo_fill(cr);
    });

    cutShape(canvas, [&](cairo_t* cr) {
        sectorPath(cr, TEMP_WINDOW_INNER, TEMP_WINDOW_OUTER, TEMP_WINDOW_FROM, TEMP_WINDOW_TO);
        sectorPath(cr, TAS_WINDOW_INNER, TAS_WINDOW_OUTER, TAS_WINDOW_FROM, TAS_WINDOW_TO);
        cairo_fill(cr);
    });
    return toImage8(canvas);
}

Image8 drawNeedle(int dpi) {
    Canvas canvas = artCanvas(DIAL_SIZE, dpi, hexColour(0x000000), 0.0f);
    const Rgb dark = hexColour(0x191919);
    // The tail and its counterweight, with a faint lighter rim so the dark metal reads
    // against the dark dial.
    auto tail = [&](double inset) {
        return [=](cairo_t* cr) {
            cairo_rectangle(cr, C - 5.5 + inset, C, 11.0 - 2.0 * inset, 34.0);
            cairo_fill(cr);
            cairo_arc(cr, C, C + 34.0, 11.0 - inset, 0, 2 * PI);
            cairo_fill(cr);
        };
    };
    paintShape(canvas, hexColour(0x333333), tail(0.0));
    paintShape(canvas, dark, tail(1.0));
    // The shaft's sides lie on pixel edges at every size, so it stays sharp: its width in
    // pixels is the whole number nearest 8 units that has the parity of the image's side.
    const int parity = canvas.width % 2;
    const int shaftPixels =
        2 * static_cast<int>(std::floor((8.0 * canvas.scale - parity) / 2.0 + 0.5)) + parity;
    const double half = shaftPixels / 2.0 / canvas.scale;
    paintShape(canvas, hexColour(0xE6E6E6), [&](cairo_t* cr) {
        cairo_move_to(cr, C - half, C);
        cairo_line_to(cr, C - half, 44.0);
        cairo_line_to(cr, C, 24.0);
        cairo_line_to(cr, C + half, 44.0);
        cairo_line_to(cr, C + half, C);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
    paintShape(canvas, hexColour(0x333333), [&](cairo_t* cr) {
        cairo_arc(cr, C, C, 10.0, 0, 2 * PI);
        cairo_fill(cr);
    });
    paintShape(canvas, dark, [&](cairo_t* cr) {
        cairo_arc(cr, C, C, 9.0, 0, 2 * PI);
        cairo_fill(cr);
    });
    paintShape(canvas, hexColour(0x0A0A0A), [&](cairo_t* cr) {
        cairo_arc(cr, C, C, 3.5, 0, 2 * PI);
        cairo_fill(cr);
    });
    Image8 image = toImage8(canvas);
    bleedTransparentColour(image);
    mirrorLeftHalf(image);
    return image;
}

Image8 drawRing(int dpi) {
    Canvas canvas = artCanvas(DIAL_SIZE, dpi, hexColour(0xFFFFFF), 1.0f);
    const Rgb black = hexColour(0x000000);
    for (int knots = 120; knots <= 250; knots += 5) {
        double deg = ringTasAngle(knots);
        bool isLong = knots % 10 == 0;
        paintShape(canvas, black, [&](cairo_t* cr) {
            radialBarPath(cr, deg, isLong ? 116.0 : 119.0, 124.0, isLong ? 1.6 : 1.2);
            cairo_fill(cr);
        });
        if (isLong) {
            double x, y;
            polar(110.0, deg, x, y);
            std::string text = std::to_string(knots);
            // Turned text cannot be hinted: a heavier face and a crisp edge keep it firm.
            paintCrispShape(canvas, black, [&](cairo_t* cr) {
                setFont(cr, FONT_SANS_BOLD, 9.5, false, 8.5);
                textAt(cr, text.c_str(), x, y, deg + 180.0);
            });
        }
    }
    paintShape(canvas, hexColour(0xFF0000), [&](cairo_t* cr) {
        radialBarPath(cr, ringTasAngle(223), 115.0, 124.0, 2.0);
        cairo_fill(cr);
    });

    const Rgb grey = hexColour(0x5A5A5A);
    const Rgb darkGrey = hexColour(0x3A3A3A); // the digits, for contrast on white
    for (int v = 0; v <= 22; ++v) {
        double deg = ringSmallScaleAngle(v);
        bool odd = v % 2 != 0;
        paintShape(canvas, grey, [&](cairo_t* cr) {
            radialBarPath(cr, deg, odd ? 90.0 : 95.0, 100.5, 1.2);
            cairo_fill(cr);
        });
        if (!odd) {
            double x, y;
            polar(86.0, deg, x, y);
            std::string text = std::to_string(v);
            // Taller than wide, so the two-digit values keep apart and "6" and "8" stay open.
            paintCrispShape(canvas, darkGrey, [&](cairo_t* cr) {
                setFont(cr, FONT_SANS_BOLD, 8.5, false, v < 10 ? 8.0 : 6.8);
                textAt(cr, text.c_str(), x, y, deg);
            });
        }
    }

    // The disc stops a unit short of the image's edge: the outermost texels stay clear, so a
    // turned ring, whose filter clamps to them, leaves no light slivers beside the face. The
    // face hides everything beyond radius 122 anyway.
    cutShape(canvas, [&](cairo_t* cr) {
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_rectangle(cr, 0, 0, DIAL_SIZE, DIAL_SIZE);
        cairo_arc(cr, C, C, DIAL_SIZE / 2.0 - 1.0, 0, 2 * PI);
        cairo_fill(cr);
    });
    Image8 image = toImage8(canvas);
    bleedTransparentColour(image);
    return image;
}

Image8 drawGlow(int dpi) {
    // A radial gradient about the bright spot: orange there, the warm brown at the centre and
    // black at the far (lower left) edge.
    const double fx = 195.0, fy = 34.0, radius = 122.5;
    const double toCentre = std::hypot(C - fx, C - fy);
    const double toFarEdge = toCentre + radius;
    const Rgb bright = hexColour(0xF1A00C), middle = hexColour(0x7B5206);
    Canvas canvas = artCanvas(DIAL_SIZE, dpi, middle, 0.0f);
    const double s = canvas.scale;
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            double d = std::hypot(x + 0.5 - fx * s, y + 0.5 - fy * s) / s;
            Rgb c;
            if (d <= toCentre) {
                float t = static_cast<float>(d / toCentre);
                c = {bright.r + (middle.r - bright.r) * t, bright.g + (middle.g - bright.g) * t,
                     bright.b + (middle.b - bright.b) * t};
            } else {
                float t =
                    static_cast<float>(std::min(1.0, (d - toCentre) / (toFarEdge - toCentre)));
                c = {middle.r * (1 - t), middle.g * (1 - t), middle.b * (1 - t)};
            }
            float* p = &canvas.rgba[(static_cast<size_t>(y) * canvas.width + x) * 4];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = discCoverage(x, y, C * s, C * s, radius * s);
        }
    }
    Image8 image = toImage8(canvas);
    bleedTransparentColour(image);
    return image;
}

Image8 drawLampDot(int dpi) {
    Canvas canvas = artCanvas(LAMP_SIZE, dpi, hexColour(0xFF0000), 0.0f);
    const int side = canvas.width;
    const double s = canvas.scale;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            canvas.rgba[(static_cast<size_t>(y) * side + x) * 4 + 3] =
                discCoverage(x, y, 15.0 * s, 15.0 * s, 5.0 * s);
        }
    }
    // Up and right of the centre: its lower left corner is the centre, rounded up to a pixel
    // edge where the side is odd. At 100 % it is a square of whole pixels (3 x 3 is as round
    // as it gets); above, the round spot it stands for, in the same box.
    const int corner = (side + 1) / 2;
    const int spot = scaledLength(3, dpi);
    const Rgb highlight = hexColour(0xCCCCCC);
    const double spotX = corner + spot / 2.0, spotY = corner - spot / 2.0;
    for (int y = corner - spot; y < corner; ++y) {
        for (int x = corner; x < corner + spot; ++x) {
            float* p = &canvas.rgba[(static_cast<size_t>(y) * side + x) * 4];
            float a = dpi == GAUGE_BASE_DPI ? 1.0f : discCoverage(x, y, spotX, spotY, spot / 2.0);
            p[0] = highlight.r * a + p[0] * (1.0f - a);
            p[1] = highlight.g * a + p[1] * (1.0f - a);
            p[2] = highlight.b * a + p[2] * (1.0f - a);
            p[3] = a + p[3] * (1.0f - a);
        }
    }
    return toImage8(canvas);
}

Image8 drawLampHalo(int dpi) {
    Canvas canvas = artCanvas(LAMP_SIZE, dpi, hexColour(0xFF0000), 0.0f);
    const int side = canvas.width;
    const double s = canvas.scale;
    const double hole = 4.5, outer = 15.0, peak = 176.0 / 255.0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            double r = std::hypot(x + 0.5 - 15.0 * s, y + 0.5 - 15.0 * s) / s;
            double a = r < hole ? 0.0 : peak * (outer - r) / (outer - hole);
            canvas.rgba[(static_cast<size_t>(y) * side + x) * 4 + 3] =
                static_cast<float>(std::max(0.0, a));
        }
    }
    return toImage8(canvas);
}
