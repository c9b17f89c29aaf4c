// A look at the images as the gauge composes them: a plain software twin of the sprite layer,
// only for eyes (the product's reference layer lives in src/render).
#pragma once

#include "canvas.h"

#include <string>

struct PreviewImages {
    Image8 face, needle, ring, lampDot, lampHalo, glow;
};

bool loadPreviewImages(const std::string& dir, PreviewImages& images, std::string& error);

// The frame for the given angles, with the lamp and the glow when asked, at `dpi`: 266 x 266
// and the places of the 96 dpi frame, each through scaledLength.
Image8 composePreviewFrame(const PreviewImages& images, int dpi, float needleDeg, float ringDeg,
                           bool lamp, bool glow);
