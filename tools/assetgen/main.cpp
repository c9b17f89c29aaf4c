// assetgen: makes the gauge's images and lets one look at them.
//
//   assetgen images OUTDIR        the six PNG files for each image DPI, in OUTDIR/<dpi>/, and
//                                 the program icon
//   assetgen preview IMAGEDIR OUT.png KNOTS RINGANGLE [lamp] [glow]
//                                 a frame composed from one set's PNG files, at that set's scale
#include "art.h"
#include "calibration.h"
#include "gauge_scale.h"
#include "icon.h"
#include "preview.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// The 96 dpi set keeps the packing it was first made with, so it stays byte for byte the same;
// the larger sets take the smallest packing.
bool writeSetImage(const std::string& path, const Image8& image, int dpi) {
    std::vector<uint8_t> bytes =
        dpi == GAUGE_BASE_DPI ? encodePng(image) : encodeSmallestPng(image);
    if (!writePngBytes(path, bytes)) {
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
    bool ok = true;
    for (int dpi : GAUGE_IMAGE_DPIS) {
        const std::string set = dir + "/" + std::to_string(dpi);
        std::error_code madeOrThere;
        std::filesystem::create_directories(set, madeOrThere);
        ok = ok && writeSetImage(set + "/face.png", drawFace(dpi), dpi) &&
             writeSetImage(set + "/needle.png", drawNeedle(dpi), dpi) &&
             writeSetImage(set + "/ring.png", drawRing(dpi), dpi) &&
             writeSetImage(set + "/glow.png", drawGlow(dpi), dpi) &&
             writeSetImage(set + "/lamp_dot.png", drawLampDot(dpi), dpi) &&
             writeSetImage(set + "/lamp_halo.png", drawLampHalo(dpi), dpi);
    }
    if (ok && !writeIco(dir + "/quillmore.ico", drawIconEntries())) {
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
        // The set's DPI is the one whose face has this side.
        int dpi = 0;
        for (int d : GAUGE_IMAGE_DPIS) {
            dpi = scaledLength(DIAL_SIZE, d) == images.face.width ? d : dpi;
        }
        if (dpi == 0) {
            std::fprintf(stderr, "assetgen: a face %d pixels wide is not one of the image sets\n",
                         images.face.width);
            return 1;
        }
        float needle = airspeedToNeedleAngle(std::strtof(argv[4], nullptr));
        float ring = std::strtof(argv[5], nullptr);
        return writeOrSay(argv[3], composePreviewFrame(images, dpi, needle, ring, lamp, glow)) ? 0
                                                                                               : 1;
    }
    return usage();
}
