// The composition behind gauge_render.h, open to the tool and the tests: which layer draws,
// and which PNG files the six sprites come from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gauge_scale.h"
#include "sprite_layer.h"

struct EmbeddedPng {
    const uint8_t* data;
    size_t size;
};

// The six PNG files in the order the sprites are decoded.
struct GaugePngSet {
    EmbeddedPng face;
    EmbeddedPng needle;
    EmbeddedPng ring;
    EmbeddedPng lampDot;
    EmbeddedPng glow;
    EmbeddedPng lampHalo;
};

struct GaugeSprites {
    GaugeScale scale; // the surface's; every length of the picture is its scaledLength at it
    // The built-in set loadGaugeSprites last chose (one of GAUGE_IMAGE_DPIS); 0 before.
    int imageDpi;
    SpriteImage* faceImage;
    SpriteImage* needleImage;
    SpriteImage* ringImage;
    SpriteImage* lampDotImage;
    SpriteImage* glowImage;
    SpriteImage* lampHaloImage;
    SpriteView* needleView;
    SpriteView* faceView;
    SpriteView* ringView;
    SpriteView* lampDotView;
    SpriteView* glowView;
    SpriteView* lampHaloView;
};

// The sprites and scale the composition draws with now.
const GaugeSprites& loadedGaugeSprites();

// The images built into the program drawn for imageDpi, one of GAUGE_IMAGE_DPIS (gauge_scale.h);
// any other DPI gives an empty set (every data null, size 0).
GaugePngSet embeddedGaugePngsForDpi(int imageDpi);

// loadGaugeSprites from other PNG files than the built-in ones; each is brought to its side at
// the surface's DPI (scaledLength of 246 or 30) when it has another.
void loadGaugeSpritesFrom(const GaugePngSet& pngs);

// Which built-in set serves a scale: the first set whose dial is at least the dial's side at that
// scale (at a display scale, the set drawn for it, else the nearest larger one, to be reduced);
// above the largest there is no larger set, and the largest is enlarged.
int gaugeImageDpiForScale(GaugeScale scale);
