// Run with d3d9.dll disabled: the drawing surface cannot open, which is the gauge's fatal path.
#include <gtest/gtest.h>

#include <windows.h>

#include "gauge_frame.h"
#include "gauge_render.h"
#include "win32_d3d9_sprite_layer.h"
#include "win32_test_window.h"

TEST(D3d9Unavailable, OpenDrawingSurfaceGivesFalse) {
    ASSERT_EQ(LoadLibraryA("d3d9.dll"), nullptr) << "this test needs d3d9.dll disabled";
    void* window = createTestGaugeWindow();
    ASSERT_NE(window, nullptr);
    spriteLayerUsePlatform(&spriteLayerD3d9Platform);
    initDrawingLayer();
    EXPECT_FALSE(openDrawingSurface(window, dpiScale(GAUGE_BASE_DPI)));
    // Everything after a failed open stays harmless.
    loadGaugeSprites();
    EXPECT_EQ(loadedGaugeSprites().faceView, nullptr);
    composeFrame({0.0f, 0, true, true});
    repaintLastFrame();
    releaseGaugeSprites();
    closeDrawingSurface();
    destroyTestGaugeWindow(window);
}
