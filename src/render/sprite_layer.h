// The thin 2D sprite layer under the gauge's picture: one table of operations, filled by the
// Direct3D 9 layer in the product and by the software layer (the picture's reference) or a
// recording double elsewhere. Portable: no platform headers.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t BACKGROUND_COLOR = 0x141414; // 0x00RRGGBB

// Blend factor codes; the values are Direct3D 9's D3DBLEND codes.
constexpr int SPRITE_BLEND_ZERO = 1;
constexpr int SPRITE_BLEND_SRCALPHA = 5;
constexpr int SPRITE_BLEND_INVSRCALPHA = 6;
constexpr int SPRITE_BLEND_DESTCOLOR = 9;

// One decoded image, loaded once and never changed.
struct SpriteImage {
    int32_t width;
    int32_t height;
    uint8_t* pixels; // red, green, blue, alpha (straight), top row first
    void* texture;   // the layer's own handle; null in the software layer
};

struct SpritePoint {
    float x;
    float y;
};

// What the composition draws; one per image.
struct SpriteView {
    const SpriteImage* image; // shared, not owned
    int32_t width;
    int32_t height;
    float angle; // radians, clockwise on screen
    // Turned corners top-left, top-right, bottom-left, bottom-right, on pixel edges and relative
    // to the drawing position; worked out again only when the angle is set.
    SpritePoint quad[4];
};

struct SpriteLayerPlatform {
    // Once at start-up, before the window exists; a failure shows later as openSurface false.
    void (*initLayer)();
    // A surface of side x side pixels over the window's client area, cleared to black.
    bool (*openSurface)(void* window, int32_t side);
    // The open surface takes a new side (the device reset with a new back buffer), cleared to
    // black; images and views are made again by the caller. False leaves no surface to draw on.
    bool (*resizeSurface)(int32_t side);
    void (*closeSurface)();
    void (*clearSurface)(uint32_t rgb);
    void (*beginSprites)();
    void (*setBlendFactors)(int source, int destination);
    // Opacity 0 to 255; a view that is none draws nothing.
    void (*drawView)(const SpriteView* view, int x, int y, int opacity);
    void (*endSprites)();
    void (*presentFrame)();
    // Shows the last presented frame again without composing a new one.
    void (*repaintLastFrame)();
    // Null when the bytes cannot be decoded or the texture cannot be made. A PNG of another
    // size than width x height is brought to it by the area filter (image_resample.h); width
    // or height 0 keeps the PNG's size.
    SpriteImage* (*loadSpriteImage)(const uint8_t* data, size_t size, int32_t width,
                                    int32_t height);
    void (*releaseSpriteImage)(SpriteImage* image);
    // Takes effect at the next beginSprites.
    void (*setSpriteFiltering)(bool bilinear);
};

// Installed once, by the entry point or a test fixture, before initDrawingLayer: the Direct3D 9
// layer in the program (win32_d3d9_sprite_layer.h), the software layer (the reference picture)
// or a recording double elsewhere.
void spriteLayerUsePlatform(const SpriteLayerPlatform* platform);

// Views are plain records whatever layer draws them, so they are made and turned here, not
// through the layer: null when the image is none.
SpriteView* createSpriteView(const SpriteImage* image);
// Absolute angle in degrees; a view that is none is left alone.
void setViewRotation(SpriteView* view, float degrees);
void releaseSpriteView(SpriteView* view);

// Image records around decoded pixels (see png_image.h); the pixels become the image's.
SpriteImage* newSpriteImage(int32_t width, int32_t height, uint8_t* pixels);
void deleteSpriteImage(SpriteImage* image);
