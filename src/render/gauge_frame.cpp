#include "gauge_frame.h"

#include "gauge_images.h"
#include "gauge_render.h"
#include "gauge_scale.h"
#include "gauge_state.h"

#include <iterator>

GaugeSprites gaugeSprites;

namespace {

struct Placement {
    int x;
    int y;
};

constexpr Placement GAUGE_AT = {10, 0};
constexpr Placement FACE_SHADOW_AT = {15, 5};
constexpr Placement NEEDLE_SHADOW_AT = {13, 3};
constexpr Placement LAMP_AT = {45, 35};
constexpr int OPAQUE = 255;
constexpr int SHADOW_OPACITY = 100;
constexpr int GLOW_OPACITY = 200;

SpriteImage* loadImage(const EmbeddedPng& png) {
    return gaugeSprites.layer->loadSpriteImage(png.data, png.size);
}

} // namespace

GaugePngSet embeddedGaugePngs() { return embeddedGaugePngsAt(GAUGE_BASE_DPI); }

GaugePngSet embeddedGaugePngsAt(int imageDpi) {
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

void initDrawingLayerWith(const SpriteLayer* layer) {
    gaugeSprites.layer = layer;
    layer->initLayer();
}

bool openDrawingSurface(void* window) {
    return gaugeSprites.layer && gaugeSprites.layer->openSurface(window);
}

void loadGaugeSpritesFrom(const GaugePngSet& pngs) {
    const SpriteLayer* l = gaugeSprites.layer;
    if (!l) return;
    // Nothing is checked: an image that fails leaves its view none and out of every frame.
    gaugeSprites.faceImage = loadImage(pngs.face);
    gaugeSprites.needleImage = loadImage(pngs.needle);
    gaugeSprites.ringImage = loadImage(pngs.ring);
    gaugeSprites.lampDotImage = loadImage(pngs.lampDot);
    gaugeSprites.glowImage = loadImage(pngs.glow);
    gaugeSprites.lampHaloImage = loadImage(pngs.lampHalo);
    gaugeSprites.needleView = l->createSpriteView(gaugeSprites.needleImage);
    gaugeSprites.faceView = l->createSpriteView(gaugeSprites.faceImage);
    gaugeSprites.ringView = l->createSpriteView(gaugeSprites.ringImage);
    gaugeSprites.lampDotView = l->createSpriteView(gaugeSprites.lampDotImage);
    gaugeSprites.glowView = l->createSpriteView(gaugeSprites.glowImage);
    gaugeSprites.lampHaloView = l->createSpriteView(gaugeSprites.lampHaloImage);
    l->setSpriteFiltering(true);
}

void loadGaugeSprites() { loadGaugeSpritesFrom(embeddedGaugePngs()); }

void composeFrame(bool showLamp) {
    const SpriteLayer* l = gaugeSprites.layer;
    if (!l) return;
    GaugeSprites& g = gaugeSprites;

    l->clearSurface(BACKGROUND_COLOR);
    l->beginSprites();
    // The ring relies on the plain factors that every frame leaves in force.
    l->setViewRotation(g.ringView, static_cast<float>(ringAngle));
    l->drawView(g.ringView, GAUGE_AT.x, GAUGE_AT.y, OPAQUE);

    l->setBlendFactors(SPRITE_BLEND_ZERO, SPRITE_BLEND_INVSRCALPHA);
    l->drawView(g.faceView, FACE_SHADOW_AT.x, FACE_SHADOW_AT.y, SHADOW_OPACITY);
    l->setBlendFactors(SPRITE_BLEND_SRCALPHA, SPRITE_BLEND_INVSRCALPHA);
    l->drawView(g.faceView, GAUGE_AT.x, GAUGE_AT.y, OPAQUE);

    l->setViewRotation(g.needleView, needleAngle);
    l->setBlendFactors(SPRITE_BLEND_ZERO, SPRITE_BLEND_INVSRCALPHA);
    l->drawView(g.needleView, NEEDLE_SHADOW_AT.x, NEEDLE_SHADOW_AT.y, SHADOW_OPACITY);
    l->setBlendFactors(SPRITE_BLEND_SRCALPHA, SPRITE_BLEND_INVSRCALPHA);
    l->drawView(g.needleView, GAUGE_AT.x, GAUGE_AT.y, OPAQUE);

    // Before the glow, so that the glow tints the lamp too.
    if (showLamp) {
        l->drawView(g.lampDotView, LAMP_AT.x, LAMP_AT.y, OPAQUE);
        l->drawView(g.lampHaloView, LAMP_AT.x, LAMP_AT.y, OPAQUE);
    }
    if (gaugeReadings.lightsByte.load(std::memory_order_relaxed) != 0 && settings.light != 0) {
        l->setBlendFactors(SPRITE_BLEND_SRCALPHA, SPRITE_BLEND_DESTCOLOR);
        l->drawView(g.glowView, GAUGE_AT.x, GAUGE_AT.y, GLOW_OPACITY);
    }

    l->setBlendFactors(SPRITE_BLEND_SRCALPHA, SPRITE_BLEND_INVSRCALPHA);
    l->endSprites();
    l->presentFrame();
}

void repaintLastFrame() {
    if (gaugeSprites.layer) gaugeSprites.layer->repaintLastFrame();
}

void releaseGaugeSprites() {
    const SpriteLayer* l = gaugeSprites.layer;
    if (!l) return;
    SpriteView** views[] = {&gaugeSprites.needleView, &gaugeSprites.faceView,
                            &gaugeSprites.ringView,   &gaugeSprites.lampDotView,
                            &gaugeSprites.glowView,   &gaugeSprites.lampHaloView};
    for (SpriteView** v : views) {
        if (*v) l->releaseSpriteView(*v);
        *v = nullptr;
    }
    SpriteImage** images[] = {&gaugeSprites.faceImage,    &gaugeSprites.needleImage,
                              &gaugeSprites.ringImage,    &gaugeSprites.lampDotImage,
                              &gaugeSprites.glowImage,    &gaugeSprites.lampHaloImage};
    for (SpriteImage** i : images) {
        if (*i) l->releaseSpriteImage(*i);
        *i = nullptr;
    }
}

void closeDrawingSurface() {
    if (gaugeSprites.layer) gaugeSprites.layer->closeSurface();
}
