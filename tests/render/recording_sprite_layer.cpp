/*
 * Turns the calls of a sprite layer into lines of text held in one shared state, so that a test
 * can compare a whole frame as a list of strings. Loading ties an image's address to a name,
 * drawing looks that name up again, and releasing forgets it. The last blend factors are
 * remembered in the same state and printed with a draw. The knobs are kept apart from it, and
 * resetting the recording leaves them as they are.
 */
#include "recording_sprite_layer.h"

#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <map>

#include "gauge_frame.h"

RecordingKnobs recordingKnobs;

namespace {

struct RecordingState {
    std::vector<std::string> calls;
    // Keyed by address, so an entry must go when its image is deleted; a later image at that
    // address would otherwise be mistaken for it.
    std::map<const SpriteImage*, std::string> names;
    // Printed by draws that come before any setBlendFactors call.
    int source = SPRITE_BLEND_SRCALPHA;
    int destination = SPRITE_BLEND_INVSRCALPHA;
};

// Built on first use, so it exists even if something records during static initialisation.
RecordingState& state() {
    static RecordingState s;
    return s;
}

void record(const std::string& line) {
    state().calls.push_back(line);
}

// Gives "none" for a null view and "?" for an image that loadImage did not make or that has been
// released.
std::string nameOf(const SpriteView* view) {
    if (!view) {
        return "none";
    }
    auto it = state().names.find(view->image);
    return it == state().names.end() ? "?" : it->second;
}

// Declared apart from its definition because GCC takes the attribute only on a declaration; with
// it the compiler checks the arguments against the pattern.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    // A longer line is cut to 159 characters and the terminator.
    char text[160];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

void initLayer() {
    record("init");
}
// The line and the window are stored before the knob is read, so a refused open leaves its traces
// too.
bool openSurface(void* window, int32_t side) {
    record(format("open %d", side));
    recordingKnobs.openedWindow = window;
    return !recordingKnobs.openFails;
}
bool resizeSurface(int32_t side) {
    record(format("resize %d", side));
    return true;
}
void closeSurface() {
    record("close");
}
void clearSurface(uint32_t rgb) {
    record(format("clear %06X", static_cast<unsigned>(rgb)));
}
void beginSprites() {
    record("begin");
}
void setBlendFactors(int s, int d) {
    state().source = s;
    state().destination = d;
    record(format("blend %d %d", s, d));
}
// The view's angle as it stands when it is drawn, in degrees: the composition turns views
// itself, not through the layer.
double degreesOf(const SpriteView* view) {
    return view ? view->angle * 180.0 / 3.14159265358979323846 : 0.0;
}

void drawView(const SpriteView* view, int x, int y, int opacity) {
    // FACE at 3, 4 with opacity 255, a quarter turn and factors 1 and 2 gives "draw FACE 3 4 255
    // turned 90 with 1 2"; %g rounds to six digits, which hides small errors in the angle.
    record(format("draw %s %d %d %d turned %g with %d %d", nameOf(view).c_str(), x, y, opacity,
                  degreesOf(view), state().source, state().destination));
}
void endSprites() {
    record("end");
}
void presentFrame() {
    record("present");
    if (recordingKnobs.onPresent) {
        recordingKnobs.onPresent();
    }
}
void repaint() {
    record("repaint");
}
// Built-in images are recognised by the address of their data, not by its content; other data is
// itself taken as the name.
std::string tagOf(const uint8_t* data, size_t size) {
    static const char* const NAMES[] = {"FACE", "NEEDLE", "RING", "LAMP_DOT", "GLOW", "LAMP_HALO"};
    for (int dpi : GAUGE_IMAGE_DPIS) {
        const GaugePngSet set = embeddedGaugePngsForDpi(dpi);
        const EmbeddedPng pngs[] = {set.face,    set.needle, set.ring,
                                    set.lampDot, set.glow,   set.lampHalo};
        for (size_t i = 0; i < std::size(pngs); ++i) {
            if (pngs[i].data == data) {
                return NAMES[i];
            }
        }
    }
    return std::string(reinterpret_cast<const char*>(data), size);
}

SpriteImage* loadImage(const uint8_t* data, size_t size, int32_t width, int32_t height) {
    std::string tag = tagOf(data, size);
    record("load " + tag);
    SpriteImage* image = newSpriteImage(width, height, nullptr); // the size asked for
    state().names[image] = tag;
    return image;
}
void releaseImage(SpriteImage* image) {
    record("release image " + state().names[image]);
    state().names.erase(image);
    deleteSpriteImage(image);
}
void setFiltering(bool bilinear) {
    record(bilinear ? "filter bilinear" : "filter point");
}

} // namespace

const SpriteLayerPlatform spriteLayerRecordingPlatform = {
    .initLayer = initLayer,
    .openSurface = openSurface,
    .resizeSurface = resizeSurface,
    .closeSurface = closeSurface,
    .clearSurface = clearSurface,
    .beginSprites = beginSprites,
    .setBlendFactors = setBlendFactors,
    .drawView = drawView,
    .endSprites = endSprites,
    .presentFrame = presentFrame,
    .repaintLastFrame = repaint,
    .loadSpriteImage = loadImage,
    .releaseSpriteImage = releaseImage,
    .setSpriteFiltering = setFiltering,
};

std::vector<std::string>& recordedCalls() {
    return state().calls;
}

void resetRecording() {
    // Names and blend factors stay, so images loaded before the reset are still drawn by name.
    state().calls.clear();
}
