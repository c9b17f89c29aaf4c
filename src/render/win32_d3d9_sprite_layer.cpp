/*
 * Draws the gauge's views as textured quads on a Direct3D 9 device and keeps that device working
 * through loss and resizing. The functions share the one layer record: initLayer loads the
 * library, openSurface creates the device, and images can be loaded after that. A frame runs from
 * beginSprites, which opens the scene and sets the draw states, through drawView to presentFrame,
 * which closes the scene and shows the back buffer. endSprites puts back a few plain states but
 * leaves the scene open. Without a device the drawing calls draw nothing.
 */
#include "win32_d3d9_sprite_layer.h"

#include <windows.h>
#include <d3d9.h>
#include <mmsystem.h>

#include <cstring>

#include "image_resample.h"
#include "png_image.h"

// setBlendFactors hands the portable codes to the device with a plain cast, so a mismatch has to
// stop the build.
static_assert(SPRITE_BLEND_ZERO == D3DBLEND_ZERO, "blend codes are Direct3D 9's");
static_assert(SPRITE_BLEND_SRCALPHA == D3DBLEND_SRCALPHA, "blend codes are Direct3D 9's");
static_assert(SPRITE_BLEND_INVSRCALPHA == D3DBLEND_INVSRCALPHA, "blend codes are Direct3D 9's");
static_assert(SPRITE_BLEND_DESTCOLOR == D3DBLEND_DESTCOLOR, "blend codes are Direct3D 9's");

namespace {

typedef IDirect3D9*(WINAPI* Direct3DCreate9Proc)(UINT);

// The member order is the one SPRITE_FVF describes. Positions are already in screen pixels, so no
// transform is applied to them.
struct SpriteVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
// Four floats, one colour and two floats make 16 + 4 + 8 = 28 bytes; padding would shift what the
// device reads, as this size is also the stride.
static_assert(sizeof(SpriteVertex) == 28, "XYZRHW | DIFFUSE | TEX1");
constexpr DWORD SPRITE_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

constexpr DWORD LOST_DEVICE_POLL_MS = 1;
// In microseconds, while the poll interval above is in milliseconds.
constexpr LONGLONG LOST_DEVICE_WAIT_US = 32000;

// The device comes from d3d and the code of both lives in library, so they are let go in the
// opposite order of their creation.
struct D3d9LayerState {
    HMODULE library;
    IDirect3D9* d3d;
    IDirect3DDevice9* device;
    D3DPRESENT_PARAMETERS presentParameters; // kept for Reset
    DWORD sourceBlend;
    DWORD destinationBlend;
    int32_t side; // of the square back buffer
    bool bilinear;
    // Set by beginSprites and cleared when the frame is presented or the surface is resized or
    // closed, not by endSprites.
    bool sceneOpen;
    bool backBufferHoldsFrame; // false from a reset until the next frame is drawn
};

D3d9LayerState layer;

// True when the default adapter lists a display mode in at least one of these formats; initLayer
// gives Direct3D up otherwise.
bool adapterHasUsableMode(IDirect3D9* d3d) {
    const D3DFORMAT formats[] = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5};
    for (D3DFORMAT f : formats) {
        if (d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, f) > 0) {
            return true;
        }
    }
    return false;
}

void initLayer() {
    // The blend defaults are set even when Direct3D cannot be loaded or is loaded already.
    layer.sourceBlend = D3DBLEND_SRCALPHA;
    layer.destinationBlend = D3DBLEND_INVSRCALPHA;
    if (layer.d3d) {
        return;
    }
    HMODULE library = LoadLibraryA("d3d9.dll");
    if (!library) {
        return;
    }
    // Through a plain pointer: FARPROC's own type does not convert cleanly.
    void* entry = reinterpret_cast<void*>(GetProcAddress(library, "Direct3DCreate9"));
    Direct3DCreate9Proc create = reinterpret_cast<Direct3DCreate9Proc>(entry);
    IDirect3D9* d3d = create ? create(D3D_SDK_VERSION) : nullptr;
    if (!d3d || !adapterHasUsableMode(d3d)) {
        if (d3d) {
            // Released before the library is freed, because the code of Release is inside it.
            d3d->Release();
        }
        FreeLibrary(library);
        return;
    }
    layer.library = library;
    layer.d3d = d3d;
}

