/*
 * Makes and turns view records and wraps decoded pixels in image records, all in plain heap
 * memory. A view borrows its image and copies the size, so the image must outlive the drawing of
 * its views. The corners are worked out at creation and again at each turn, which keeps the
 * trigonometry out of drawing.
 */
#include <cmath>
#include <cstdlib>

#include "png_image.h"
#include "sprite_layer.h"

namespace {

void computeViewQuad(SpriteView* view) {
    // Turned about the centre on pixel edges; with y down a positive angle is clockwise.
    const double c = std::cos(static_cast<double>(view->angle));
    const double s = std::sin(static_cast<double>(view->angle));
    const double hw = view->width / 2.0;
    const double hh = view->height / 2.0;
    const double dx[4] = {-hw, hw, -hw, hw};
    const double dy[4] = {-hh, -hh, hh, hh};
    for (int k = 0; k < 4; ++k) {
        // A 4 x 2 view turned 90 degrees has hw 2, hh 1, c 0 and s 1, so its top-left corner lands
        // at (3, -1).
        view->quad[k].x = static_cast<float>(hw + dx[k] * c - dy[k] * s);
        view->quad[k].y = static_cast<float>(hh + dx[k] * s + dy[k] * c);
    }
}

} // namespace

SpriteView* createSpriteView(const SpriteImage* image) {
    if (!image) {
        return nullptr;
    }
    SpriteView* view = static_cast<SpriteView*>(std::calloc(1, sizeof(SpriteView)));
    if (!view) {
        return nullptr;
    }
    view->image = image;
    view->width = image->width;
    view->height = image->height;
    view->angle = 0.0f;
    computeViewQuad(view);
    return view;
}

void setViewRotation(SpriteView* view, float degrees) {
    if (!view) {
        return;
    }
    view->angle = static_cast<float>(degrees * 3.14159265358979323846 / 180.0);
    computeViewQuad(view);
}

void releaseSpriteView(SpriteView* view) {
    std::free(view);
}

SpriteImage* newSpriteImage(int32_t width, int32_t height, uint8_t* pixels) {
    SpriteImage* image = static_cast<SpriteImage*>(std::calloc(1, sizeof(SpriteImage)));
    if (!image) {
        // The pixels still belong to the caller on this path and have to be freed there.
        return nullptr;
    }
    image->width = width;
    image->height = height;
    image->pixels = pixels;
    return image;
}

void deleteSpriteImage(SpriteImage* image) {
    if (!image) {
        return;
    }
    freePngPixels(image->pixels);
    std::free(image);
}
