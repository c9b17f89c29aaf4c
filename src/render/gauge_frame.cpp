/*
 * Holds the gauge's scale, images and views in one file-wide record and draws each frame from it
 * through the installed table of layer operations. Opening the surface records the scale; loading
 * then picks an embedded PNG set for that scale, has the layer decode the images to their scaled
 * sides and makes one view per image. Composing only reads those views, turns two of them and
 * draws from back to front. A change of scale runs release, resize and load again in that order.
 * The table must be installed before the layer is initialised, and the scale set before sprites
 * are loaded.
 */
#include "gauge_frame.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "gauge_images.h"
#include "gauge_render.h"
#include "gauge_scale.h"

namespace {

// The composition's one state record: the surface's scale and the sprites drawn on it.
GaugeSprites gaugeSprites;

const SpriteLayerPlatform* spriteLayerPlatform;

// Called before its table is installed, the composition stops the program: its own fault.
const SpriteLayerPlatform* installedSpriteLayer() {
    if (spriteLayerPlatform == nullptr) {
        std::fprintf(stderr, "no sprite layer platform installed\n");
        std::abort();
    }
    return spriteLayerPlatform;
}

struct Placement {
    int x;
    int y;
};

// The picture at 100 %. At another scale every one of these lengths is its scaledLength; a
// shadow keeps its offset from what casts it, so it is placed by the scaled offset.
constexpr Placement GAUGE_AT = {10, 0};
constexpr Placement FACE_SHADOW_OFFSET = {5, 5};
constexpr Placement NEEDLE_SHADOW_OFFSET = {3, 3};
// Measured from the surface's corner, not from GAUGE_AT.
constexpr Placement LAMP_AT = {45, 35};
// With GAUGE_AT.x of 10 this leaves 10 pixels on either side of the 266 surface, and the face
// shadow ends at 15 + 246 = 261, still inside it.
constexpr int DIAL_IMAGE_SIDE = 246; // face, needle, ring and glow; they turn about its centre
constexpr int LAMP_IMAGE_SIDE = 30;
constexpr int OPAQUE = 255;
constexpr int SHADOW_OPACITY = 100;
constexpr int GLOW_OPACITY = 200;

Placement scaled(Placement p, GaugeScale scale) {
    return {scaledLength(p.x, scale), scaledLength(p.y, scale)};
}

// Adds two lengths that are already rounded. At 120 DPI the needle shadow's x is 13 + 4 = 17,
// while scaling 13 in one go would give 16.
Placement offsetBy(Placement p, Placement offset) {
    return {p.x + offset.x, p.y + offset.y};
}

SpriteImage* loadImage(const EmbeddedPng& png, int side) {
    return installedSpriteLayer()->loadSpriteImage(png.data, png.size, side, side);
}

} // namespace

// The index found in GAUGE_IMAGE_DPIS also selects the set, so both arrays must keep the same
// order; entries 0 to 5 fill the GaugePngSet members by position.
GaugePngSet embeddedGaugePngsForDpi(int imageDpi) {
    for (size_t i = 0; i < std::size(GAUGE_IMAGE_DPIS); ++i) {
        if (GAUGE_IMAGE_DPIS[i] == imageDpi) {
            const EmbeddedImageSet& set = EMBEDDED_IMAGE_SETS[i];
            return GaugePngSet{
                {set.data[0], set.size[0]}, {set.data[1], set.size[1]}, {set.data[2], set.size[2]},
                {set.data[3], set.size[3]}, {set.data[4], set.size[4]}, {set.data[5], set.size[5]},
            };
        }
    }
    return GaugePngSet{};
}

// Compares dial sides in pixels because a chosen side has no DPI of its own. For 400/266 the dial
// is 370, so a set drawn for 144 DPI, whose dial is 369, is passed over for a larger one.
int gaugeImageDpiForScale(GaugeScale scale) {
    const int dial = scaledLength(DIAL_IMAGE_SIDE, scale);
    for (int drawn : GAUGE_IMAGE_DPIS) {
        if (scaledLength(DIAL_IMAGE_SIDE, drawn) >= dial) {
            return drawn;
        }
    }
    return GAUGE_IMAGE_DPIS[std::size(GAUGE_IMAGE_DPIS) - 1];
}