// Outside sprite drawing the texture is taken as it is, without the vertex opacity, and with point
// sampling. beginSprites overrides all of this except the multisampling switch, which it also
// turns off.
void setPlainState() {
    IDirect3DDevice9* d = layer.device;
    d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
}

// Windowed over the gauge window's own client area, which is exactly the side x side surface:
// frames presented into a child window stay invisible under Wine.
D3DPRESENT_PARAMETERS presentParametersFor(HWND hwnd, D3DFORMAT format, int32_t side) {
    D3DPRESENT_PARAMETERS pp;
    std::memset(&pp, 0, sizeof pp);
    pp.BackBufferWidth = static_cast<UINT>(side);
    pp.BackBufferHeight = static_cast<UINT>(side);
    pp.BackBufferFormat = format;
    pp.BackBufferCount = 1;
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    // The copy swap effect leaves the back buffer intact after a present, which repainting the
    // last frame and reading it back rely on. It allows one back buffer and no more.
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = hwnd;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = FALSE;
    // Without this flag the LockRect in readD3d9BackBuffer would fail.
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    return pp;
}

// Creates the device in the desktop's format and fills the layer record only once that has
// succeeded. It serves both the first opening and the fallback in resizeSurface.
bool createDevice(HWND hwnd, int32_t side) {
    D3DDISPLAYMODE desktop;
    if (FAILED(layer.d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop))) {
        return false;
    }
    D3DCAPS9 caps;
    if (FAILED(layer.d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps))) {
        return false;
    }
    // Vertices are processed in software when the adapter has no hardware transform and lighting.
    const DWORD vertexProcessing = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
                                       ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                                       : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    const D3DPRESENT_PARAMETERS pp = presentParametersFor(hwnd, desktop.Format, side);
    D3DPRESENT_PARAMETERS created = pp; // CreateDevice may write to its copy
    IDirect3DDevice9* device = nullptr;
    // By default Direct3D 9 may switch the thread's floating-point unit to single precision;
    // D3DCREATE_FPU_PRESERVE keeps double calculations such as those of the view corners exact.
    if (FAILED(layer.d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd,
                                       vertexProcessing | D3DCREATE_FPU_PRESERVE, &created,
                                       &device))) {
        return false;
    }
    layer.device = device;
    layer.presentParameters = pp;
    layer.side = side;
    layer.sceneOpen = false;
    setPlainState();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 0.0f, 0);
    // The black surface counts as a frame, so a repaint before the first drawn frame shows black.
    layer.backBufferHoldsFrame = true;
    return true;
}

bool openSurface(void* window, int32_t side) {
    // An open device is refused rather than replaced. After closeSurface d3d is null, so initLayer
    // has to run again before a new opening.
    if (!layer.d3d || layer.device || !window || side <= 0) {
        return false;
    }
    return createDevice(static_cast<HWND>(window), side);
}

// A reset with the new back-buffer size; the textures are managed, but the caller makes them
// again anyway at the new scale. Should the reset fail, a new device takes the old one's place.
bool resizeSurface(int32_t side) {
    IDirect3DDevice9* d = layer.device;
    if (!d || side <= 0) {
        return false;
    }
    // An open scene is ended first; what was drawn in it is given up.
    if (layer.sceneOpen) {
        d->EndScene();
    }
    layer.sceneOpen = false;
    D3DPRESENT_PARAMETERS pp = layer.presentParameters;
    pp.BackBufferWidth = static_cast<UINT>(side);
    pp.BackBufferHeight = static_cast<UINT>(side);
    // Reset may write to the record it is given, so the wanted values stay in pp and are stored
    // only on success.
    D3DPRESENT_PARAMETERS reset = pp;
    if (SUCCEEDED(d->Reset(&reset))) {
        layer.presentParameters = pp;
        layer.side = side;
        // A reset returns the device's states to their defaults.
        setPlainState();
        d->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 0.0f, 0);
        return true;
    }
    const HWND hwnd = pp.hDeviceWindow;
    // The old device goes before the new one is made for the same window. If that creation fails
    // too, layer.device stays null and later draws do nothing.
    d->Release();
    layer.device = nullptr;
    return createDevice(hwnd, side);
}

