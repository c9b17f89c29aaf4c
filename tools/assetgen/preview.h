// A look at the images as the gauge composes them: a plain software twin of the sprite layer,
// only for eyes (the product's reference layer lives in src/render).
#pragma once

#include "canvas.h"

#include <string>

struct PreviewImages {
    Image8 face, needle, ring, lampDot, lampHalo, glow;
};

bool loadPreviewImages(const std::string& dir, PreviewImages& images, std::string& error);

// The 266 x 266 frame for the given angles, with the lamp and the glow when asked.
Image8 composePreviewFrame(const PreviewImages& images, float needleDeg, float ringDeg, bool lamp, bool glow);

