/*
 * Draws a simplified dial at each icon size and packs the drawings into one ICO file. The drawing
 * takes its angles from the gauge's calibration and its windows from the art header, and changes
 * line widths and detail by size so that small icons stay legible. Each entry is then encoded by
 * width and depth: PNG from 256 pixels, otherwise a bitmap with either a palette built by median
 * cut or full BGRA, followed by a one-bit mask. The writer encodes all entries before it lays out
 * the directory, because the directory needs their sizes and offsets.
 */
#include "icon.h"

#include "art.h"
#include "calibration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

const double PI = 3.14159265358979323846;

double rad(double deg) {
    return deg * PI / 180.0;
}
// Dial angles run clockwise from the top, while cairo measures from the positive x axis, also
// clockwise with y pointing down. Dial 90 therefore becomes cairo 0.
double cairoAngle(double deg) {
    return rad(deg - 90.0);
}
// Arcs, marks and needle all get their angles here, so they agree with one another and follow any
// change in the calibration.
double knotsAngle(double knots) {
    return airspeedToNeedleAngle(static_cast<float>(knots));
}

using Colour = std::array<uint8_t, 3>;

// Median cut down to `maxColours`: boxes of distinct colours, weighted by how often each
// occurs, split across their widest channel until there are enough.
std::vector<Colour> medianCut(const std::map<Colour, int>& histogram, size_t maxColours) {
    struct Entry {
        Colour colour;
        int count;
    };
    std::vector<std::vector<Entry>> boxes(1);
    for (const auto& [colour, count] : histogram) {
        boxes[0].push_back({colour, count});
    }
    auto widest = [](const std::vector<Entry>& box, int& channel) {
        // Starting at -1 lets even a box with no spread set the channel.
        int best = -1;
        for (int c = 0; c < 3; ++c) {
            int lo = 255, hi = 0;
            for (const Entry& e : box) {
                lo = std::min<int>(lo, e.colour[c]);
                hi = std::max<int>(hi, e.colour[c]);
            }
            if (hi - lo > best) {
                best = hi - lo;
                channel = c;
            }
        }
        return best;
    };
    while (boxes.size() < maxColours) {
        size_t pick = boxes.size();
        long bestScore = 0;
        int pickChannel = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            // A box with a single colour can't be divided, however many pixels it has.
            if (boxes[i].size() < 2) {
                continue;
            }
            int channel = 0;
            long pixels = 0;
            for (const Entry& e : boxes[i]) {
                pixels += e.count;
            }
            // Wide boxes and populous boxes both rank high. A spread of 10 over 200 pixels scores
            // 11 * 200 = 2200, and adding one keeps the score above zero for any box with pixels.
            long score = static_cast<long>(widest(boxes[i], channel) + 1) * pixels;
            if (score > bestScore) {
                bestScore = score;
                pick = i;
                pickChannel = channel;
            }
        }
        // No box can be split any more: the image has fewer distinct colours than allowed, and
        // each already has its own box.
        if (pick == boxes.size()) {
            break;
        }
        std::vector<Entry>& box = boxes[pick];
        std::sort(box.begin(), box.end(), [&](const Entry& a, const Entry& b) {
            return a.colour[pickChannel] < b.colour[pickChannel];
        });
        long total = 0, half = 0;
        for (const Entry& e : box) {
            total += e.count;
        }
        size_t split = 1;
        // Finds the weighted median: the lower part grows until it holds half the pixels. Counts
        // 5, 1, 1, 1 split after the first entry, since 5 * 2 >= 8. The loop stops one short of
        // the end, so counts 1, 1, 6 split after the second and neither part is ever empty.
        for (size_t i = 0; i + 1 < box.size(); ++i) {
            half += box[i].count;
            split = i + 1;
            if (half * 2 >= total) {
                break;
            }
        }
        // The upper part is copied out before the box is shortened. The push may move all boxes in
        // memory, so the reference `box` must not be used after it.
        std::vector<Entry> upper(box.begin() + static_cast<long>(split), box.end());
        box.resize(split);
        boxes.push_back(upper);
    }
    std::vector<Colour> palette;
    for (const auto& box : boxes) {
        double sum[3] = {0, 0, 0};
        long total = 0;
        for (const Entry& e : box) {
            for (int c = 0; c < 3; ++c) {
                sum[c] += static_cast<double>(e.colour[c]) * e.count;
            }
            total += e.count;
        }
        // An image with no visible pixels leaves one empty box; skipping it avoids dividing by
        // zero and gives an empty palette.
        if (total > 0) {
            palette.push_back({static_cast<uint8_t>(std::lround(sum[0] / total)),
                               static_cast<uint8_t>(std::lround(sum[1] / total)),
                               static_cast<uint8_t>(std::lround(sum[2] / total))});
        }
    }
    return palette;
}

