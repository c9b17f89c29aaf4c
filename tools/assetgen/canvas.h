// Straight-alpha float canvases that shapes are composited onto through cairo coverage masks,
// so a shape's colour stays exact at its anti-aliased edges, and the PNG files in and out.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Rgb {
    float r, g, b;
};

// 0xRRGGBB to channels of 0..1.
Rgb hexColour(uint32_t rgb);

struct Canvas {
    int width = 0;
    int height = 0;
    double scale = 1.0;      // pixels per unit of the shapes' coordinates
    std::vector<float> rgba; // straight alpha, each channel 0..1, rows top first
};

Canvas makeCanvas(int width, int height, Rgb fill, float alpha);

// Pixels of 8 bits per channel, straight RGBA, rows top first.
struct Image8 {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// Fills `cr` with paths drawn in an opaque source; its coverage is what the shape covers. The
// paths are in the canvas's units: cairo scales them to its pixels.
using ShapeFn = std::function<void(cairo_t* cr)>;

// Paints the shape in `colour` over the canvas (straight-alpha "over").
void paintShape(Canvas& canvas, Rgb colour, const ShapeFn& shape);
// The same for small text: the faint fringe of its coverage is dropped and the rest raised, so
// strokes a pixel or two wide come out at full strength instead of grey.
void paintCrispShape(Canvas& canvas, Rgb colour, const ShapeFn& shape);
// Cuts the shape out: alpha falls by the coverage, colour stays.
void cutShape(Canvas& canvas, const ShapeFn& shape);
// Coverage of a shape drawn `scale` pixels to the unit, 0..1 per pixel.
std::vector<float> shapeCoverage(int width, int height, double scale, const ShapeFn& shape);

Image8 toImage8(const Canvas& canvas);
// Gives fully transparent pixels the colour of the nearest visible pixel, so bilinear filtering
// of a turned image never pulls a foreign colour into its edges.
void bleedTransparentColour(Image8& image);

// How the image data is packed: libpng's row filter choice and zlib's strategy and memory level,
// always at level 9. The defaults are libpng's own (every filter tried per row).
struct PngPacking {
    int filters;
    int strategy;
    int memLevel;
};
const PngPacking DEFAULT_PNG_PACKING = {-1, -1, -1};

// The image as a PNG file, with no ancillary chunks.
std::vector<uint8_t> encodePng(const Image8& image,
                               const PngPacking& packing = DEFAULT_PNG_PACKING);
// The smallest of a few packings, the default among them.
std::vector<uint8_t> encodeSmallestPng(const Image8& image);
bool writePng(const std::string& path, const Image8& image);
bool writePngBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool readPng(const std::string& path, Image8& image);
