// The gauge's six images and the icon's source picture. The art is laid out in the pixels of
// the 96 dpi images; at another DPI each image is scaledLength of its 96 dpi side and the same
// art is drawn scaled to fill it.
#pragma once

#include "canvas.h"

#include <string>

constexpr int DIAL_SIZE = 246;
constexpr int LAMP_SIZE = 30;
constexpr double DIAL_CENTRE = 123.0; // on pixel edges

// The windows cut in the face.
constexpr double TEMP_WINDOW_INNER = 82.5;
constexpr double TEMP_WINDOW_OUTER = 101.0;
constexpr double TEMP_WINDOW_FROM = -14.0;
constexpr double TEMP_WINDOW_TO = 14.0;
constexpr double TAS_WINDOW_INNER = 105.0;
constexpr double TAS_WINDOW_OUTER = 122.0;
constexpr double TAS_WINDOW_FROM = 166.0;
constexpr double TAS_WINDOW_TO = 251.0;

// The ring's TAS scale: linear, 120 kt at 141 degrees and 250 kt at 358 degrees.
double ringTasAngle(double knots);
// The ring's small scale: value v at 1.5 + 3.67 v degrees.
double ringSmallScaleAngle(double value);

// Loads the fonts; false when one is missing.
bool loadArtFonts(std::string& error);

// `dpi` is one of GAUGE_IMAGE_DPIS (gauge_scale.h).
Image8 drawFace(int dpi);
Image8 drawNeedle(int dpi);
Image8 drawRing(int dpi);
Image8 drawGlow(int dpi);
Image8 drawLampDot(int dpi);
Image8 drawLampHalo(int dpi);