// Compares squared RGB distances from index `from` on, so a caller can keep the first entries out
// of the choice. On a tie the lowest index wins.
int nearest(const std::vector<Colour>& palette, const Colour& c, size_t from) {
    int best = static_cast<int>(from);
    long bestDistance = 1L << 40;
    for (size_t i = from; i < palette.size(); ++i) {
        long d = 0;
        for (int k = 0; k < 3; ++k) {
            long delta = static_cast<long>(palette[i][k]) - c[k];
            d += delta * delta;
        }
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// The low byte goes first, as the ICO and bitmap formats require: 0x1234 is stored as 34 12.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The transparency mask, bottom row first, rows padded to four bytes.
void appendMask(std::vector<uint8_t>& out, const Image8& image) {
    const int w = image.width, h = image.height;
    // Rounds up to whole 32-bit words: a width of 48 gives (79 / 32) * 4 = 8 bytes, although 6
    // would hold the bits.
    const int maskStride = ((w + 31) / 32) * 4;
    for (int y = h - 1; y >= 0; --y) {
        std::vector<uint8_t> row(static_cast<size_t>(maskStride), 0);
        for (int x = 0; x < w; ++x) {
            if (image.rgba[(static_cast<size_t>(y) * w + x) * 4 + 3] < 128) {
                // A set bit marks a transparent pixel, and the leftmost pixel is the highest bit:
                // x = 10 sets 0x20 in byte 1. The threshold of 128 must match the one in
                // encodePalettised, or mask and colour indices would disagree.
                row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
}

void appendBitmapHeader(std::vector<uint8_t>& out, const Image8& image, int bitsPerPixel,
                        uint32_t dataSize, uint32_t colours) {
    put32(out, 40);
    put32(out, static_cast<uint32_t>(image.width));
    // In an icon the height counts the colour rows and the mask rows together, hence twice the
    // image's.
    put32(out, static_cast<uint32_t>(image.height * 2));
    put16(out, 1);
    put16(out, static_cast<uint32_t>(bitsPerPixel));
    put32(out, 0);
    put32(out, dataSize);
    put32(out, 0);
    put32(out, 0);
    put32(out, colours);
    put32(out, 0);
}

// A 256-colour entry: header, palette, colour rows (bottom row first, padded to four bytes)
// and the mask.
std::vector<uint8_t> encodePalettised(const Image8& image) {
    const int w = image.width, h = image.height;
    std::map<Colour, int> histogram;
    for (int i = 0; i < w * h; ++i) {
        const uint8_t* p = &image.rgba[static_cast<size_t>(i) * 4];
        // Pixels the mask will hide are left out, so they don't use up palette colours.
        if (p[3] >= 128) {
            ++histogram[{p[0], p[1], p[2]}];
        }
    }
    // Entry 0 stays black: masked pixels must carry it so the screen shows through unchanged.
    std::vector<Colour> palette{{0, 0, 0}};
    for (const Colour& c : medianCut(histogram, 255)) {
        palette.push_back(c);
    }
    // The header announces 256 colours, so the table must be filled up even when the image needs
    // fewer; otherwise the rows would start too early.
    palette.resize(256, Colour{0, 0, 0});

    // Rounds the row up to a multiple of four: 30 becomes 33 & ~3 = 32.
    const int colourStride = (w + 3) & ~3;
    const int maskStride = ((w + 31) / 32) * 4;
    std::vector<uint8_t> out;
    appendBitmapHeader(out, image, 8, static_cast<uint32_t>((colourStride + maskStride) * h), 256);
    for (const Colour& c : palette) {
        // Palette entries are stored blue, green, red and a zero byte.
        out.push_back(c[2]);
        out.push_back(c[1]);
        out.push_back(c[0]);
        out.push_back(0);
    }
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < colourStride; ++x) {
            int index = 0;
            if (x < w) {
                const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * w + x) * 4];
                if (p[3] >= 128) {
                    // The search starts at 1, so a visible black pixel doesn't take the entry kept
                    // for masked ones. Hidden pixels and row padding keep index 0.
                    index = nearest(palette, {p[0], p[1], p[2]}, 1);
                }
            }
            out.push_back(static_cast<uint8_t>(index));
        }
    }
    appendMask(out, image);
    return out;
}

// A 32-bit entry: header, BGRA rows bottom row first, and the mask for those who ignore alpha.
std::vector<uint8_t> encodeTrueColour(const Image8& image) {
    const int w = image.width, h = image.height;
    const int maskStride = ((w + 31) / 32) * 4;
    std::vector<uint8_t> out;
    // Rows of four-byte pixels are already aligned, so just the mask needs a padded stride.
    appendBitmapHeader(out, image, 32, static_cast<uint32_t>((w * 4 + maskStride) * h), 0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * w + x) * 4];
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
            out.push_back(p[3]);
        }
    }
    appendMask(out, image);
    return out;
}

