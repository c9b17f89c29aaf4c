// What the gauge shows: the drawing surface over the window's client area, the six built-in
// sprites and the composition of one frame, at the display's scale.
#pragma once

#include <cstdint>

#include "gauge_scale.h"

// The surface's side at 100 %; at another DPI it is scaledLength(SURFACE_SIZE, dpi).
constexpr int SURFACE_SIZE = 266;

// The picture's scale on a monitor of `dpi`: a side chosen in the settings ("Size", 0 when there
// is none) holds at every DPI; without one the display scale decides.
constexpr GaugeScale gaugeScaleFor(int32_t dpi, int32_t chosenSide) {
    return chosenSide > 0 ? GaugeScale{chosenSide, SURFACE_SIZE} : dpiScale(dpi);
}
// The client area's side by that rule.
constexpr int32_t gaugeClientSide(int32_t dpi, int32_t chosenSide) {
    return scaledLength(SURFACE_SIZE, gaugeScaleFor(dpi, chosenSide));
}

// Start-up step before the window exists: the installed sprite layer (spriteLayerUsePlatform;
// Direct3D 9 in the program) readies itself. A failure is not reported here; openDrawingSurface
// then gives false. Every call here before a layer is installed stops the program.
void initDrawingLayer();
// `window` is the gauge window's HWND (as a plain pointer, so this header needs no windows.h);
// its client area is the surface, scaledLength(SURFACE_SIZE, scale) square.
bool openDrawingSurface(void* window, GaugeScale scale);
// The images of the surface's DPI: the set drawn for it, else the nearest larger set reduced
// (above the largest set, that one enlarged), by the same area filter for every layer.
void loadGaugeSprites();
// The picture's scale changed: the sprites are released, the surface takes its side at `scale`
// and the sprites are loaded again for it. The next frame is drawn at the new scale; nothing
// when the picture has that scale already.
void changeDrawingScale(GaugeScale scale);
// What one frame shows, all decided before it is composed (frameInputsFor makes it from the
// readings and the settings).
struct FrameInputs {
    float needleAngle; // degrees clockwise from twelve o'clock
    int32_t ringAngle; // degrees clockwise; turned into a float when applied
    bool lamp;         // the red no-link lamp
    bool glow;         // the warm light glow
};
// Draws and presents one whole frame.
void composeFrame(const FrameInputs& frame);
// Shows the last presented frame again, for the window's paint requests.
void repaintLastFrame();
void releaseGaugeSprites();
void closeDrawingSurface();
