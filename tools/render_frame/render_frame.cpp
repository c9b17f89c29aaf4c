// render_frame: one gauge frame, drawn by the software layer from the built-in images (or PNG
// files from a folder), written to a PNG file.
//
//   render_frame [--ias-knots K] [--ring-byte B] [--lights L] [--light-option O] [--lamp]
//                [--dpi D] [--size S] [--images DIR] --out FILE.png
//                               --size: a side chosen as "Size" in the settings,
//                               which holds whatever the DPI
//                               --dpi: the display's DPI (default 96), with the images the
//                               gauge takes there; --images gives the 100 % set, resampled
//   render_frame --bench N      prints median times of decoding the six images and of one
//                               frame on the software layer, over N runs each
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calibration.h"
#include "gauge_frame.h"
#include "gauge_render.h"
#include "software_sprite_layer.h"

namespace {

// Filled by parseOptions alone. The two pointers refer to argv's own strings and are not owned. A
// size of 0 means no side was chosen, which the command line cannot ask for since --size starts at
// 1; a bench of 0 means draw one frame to a file.
struct Options {
    double iasKnots;
    int ringByte;
    int lights;
    int lightOption;
    int dpi;
    int size;
    bool lamp;
    const char* imagesDir;
    const char* out;
    int bench;
};

// Hands back the exit status for a bad command line, 2, so main can return it directly; failures
// after parsing give 1.
int usage() {
    std::fprintf(
        stderr,
        "usage: render_frame [--ias-knots K] [--ring-byte B] [--lights L]\n"
        "                    [--light-option O] [--lamp] [--dpi D] [--size S] [--images DIR] "
        "--out FILE.png\n"
        "       render_frame [the same options] --bench N\n");
    return 2;
}

// The whole text must be a number: "96" passes, "96x" fails because parsing stops at the x, and an
// empty text fails because nothing was consumed.
bool parseNumber(const char* text, double* value) {
    char* end = nullptr;
    *value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

bool parseOptions(int argc, char** argv, Options* o) {
    *o = Options{0.0, 0, 0, 1, 96, 0, false, nullptr, nullptr, 0};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The one option without a value, so it is taken before the check that another argument
        // follows.
        if (a == "--lamp") {
            o->lamp = true;
            continue;
        }
        if (i + 1 >= argc) {
            return false;
        }
        const char* v = argv[++i];
        double n = 0;
        // The two options with text values come before parseNumber in the chain; every branch
        // after it can rely on n.
        if (a == "--out") {
            o->out = v;
        } else if (a == "--images") {
            o->imagesDir = v;
        } else if (!parseNumber(v, &n)) {
            return false;
        } else if (a == "--ias-knots") {
            o->iasKnots = n;
        } else if (a == "--ring-byte") {
            // The fraction is cut off, and main later narrows the result to a signed byte: 255
            // ends up as -1.
            o->ringByte = static_cast<int>(n);
        } else if (a == "--lights") {
            o->lights = static_cast<int>(n);
        } else if (a == "--light-option") {
            // The range is part of the match, so --dpi 0 falls through to the last branch and is
            // refused like an unknown option. --size works the same way.
            o->lightOption = static_cast<int>(n);
        } else if (a == "--dpi" && n >= 1 && n <= 960) {
            o->dpi = static_cast<int>(n);
        } else if (a == "--size" && n >= 1 && n <= 4096) {
            o->size = static_cast<int>(n);
        } else if (a == "--bench") {
            o->bench = static_cast<int>(n);
        } else {
            return false;
        }
    }
    return o->out != nullptr || o->bench > 0;
}

// Appends to bytes, so the caller passes an empty vector.
bool readFile(const std::string& path, std::vector<uint8_t>* bytes) {
    // Binary mode matters on Windows, where text mode would alter the PNG data.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return false;
    }
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes->insert(bytes->end(), buffer, buffer + n);
    }
    std::fclose(f);
    return true;
}

// Expects rows packed without padding, three bytes a pixel: a side of 200 means 600 bytes a row.
bool writePng(const char* path, const uint8_t* rgb, int side) {
    png_image image;
    // libpng requires the control structure to be zeroed before its version is set.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(side);
    image.height = static_cast<png_uint_32>(side);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path, 0, rgb, side * 3, nullptr) != 0;
}