// Goes down in the order scene, device, interface, library. Each step is skipped when there is
// nothing to release, so a second call does no harm.
void closeSurface() {
    if (layer.device) {
        if (layer.sceneOpen) {
            layer.device->EndScene();
        }
        layer.device->Release();
    }
    layer.device = nullptr;
    layer.sceneOpen = false;
    if (layer.d3d) {
        layer.d3d->Release();
    }
    layer.d3d = nullptr;
    if (layer.library) {
        FreeLibrary(layer.library);
    }
    layer.library = nullptr;
}

void clearSurface(uint32_t rgb) {
    if (!layer.device) {
        return;
    }
    // The colour is split from 0x00RRGGBB: 0x141414 gives 20 for red, green and blue. The clear
    // covers the whole target.
    layer.device->Clear(0, nullptr, D3DCLEAR_TARGET,
                        D3DCOLOR_XRGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF), 0.0f, 0);
}

// May be called several times in a frame: the scene stays the same one and the states are set
// afresh.
void beginSprites() {
    IDirect3DDevice9* d = layer.device;
    if (!d) {
        return;
    }
    if (!layer.sceneOpen) {
        // If the scene cannot be opened, sceneOpen stays false and drawView skips its draws.
        if (FAILED(d->BeginScene())) {
            return;
        }
        layer.sceneOpen = true;
    }
    // Every state the draws rely on is set here, whatever came before.
    d->SetVertexShader(nullptr);
    // Without shaders the fixed pipeline runs, which is what makes the texture stage states below
    // count.
    d->SetPixelShader(nullptr);
    d->SetFVF(SPRITE_FVF);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    // Factors chosen before the scene opened are applied here.
    d->SetRenderState(D3DRS_SRCBLEND, layer.sourceBlend);
    d->SetRenderState(D3DRS_DESTBLEND, layer.destinationBlend);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    d->SetRenderState(D3DRS_DITHERENABLE, FALSE);
    d->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    d->SetRenderState(D3DRS_SRGBWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                  D3DCOLORWRITEENABLE_BLUE |
                                                  D3DCOLORWRITEENABLE_ALPHA);
    d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // The vertex colour is white, so the texture's colour passes unchanged.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    // The texture's alpha is scaled by the opacity: alpha 128 at opacity 128 gives 128 x 128 /
    // 255, about 64.
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    // Ends the texture cascade after stage 0.
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    const DWORD filter = layer.bilinear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    // The textures are made with a single level, so there are no smaller ones to choose from.
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    // Clamped like the software layer, so a turned image's border never picks up the far side.
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // Together with the sRGB write switch above, this keeps blending on the stored channel values,
    // with no gamma conversion.
    d->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, FALSE);
}

void endSprites() {
    if (layer.device) {
        setPlainState();
    }
}

// The factors are remembered in any case and also reach the device at once when a scene is open,
// so they can change between two draws. DESTCOLOR with ZERO, for example, multiplies the picture
// by the sprite.
void setBlendFactors(int source, int destination) {
    layer.sourceBlend = static_cast<DWORD>(source);
    layer.destinationBlend = static_cast<DWORD>(destination);
    if (layer.device && layer.sceneOpen) {
        layer.device->SetRenderState(D3DRS_SRCBLEND, layer.sourceBlend);
        layer.device->SetRenderState(D3DRS_DESTBLEND, layer.destinationBlend);
    }
}