std::vector<uint8_t> encodeEntry(const IconEntry& entry) {
    // Large images are far smaller as PNG than as raw rows. The depth then has no say in the
    // encoding; it still goes into the directory.
    if (entry.image.width >= 256) {
        return encodeSmallestPng(entry.image);
    }
    return entry.bitsPerPixel == 8 ? encodePalettised(entry.image) : encodeTrueColour(entry.image);
}

} // namespace

Image8 drawIconMiniature(int size, double knots) {
    // The canvas keeps scale 1.0 and shapes are drawn in pixels. Radii in dial units are
    // multiplied by `s` by hand, so that line widths can be given in pixels where they must not
    // shrink with the dial. At size 16, `s` is about 0.065.
    const double s = size / static_cast<double>(DIAL_SIZE);
    const double c = size / 2.0;
    Canvas canvas = makeCanvas(size, size, hexColour(0x141414), 0.0f);
    auto sector = [&](cairo_t* cr, double inner, double outer, double from, double to) {
        // Without a new sub-path cairo would draw a line from the previous sector's end to this
        // one's start. The sector goes out along the outer arc and back along the inner; filling
        // is left to the caller, so several sectors can share one fill.
        cairo_new_sub_path(cr);
        cairo_arc(cr, c, c, outer * s, cairoAngle(from), cairoAngle(to));
        cairo_arc_negative(cr, c, c, inner * s, cairoAngle(to), cairoAngle(from));
        cairo_close_path(cr);
    };
    // The radii are in dial units but the width is in pixels. Restoring undoes the rotation and
    // keeps the path, so bars at different angles gather in one path.
    auto bar = [&](cairo_t* cr, double deg, double inner, double outer, double width) {
        cairo_save(cr);
        cairo_translate(cr, c, c);
        cairo_rotate(cr, rad(deg));
        cairo_rectangle(cr, -width / 2.0, -outer * s, width, (outer - inner) * s);
        cairo_restore(cr);
    };
    // A lighter bezel so the dark dial stands out on a dark task bar.
    paintShape(canvas, hexColour(0x8C8C8C), [&](cairo_t* cr) {
        cairo_arc(cr, c, c, c, 0, 2 * PI);
        cairo_fill(cr);
    });
    // Lines of fixed pixel widths at the small sizes, growing with the dial at the large ones.
    const double rim = std::max(size >= 32 ? 1.5 : 1.0, 3.0 * s);
    paintShape(canvas, hexColour(0x141414), [&](cairo_t* cr) {
        cairo_arc(cr, c, c, c - rim, 0, 2 * PI);
        cairo_fill(cr);
    });
    // The rim's colours, widened a little so they survive the small size.
    const double band = size >= 32 ? 96.0 : 84.0;
    // Turns the rim's pixels back into dial units, so the colours end where the bezel begins:
    // about 107.6 at size 16, where the rim is one pixel.
    const double edge = 123.0 - rim / s;
    paintShape(canvas, hexColour(0xFDFDFD), [&](cairo_t* cr) {
        sector(cr, band, edge, knotsAngle(74), knotsAngle(84));
        // From 84 kt the white takes just the inner half of the band; the green drawn next fills
        // the outer half.
        sector(cr, band, (band + edge) / 2.0, knotsAngle(84), knotsAngle(123));
        cairo_fill(cr);
    });
    paintShape(canvas, hexColour(0x07A00A), [&](cairo_t* cr) {
        // Up to the TAS window only: past its end the band is too narrow for a piece of green.
        sector(cr, (band + edge) / 2.0, edge, knotsAngle(84), TAS_WINDOW_FROM);
        cairo_fill(cr);
    });
    paintShape(canvas, hexColour(0xFFCC00), [&](cairo_t* cr) {
        sector(cr, band, edge, knotsAngle(195), knotsAngle(223));
        cairo_fill(cr);
    });
    paintShape(canvas, hexColour(0xFF0000), [&](cairo_t* cr) {
        // Ten dial units wide, but at least a pixel: about 10.4 pixels at size 256 and 1 at size
        // 16.
        bar(cr, knotsAngle(223), band, edge, std::max(1.0, 2.5 * s * 4));
        cairo_fill(cr);
    });
    if (size >= 32) {
        // The ring showing through the face's two windows.
        paintShape(canvas, hexColour(0xF4F4F4), [&](cairo_t* cr) {
            // Painted after the coloured arcs, so the window covers whatever part of them lies
            // under it.
            sector(cr, band, edge, TAS_WINDOW_FROM, TAS_WINDOW_TO);
            sector(cr, TEMP_WINDOW_INNER - 6.0, TEMP_WINDOW_OUTER, TEMP_WINDOW_FROM,
                   TEMP_WINDOW_TO);
            cairo_fill(cr);
        });
    }
    if (size >= 128) {
        // Large enough for the face's own marks: every 5 kt, longer every 10, as wide as the
        // gauge draws them.
        paintShape(canvas, hexColour(0xFFFFFF), [&](cairo_t* cr) {
            for (int k = 40; k <= 260; k += 5) {
                const bool isLong = k % 10 == 0;
                // The marks share their outer end, 4 units inside the band, and differ in how far
                // they reach inwards: with the band at 96, long ones run from 79 to 92 and short
                // ones from 85 to 92.
                bar(cr, knotsAngle(k), band - 4.0 - (isLong ? 13.0 : 7.0), band - 4.0,
                    (isLong ? 2.0 : 1.5) * s);
            }
            cairo_fill(cr);
        });
    } else if (size >= 32) {
        // Marks every 20 kt, and from 64 pixels shorter ones between them.
        const double markWidth = std::max(size >= 48 ? 1.3 : 1.0, 2.6 * s);
        paintShape(canvas, hexColour(0xFFFFFF), [&](cairo_t* cr) {
            for (int k = 40; k <= 260; k += 20) {
                bar(cr, knotsAngle(k), band - 26.0, band - 4.0, markWidth);
            }
            if (size >= 64) {
                // Starts at 50 so that these marks fall midway between the ones above.
                for (int k = 50; k <= 250; k += 20) {
                    bar(cr, knotsAngle(k), band - 14.0, band - 4.0, markWidth * 0.8);
                }
            }
            cairo_fill(cr);
        });
    } else {
        // Below 32 pixels a few whole-pixel dots inside the arcs say "dial": one every 40 kt.
        paintShape(canvas, hexColour(0xFFFFFF), [&](cairo_t* cr) {
            for (int k = 40; k <= 240; k += 40) {
                // Turns a dial angle into a direction with y pointing down: angle 0 gives (0, -1),
                // straight up.
                double dx = std::sin(rad(knotsAngle(k))), dy = -std::cos(rad(knotsAngle(k)));
                double r = (band - 14.0) * s;
                // Rounding down to the pixel grid makes each dot cover one pixel fully instead of
                // spreading grey over up to four.
                cairo_rectangle(cr, std::floor(c + r * dx), std::floor(c + r * dy), 1.0, 1.0);
            }
            cairo_fill(cr);
        });
    }
    // The needle at the given speed, with its hub. From 128 pixels it has the gauge's own
    // proportions: a shaft 8 units wide and a tip 20 units long.
    const double needleDeg = knotsAngle(knots);
    const bool fine = size >= 128;
    // Below 128 pixels the shaft is widened by 1.6 and held to at least 1.6 pixels: about 3.3 at
    // size 64, and the minimum at size 16.
    const double shaft = fine ? 8.0 * s : std::max(1.6, 8.0 * s * 1.6);
    const double reach = size >= 32 ? 103.0 : 112.0;
    const double tip = fine ? 20.0 : 15.0;
    paintShape(canvas, hexColour(0xF2F2F2), [&](cairo_t* cr) {
        cairo_save(cr);
        cairo_translate(cr, c, c);
        cairo_rotate(cr, rad(needleDeg));
        cairo_move_to(cr, -shaft / 2.0, 0.0);
        // The needle is drawn pointing up from the centre and turned by the rotation. Its tip lies
        // at `reach`, and the sides start to taper `tip` units before it.
        cairo_line_to(cr, -shaft / 2.0, -(reach - tip) * s);
        cairo_line_to(cr, 0.0, -reach * s);
        cairo_line_to(cr, shaft / 2.0, -(reach - tip) * s);
        cairo_line_to(cr, shaft / 2.0, 0.0);
        cairo_close_path(cr);
        cairo_restore(cr);
        cairo_fill(cr);
    });
    // Painted last, so the hub covers the needle's square end at the centre.
    paintShape(canvas, hexColour(0x4A4A4A), [&](cairo_t* cr) {
        cairo_arc(cr, c, c, size >= 32 ? (fine ? 10.0 : 18.0) * s : 1.3, 0, 2 * PI);
        cairo_fill(cr);
    });
    return toImage8(canvas);
}