// Needs at least one sample, which holds because bench runs only with a positive count. The vector
// is a copy, so sorting leaves the caller's order alone. With an even count the upper middle one
// is taken: index 2 of 4.
double medianMicroseconds(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Times each run separately, so one run slowed by the system hardly moves the median.
template <typename F>
double timeRuns(int runs, F&& work) {
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    return medianMicroseconds(samples);
}

int bench(int runs, const FrameInputs& frame) {
    // The release is inside the timed work, so that each run loads afresh; its cost is part of the
    // figure.
    const double load = timeRuns(runs, [] {
        loadGaugeSprites();
        releaseGaugeSprites();
    });
    // The timed runs above end with the sprites released, so they are loaded once more, outside
    // the frame timing.
    loadGaugeSprites();
    const double composed = timeRuns(runs, [&frame] { composeFrame(frame); });
    releaseGaugeSprites();
    closeDrawingSurface();
    std::printf("software layer, %d runs: decode six images %.0f us, one frame %.0f us (medians)\n",
                runs, load, composed);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseOptions(argc, argv, &o)) {
        return usage();
    }

    // The gauge's own rule, from the reading the module would serve for that speed.
    const FrameInputs frame =
        frameInputsFor(static_cast<int32_t>(std::lround(o.iasKnots * RAW_AIRSPEED_SCALE)),
                       static_cast<int8_t>(o.ringByte), static_cast<uint8_t>(o.lights),
                       static_cast<int8_t>(o.lightOption), o.lamp);

    // The platform is installed first, then the layer is initialised, then the surface is opened;
    // loading and composing come after that.
    spriteLayerUsePlatform(&spriteLayerSoftwarePlatform);
    initDrawingLayer();
    if (!openDrawingSurface(nullptr, gaugeScaleFor(o.dpi, o.size))) {
        return 1;
    }
    // Returns before the image folder and the output path are looked at; bench itself releases the
    // sprites and closes the surface.
    if (o.bench > 0) {
        return bench(o.bench, frame);
    }
    if (o.imagesDir) {
        static const char* const names[6] = {"face",     "needle", "ring",
                                             "lamp_dot", "glow",   "lamp_halo"};
        // Owns the bytes that pngs only points into, so it has to live until the load call below
        // has returned.
        std::vector<uint8_t> files[6];
        EmbeddedPng pngs[6];
        for (int i = 0; i < 6; ++i) {
            const std::string path = std::string(o.imagesDir) + "/" + names[i] + ".png";
            // An unreadable file is reported but does not stop the run: its entry goes on with a
            // size of 0.
            if (!readFile(path, &files[i])) {
                std::fprintf(stderr, "render_frame: cannot read %s\n", path.c_str());
            }
            pngs[i] = {files[i].data(), files[i].size()};
        }
        loadGaugeSpritesFrom(GaugePngSet{pngs[0], pngs[1], pngs[2], pngs[3], pngs[4], pngs[5]});
    } else {
        loadGaugeSprites();
    }
    // Same order as viewNames below, which is indexed in step. A null view costs only a message,
    // and the frame is still composed.
    const SpriteView* views[6] = {loadedGaugeSprites().faceView, loadedGaugeSprites().needleView,
                                  loadedGaugeSprites().ringView, loadedGaugeSprites().lampDotView,
                                  loadedGaugeSprites().glowView, loadedGaugeSprites().lampHaloView};
    static const char* const viewNames[6] = {"face",     "needle", "ring",
                                             "lamp dot", "glow",   "lamp halo"};
    for (int i = 0; i < 6; ++i) {
        if (!views[i]) {
            std::fprintf(stderr, "render_frame: no %s image, drawn without it\n", viewNames[i]);
        }
    }

    composeFrame(frame);
    // The frame is written while the surface is still open. The result is kept until later so that
    // both outcomes pass through the cleanup.
    const bool written = writePng(o.out, softwarePresentedFrame(), softwareSurfaceSide());
    releaseGaugeSprites();
    closeDrawingSurface();
    if (!written) {
        std::fprintf(stderr, "render_frame: cannot write %s\n", o.out);
        return 1;
    }
    return 0;
}