// Refers to the live record, so later loads, releases and scale changes show through it.
const GaugeSprites& loadedGaugeSprites() {
    return gaugeSprites;
}

// Keeps only the pointer, so the table must outlive every later call.
void spriteLayerUsePlatform(const SpriteLayerPlatform* platform) {
    spriteLayerPlatform = platform;
}

void initDrawingLayer() {
    // Gives the record a nonzero denominator; scaledLength would divide by zero on the zeroed one.
    gaugeSprites.scale = dpiScale(GAUGE_BASE_DPI);
    installedSpriteLayer()->initLayer();
}

bool openDrawingSurface(void* window, GaugeScale scale) {
    gaugeSprites.scale = scale;
    return installedSpriteLayer()->openSurface(window, scaledLength(SURFACE_SIZE, scale));
}

// Overwrites the pointers without freeing them, so sprites already loaded must first go through
// releaseGaugeSprites. Leaves imageDpi as it was.
void loadGaugeSpritesFrom(const GaugePngSet& pngs) {
    const SpriteLayerPlatform* l = installedSpriteLayer();
    const int dial = scaledLength(DIAL_IMAGE_SIDE, gaugeSprites.scale);
    const int lamp = scaledLength(LAMP_IMAGE_SIDE, gaugeSprites.scale);
    // Nothing is checked: an image that fails leaves its view none and out of every frame.
    gaugeSprites.faceImage = loadImage(pngs.face, dial);
    gaugeSprites.needleImage = loadImage(pngs.needle, dial);
    gaugeSprites.ringImage = loadImage(pngs.ring, dial);
    gaugeSprites.lampDotImage = loadImage(pngs.lampDot, lamp);
    gaugeSprites.glowImage = loadImage(pngs.glow, dial);
    gaugeSprites.lampHaloImage = loadImage(pngs.lampHalo, lamp);
    // Views come after the images because each one borrows its image's pointer; a null image gives
    // a null view.
    gaugeSprites.needleView = createSpriteView(gaugeSprites.needleImage);
    gaugeSprites.faceView = createSpriteView(gaugeSprites.faceImage);
    gaugeSprites.ringView = createSpriteView(gaugeSprites.ringImage);
    gaugeSprites.lampDotView = createSpriteView(gaugeSprites.lampDotImage);
    gaugeSprites.glowView = createSpriteView(gaugeSprites.glowImage);
    gaugeSprites.lampHaloView = createSpriteView(gaugeSprites.lampHaloImage);
    l->setSpriteFiltering(true);
}

void loadGaugeSprites() {
    gaugeSprites.imageDpi = gaugeImageDpiForScale(gaugeSprites.scale);
    loadGaugeSpritesFrom(embeddedGaugePngsForDpi(gaugeSprites.imageDpi));
}

// Scales are equal only when both numerator and denominator match: 96/96 and 266/266 give the same
// sizes, yet switching between them reloads everything.
void changeDrawingScale(GaugeScale scale) {
    const SpriteLayerPlatform* l = installedSpriteLayer();
    if (scale == gaugeSprites.scale) {
        return;
    }
    releaseGaugeSprites();
    gaugeSprites.scale = scale;
    // Without a surface every frame draws nothing; nothing is reported.
    if (l->resizeSurface(scaledLength(SURFACE_SIZE, scale))) {
        loadGaugeSprites();
    }
}