void drawView(const SpriteView* view, int x, int y, int opacity) {
    if (!view || !view->image || !view->image->texture || !layer.device || !layer.sceneOpen) {
        return;
    }
    // D3DCOLOR_ARGB keeps the low eight bits of each part: unclamped, 256 would draw as
    // transparent and -1 as opaque.
    if (opacity < 0) {
        opacity = 0;
    }
    if (opacity > 255) {
        opacity = 255;
    }
    const D3DCOLOR diffuse = D3DCOLOR_ARGB(opacity, 255, 255, 255);
    // Pixel centres lie on whole coordinates in Direct3D 9: edges are half a pixel before them.
    const float ox = x - 0.5f, oy = y - 0.5f;
    // The texture corners follow the order of quad: top-left, top-right, bottom-left,
    // bottom-right. That is also strip order, so two triangles sharing the diagonal fill the view.
    const float u[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const float v[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    SpriteVertex strip[4];
    for (int k = 0; k < 4; ++k) {
        // An unturned view 10 wide at x = 5 gets edges at 4.5 and 14.5 and so covers the pixel
        // centres 5 to 14, one texel to a pixel. An rhw of 1 means no perspective.
        strip[k] = {ox + view->quad[k].x, oy + view->quad[k].y, 0.0f, 1.0f, diffuse, u[k], v[k]};
    }
    layer.device->SetTexture(0, static_cast<IDirect3DTexture9*>(view->image->texture));
    // The vertices are read during the call, so an array on the stack is enough.
    layer.device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(SpriteVertex));
}

void present() {
    // Source and destination are the same rectangle, so the picture is copied without stretching.
    const RECT whole = {0, 0, layer.side, layer.side};
    layer.device->Present(&whole, &whole, nullptr, nullptr);
}

// A short loss is waited out: the device is asked again every millisecond, for 32 ms in all at
// most. The time is measured rather than the polls counted, since a Sleep(1) may take 2 ms.
HRESULT stateAfterShortLoss(IDirect3DDevice9* d) {
    HRESULT state = d->TestCooperativeLevel();
    // A usable device, one waiting for its reset and an internal error are all answered without
    // any wait.
    if (state != D3DERR_DEVICELOST) {
        return state;
    }
    LARGE_INTEGER frequency;
    LARGE_INTEGER start;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    // A finer system timer keeps Sleep(1) close to a millisecond; the matching timeEndPeriod below
    // must run on the way out, which is why the loop breaks instead of returning.
    timeBeginPeriod(1);
    while (state == D3DERR_DEVICELOST) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        // Multiplied before dividing to keep the microseconds: 50000 ticks at 10 MHz give 5000.
        const LONGLONG elapsedUs = (now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart;
        // Stops before a sleep that would pass the limit: at 31000 us one more poll fits exactly,
        // at 31001 it does not.
        if (elapsedUs + LOST_DEVICE_POLL_MS * 1000 > LOST_DEVICE_WAIT_US) {
            break;
        }
        Sleep(LOST_DEVICE_POLL_MS);
        state = d->TestCooperativeLevel();
    }
    timeEndPeriod(1);
    return state;
}

// Present whatever the back buffer holds once the device is usable again.
void presentWhenUsable() {
    IDirect3DDevice9* d = layer.device;
    const HRESULT state = stateAfterShortLoss(d);
    if (state == D3DERR_DEVICENOTRESET) {
        // Reset gets a copy so that the stored parameters stay as they were asked for. When it
        // fails, nothing changes and the next present tries again.
        D3DPRESENT_PARAMETERS pp = layer.presentParameters;
        if (SUCCEEDED(d->Reset(&pp))) {
            setPlainState();
            // What was drawn went with the lost device and the reset leaves the back buffer
            // undefined: nothing is shown until the next frame is drawn whole.
            layer.backBufferHoldsFrame = false;
        }
        return;
    }
    if (state != D3D_OK) {
        return; // still lost, or the driver's internal error: skip this frame
    }
    present();
}

void presentFrame() {
    if (!layer.device) {
        return;
    }
    if (layer.sceneOpen) {
        layer.device->EndScene();
    }
    layer.sceneOpen = false;
    // Set before presenting, because presentWhenUsable clears it again if the device had to be
    // reset.
    layer.backBufferHoldsFrame = true;
    presentWhenUsable();
}

void presentLastFrameAgain() {
    // With a scene open the back buffer may hold a half-drawn frame, so nothing is shown.
    if (layer.device && !layer.sceneOpen && layer.backBufferHoldsFrame) {
        presentWhenUsable();
    }
}

SpriteImage* loadSpriteImage(const uint8_t* data, size_t size, int32_t wantWidth,
                             int32_t wantHeight) {
    // The texture belongs to the device, so images can be loaded only while a surface is open.
    if (!layer.device) {
        return nullptr;
    }
    int32_t width = 0, height = 0;
    uint8_t* pixels = nullptr;
    if (!decodePngImageAt(data, size, wantWidth, wantHeight, &width, &height, &pixels)) {
        return nullptr;
    }
    IDirect3DTexture9* texture = nullptr;
    // The managed pool keeps a copy in system memory, so the texture survives a device reset
    // without being loaded again.
    if (FAILED(layer.device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                           &texture, nullptr))) {
        freePngPixels(pixels);
        return nullptr;
    }
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
        texture->Release();
        freePngPixels(pixels);
        return nullptr;
    }
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* from = pixels + static_cast<size_t>(row) * width * 4;
        // Rows in the texture lie Pitch bytes apart, which may be more than width x 4, so each
        // row's start is worked out separately.
        uint8_t* to = static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(row) * locked.Pitch;
        for (int32_t col = 0; col < width; ++col) {
            // A8R8G8B8 is blue, green, red, alpha in memory.
            to[col * 4 + 0] = from[col * 4 + 2];
            to[col * 4 + 1] = from[col * 4 + 1];
            to[col * 4 + 2] = from[col * 4 + 0];
            to[col * 4 + 3] = from[col * 4 + 3];
        }
    }
    texture->UnlockRect(0);
    SpriteImage* image = newSpriteImage(width, height, pixels);
    // No record took the pixels over, so both they and the texture are released here.
    if (!image) {
        texture->Release();
        freePngPixels(pixels);
        return nullptr;
    }
    image->texture = texture;
    return image;
}