std::vector<IconEntry> drawIconEntries() {
    std::vector<IconEntry> entries;
    // These sizes are stored with full alpha. The 8-bit entries below repeat three of them for
    // displays that use a palette.
    for (int size : {256, 64, 48, 40, 32, 24, 20, 16}) {
        entries.push_back({drawIconMiniature(size, 100.0), 32});
    }
    for (int size : {48, 32, 16}) {
        entries.push_back({drawIconMiniature(size, 100.0), 8});
    }
    return entries;
}

bool writeIco(const std::string& path, const std::vector<IconEntry>& entries) {
    std::vector<uint8_t> out;
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<uint32_t>(entries.size()));
    std::vector<std::vector<uint8_t>> encoded;
    for (const IconEntry& e : entries) {
        // Encoding everything first means that a failure returns before the file is opened,
        // leaving any existing icon as it was.
        encoded.push_back(encodeEntry(e));
        if (encoded.back().empty()) {
            return false;
        }
    }
    // Image data starts after the 6-byte header and 16 bytes per directory entry: with 11 entries,
    // at 182. Each entry then moves the offset on by its own encoded size.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const Image8& image = entries[i].image;
        out.push_back(static_cast<uint8_t>(image.width & 0xFF)); // 256 is written as 0
        out.push_back(static_cast<uint8_t>(image.height & 0xFF));
        out.push_back(0); // no colour count: 256 colours or more
        out.push_back(0);
        put16(out, 1);
        put16(out, static_cast<uint32_t>(entries[i].bitsPerPixel));
        put32(out, static_cast<uint32_t>(encoded[i].size()));
        put32(out, offset);
        offset += static_cast<uint32_t>(encoded[i].size());
    }
    // The data must follow in the directory's order with nothing between, since the offsets were
    // summed that way.
    for (const auto& e : encoded) {
        out.insert(out.end(), e.begin(), e.end());
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && ok;
}