void composeFrame(const FrameInputs& frame) {
    const SpriteLayerPlatform* l = installedSpriteLayer();
    GaugeSprites& g = gaugeSprites;
    const Placement gaugeAt = scaled(GAUGE_AT, g.scale);
    const Placement faceShadowAt = offsetBy(gaugeAt, scaled(FACE_SHADOW_OFFSET, g.scale));
    const Placement needleShadowAt = offsetBy(gaugeAt, scaled(NEEDLE_SHADOW_OFFSET, g.scale));
    const Placement lampAt = scaled(LAMP_AT, g.scale);

    l->clearSurface(BACKGROUND_COLOR);
    l->beginSprites();
    // The ring relies on the plain factors that every frame leaves in force.
    setViewRotation(g.ringView, static_cast<float>(frame.ringAngle));
    l->drawView(g.ringView, gaugeAt.x, gaugeAt.y, OPAQUE);

    // Zero times the source plus the inverse alpha of what lies beneath: the sprite's colours drop
    // out and only its shape darkens. An opaque texel at opacity 100 leaves 155/255, about 61 %,
    // of the picture there.
    l->setBlendFactors(SPRITE_BLEND_ZERO, SPRITE_BLEND_INVSRCALPHA);
    l->drawView(g.faceView, faceShadowAt.x, faceShadowAt.y, SHADOW_OPACITY);
    l->setBlendFactors(SPRITE_BLEND_SRCALPHA, SPRITE_BLEND_INVSRCALPHA);
    l->drawView(g.faceView, gaugeAt.x, gaugeAt.y, OPAQUE);

    // Set once before both draws, so the shadow turns with the needle.
    setViewRotation(g.needleView, frame.needleAngle);
    l->setBlendFactors(SPRITE_BLEND_ZERO, SPRITE_BLEND_INVSRCALPHA);
    l->drawView(g.needleView, needleShadowAt.x, needleShadowAt.y, SHADOW_OPACITY);
    l->setBlendFactors(SPRITE_BLEND_SRCALPHA, SPRITE_BLEND_INVSRCALPHA);
    l->drawView(g.needleView, gaugeAt.x, gaugeAt.y, OPAQUE);

    // Before the glow, so that the glow tints the lamp too.
    if (frame.lamp) {
        l->drawView(g.lampDotView, lampAt.x, lampAt.y, OPAQUE);
        l->drawView(g.lampHaloView, lampAt.x, lampAt.y, OPAQUE);
    }
    if (frame.glow) {
        // Multiplies the picture by itself and adds the glow: a channel at 0.5 falls to 0.25
        // before the glow's share comes on top, so dark parts stay dark.
        l->setBlendFactors(SPRITE_BLEND_SRCALPHA, SPRITE_BLEND_DESTCOLOR);
        l->drawView(g.glowView, gaugeAt.x, gaugeAt.y, GLOW_OPACITY);
    }

    // Needed even without the glow's change of factors being taken, as the next frame's ring sets
    // none itself.
    l->setBlendFactors(SPRITE_BLEND_SRCALPHA, SPRITE_BLEND_INVSRCALPHA);
    l->endSprites();
    l->presentFrame();
}

void repaintLastFrame() {
    installedSpriteLayer()->repaintLastFrame();
}

// Frees views before the images they point to. Clearing each pointer makes a second call harmless
// and lets a later frame skip the sprites; scale and imageDpi stay.
void releaseGaugeSprites() {
    const SpriteLayerPlatform* l = installedSpriteLayer();
    // Addresses of the record's own fields, so the loop can null them in place.
    SpriteView** views[] = {&gaugeSprites.needleView, &gaugeSprites.faceView,
                            &gaugeSprites.ringView,   &gaugeSprites.lampDotView,
                            &gaugeSprites.glowView,   &gaugeSprites.lampHaloView};
    for (SpriteView** v : views) {
        if (*v) {
            releaseSpriteView(*v);
        }
        *v = nullptr;
    }
    SpriteImage** images[] = {&gaugeSprites.faceImage, &gaugeSprites.needleImage,
                              &gaugeSprites.ringImage, &gaugeSprites.lampDotImage,
                              &gaugeSprites.glowImage, &gaugeSprites.lampHaloImage};
    for (SpriteImage** i : images) {
        if (*i) {
            l->releaseSpriteImage(*i);
        }
        *i = nullptr;
    }
}

// Closes the surface only; the sprites are released separately.
void closeDrawingSurface() {
    installedSpriteLayer()->closeSurface();
}