void releaseSpriteImage(SpriteImage* image) {
    if (!image) {
        return;
    }
    // The texture is released here because deleteSpriteImage knows nothing of it and frees just
    // the pixels and the record. Views of this image must not be drawn afterwards.
    if (image->texture) {
        static_cast<IDirect3DTexture9*>(image->texture)->Release();
    }
    image->texture = nullptr;
    deleteSpriteImage(image);
}

void setSpriteFiltering(bool bilinear) {
    layer.bilinear = bilinear;
}

} // namespace

const SpriteLayerPlatform spriteLayerD3d9Platform = {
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
    .repaintLastFrame = presentLastFrameAgain,
    .loadSpriteImage = loadSpriteImage,
    .releaseSpriteImage = releaseSpriteImage,
    .setSpriteFiltering = setSpriteFiltering,
};

void* d3d9Device() {
    return layer.device;
}

int32_t d3d9SurfaceSide() {
    return layer.device ? layer.side : 0;
}

bool readD3d9BackBuffer(uint8_t* rgb) {
    // The buffer is not read in the middle of a scene; call this after presentFrame.
    if (!layer.device || layer.sceneOpen) {
        return false;
    }
    IDirect3DSurface9* back = nullptr;
    if (FAILED(layer.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
        return false;
    }
    const int32_t side = layer.side;
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    // The lock comes last in the chain, so a false result leaves nothing to unlock. A 16-bit
    // desktop format is refused, since the loop below reads four bytes a pixel.
    bool ok = SUCCEEDED(back->GetDesc(&desc)) && desc.Width == static_cast<UINT>(side) &&
              desc.Height == static_cast<UINT>(side) &&
              (desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_A8R8G8B8) &&
              SUCCEEDED(back->LockRect(&locked, nullptr, D3DLOCK_READONLY));
    if (ok) {
        for (int row = 0; row < side; ++row) {
            const uint8_t* from = static_cast<const uint8_t*>(locked.pBits) + row * locked.Pitch;
            uint8_t* to = rgb + static_cast<size_t>(row) * side * 3;
            for (int col = 0; col < side; ++col) {
                to[col * 3 + 0] = from[col * 4 + 2];
                to[col * 3 + 1] = from[col * 4 + 1];
                to[col * 3 + 2] = from[col * 4 + 0];
            }
        }
        back->UnlockRect();
    }
    // GetBackBuffer added a reference; one left behind would make a later Reset fail.
    back->Release();
    return ok;
}
