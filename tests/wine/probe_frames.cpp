// The display scale as the system changes it, and the whole frame against the software layer.
#include "wine_probe.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "calibration.h"
#include "frame_difference.h"
#include "gauge_frame.h"
#include "gauge_render.h"
#include "png_writer.h"
#include "software_sprite_layer.h"
#include "win32_test_window.h"

namespace {

// Under Wine a message's pointer reaches the other process as it is, so the data it points to
// is put into the gauge's memory; and at the same address in the probe's own, should the system
// copy it across the way Windows does for some messages.
struct SharedBlock {
    HANDLE process;
    void* remote;
    void* local;
};

// The block must arrive zeroed: a failure returns early with the fields filled so far, and
// releaseBlock tells from the null ones what there is to undo.
bool shareBlock(HWND window, const void* data, SIZE_T size, SharedBlock* block) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    block->process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (block->process == nullptr) {
        return false;
    }
    block->remote =
        VirtualAllocEx(block->process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (block->remote == nullptr ||
        !WriteProcessMemory(block->process, block->remote, data, size, nullptr)) {
        return false;
    }
    // Asks for the very address the other process got. That range may already be taken here; local
    // then stays null, and the message is still sent with the remote copy alone.
    block->local = VirtualAlloc(block->remote, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (block->local != nullptr) {
        std::memcpy(block->local, data, size);
    }
    return true;
}

// Accepts a block that was only partly set up. The process handle is closed last, since freeing
// the remote memory needs it.
void releaseBlock(SharedBlock* block) {
    if (block->local != nullptr) {
        VirtualFree(block->local, 0, MEM_RELEASE);
    }
    if (block->remote != nullptr) {
        VirtualFreeEx(block->process, block->remote, 0, MEM_RELEASE);
    }
    if (block->process != nullptr) {
        CloseHandle(block->process);
    }
    *block = {};
}

// data goes both ways: it is copied out before the message and overwritten with the receiver's
// version afterwards. A result of 0 can mean that the block could not be shared, that the send
// failed or timed out after 5 seconds, or that the window answered 0.
LRESULT sendWithBlock(HWND window, UINT message, WPARAM wParam, void* data, SIZE_T size) {
    SharedBlock block = {};
    DWORD_PTR result = 0;
    if (shareBlock(window, data, size, &block)) {
        SendMessageTimeoutA(window, message, wParam, reinterpret_cast<LPARAM>(block.remote),
                            SMTO_BLOCK, 5000, &result);
        // What the window wrote went into its own memory, so it has to be fetched before the block
        // is released.
        ReadProcessMemory(block.process, block.remote, data, size, nullptr);
    }
    releaseBlock(&block);
    return static_cast<LRESULT>(result);
}

bool writeRgbAsPng(const std::string& path, const std::vector<uint8_t>& rgb, int width,
                   int height) {
    const size_t pixels = static_cast<size_t>(width) * height;
    std::vector<uint8_t> rgba(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        // Widens three bytes per pixel to four with full opacity: pixel 2 moves from bytes 6 to 8
        // into bytes 8 to 10, and byte 11 becomes 255.
        std::memcpy(&rgba[i * 4], &rgb[i * 3], 3);
        rgba[i * 4 + 3] = 255;
    }
    const std::vector<uint8_t> png = writeRgbaPng(width, height, rgba);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    std::fclose(f);
    return ok;
}

} // namespace

// Plays the system's two steps in order: ask the window which size it wants at the new DPI, then
// announce the change with a rectangle of that size. True means that the window existed, not that
// it handled either message.
bool sendDpiChange(HWND window, UINT dpi, int side, const POINT* corner, DpiChange* out) {
    if (!IsWindow(window)) {
        return false;
    }
    const UINT WM_GETDPISCALEDSIZE_ = 0x02E4;
    out->asked = {0, 0};
    out->answered =
        sendWithBlock(window, WM_GETDPISCALEDSIZE_, dpi, &out->asked, sizeof out->asked) != 0;
    out->rule = outerSizeFor(side, dpi);
    RECT frame = {};
    GetWindowRect(window, &frame);
    // The window's own answer wins; outerSizeFor supplies the size only when the window returned
    // 0.
    const SIZE size = out->answered ? out->asked : out->rule;
    // Without a corner the window keeps its present top left, so only the size changes.
    const POINT at = corner != nullptr ? *corner : POINT{frame.left, frame.top};
    out->suggested = {at.x, at.y, at.x + size.cx, at.y + size.cy};
    // A copy is sent because sendWithBlock writes the receiver's version back over it, while
    // out->suggested must keep what was proposed.
    RECT suggested = out->suggested;
    sendWithBlock(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), &suggested, sizeof suggested);
    return true;
}

// Draws the same inputs in this process through the software layer, then compares that with the
// window's pixels on the screen. True means only that a comparison took place; the verdict is in
// result->close.
bool compareFrameWith(HWND window, GaugeScale scale, const FrameInputs& frame, const char* out,
                      FrameComparison* result) {
    const int side = scaledLength(SURFACE_SIZE, scale);
    result->side = side;
    spriteLayerUsePlatform(&spriteLayerSoftwarePlatform);
    initDrawingLayer();
    if (!openDrawingSurface(nullptr, scale)) {
        return false;
    }
    loadGaugeSprites();
    composeFrame(frame);
    // Copied before the surface is closed, so the reference no longer depends on the layer's own
    // buffer. It holds side * side pixels of three bytes.
    const std::vector<uint8_t> reference(
        softwarePresentedFrame(), softwarePresentedFrame() + static_cast<size_t>(side) * side * 3);
    releaseGaugeSprites();
    closeDrawingSurface();

    std::vector<uint8_t> screen(reference.size());
    if (!readClientAreaFromScreen(window, screen.data(), side)) {
        return false;
    }
    result->difference = compareFrames(screen.data(), reference.data(), side * side);
    result->close = closeToSoftware(result->difference, true, frame.glow);
    if (out != nullptr) {
        writeRgbAsPng(std::string(out) + "-screen.png", screen, side, side);
        writeRgbAsPng(std::string(out) + "-reference.png", reference, side, side);
    }
    return true;
}

bool saveScreen(const char* path) {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    if (width <= 0 || height <= 0) {
        return false;
    }
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    // No file is written when reading the screen fails, since the second call is then skipped.
    return readScreenArea(0, 0, width, height, rgb.data()) &&
           writeRgbAsPng(path, rgb, width, height);
}
