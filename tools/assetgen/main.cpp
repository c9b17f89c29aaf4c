// assetgen: makes the gauge's images and lets one look at them.
//
//   assetgen images OUTDIR        the six PNG files and the program icon
//   assetgen preview IMAGEDIR OUT.png KNOTS RINGANGLE [lamp] [glow]
//                                 a frame composed from the PNG files, 266 x 266
#include "art.h"
#include "calibration.h"
#include "icon.h"
#include "preview.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: assetgen images OUTDIR\n"
                 "       assetgen preview IMAGEDIR OUT.png KNOTS RINGANGLE [lamp] [glow]\n");
    return 2;
}

bool writeOrSay(const std::string& path, const Image8& image) {
    if (!writePng(path, image)) {
        std::fprintf(stderr, "assetgen: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

int makeImages(const std::string& dir) {
    std::string error;
    if (!loadArtFonts(error)) {
        std::fprintf(stderr, "assetgen: %s\n", error.c_str());
        return 1;
    }
    bool ok = writeOrSay(dir + "/face.png", drawFace()) && writeOrSay(dir + "/needle.png", drawNeedle()) &&
              writeOrSay(dir + "/ring.png", drawRing()) && writeOrSay(dir + "/glow.png", drawGlow()) &&
              writeOrSay(dir + "/lamp_dot.png", drawLampDot()) &&
              writeOrSay(dir + "/lamp_halo.png", drawLampHalo());
    // The icon shows the needle at 100 kt.
    std::vector<Image8> icon{drawIconMiniature(48, 100.0), drawIconMiniature(32, 100.0),
                             drawIconMiniature(16, 100.0)};
    if (ok && !writeIco(dir + "/quillmore.ico", icon)) {
        std::fprintf(stderr, "assetgen: cannot write %s/quillmore.ico\n", dir.c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}

bool loadOrSay(const std::string& dir, PreviewImages& images) {
    std::string error;
    if (!loadPreviewImages(dir, images, error)) {
        std::fprintf(stderr, "assetgen: %s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "images") == 0) {
        return makeImages(argv[2]);
    }
    if (argc >= 6 && std::strcmp(argv[1], "preview") == 0) {
        PreviewImages images;
        if (!loadOrSay(argv[2], images)) {
            return 1;
        }
        bool lamp = false, glow = false;
        for (int i = 6; i < argc; ++i) {
            lamp = lamp || std::strcmp(argv[i], "lamp") == 0;
            glow = glow || std::strcmp(argv[i], "glow") == 0;
        }
        float needle = airspeedToNeedleAngle(std::strtof(argv[4], nullptr));
        float ring = std::strtof(argv[5], nullptr);
        return writeOrSay(argv[3], composePreviewFrame(images, needle, ring, lamp, glow)) ? 0 : 1;
    }
    return usage();
}
