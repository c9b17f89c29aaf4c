// What the gauge shows: the drawing surface over the window's client area, the six built-in
// sprites and the composition of one frame.
#pragma once

constexpr int SURFACE_SIZE = 266;

// Start-up step before the window exists: PNG decoding and the sprite layer (Direct3D 9 in the
// product). A failure is not reported here; openDrawingSurface then gives false.
void initDrawingLayer();
// `window` is the gauge window's HWND (as a plain pointer, so this header needs no windows.h).
bool openDrawingSurface(void* window);
void loadGaugeSprites();
// Draws and presents one whole frame from needleAngle, ringAngle, gaugeReadings.lightsByte and
// settings.light.
void composeFrame(bool showLamp);
// Shows the last presented frame again, for the window's paint requests.
void repaintLastFrame();
void releaseGaugeSprites();
void closeDrawingSurface();
