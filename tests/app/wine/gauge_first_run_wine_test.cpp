// First run with no settings file and no module: the window as the system reports it, the lamp,
// the Direct3D 9 that draws it, and the file of the defaults written at close.
#include "wine_driver.h"

#include <cstdio>

namespace {

using GaugeFirstRun = GaugeWineTest;

TEST_F(GaugeFirstRun, WindowLampAndTheDefaultsFileAtClose) {
    // A log of an earlier run must not stand for this one's.
    if (!dxvkLogPath().empty()) {
        DeleteFileA(dxvkLogPath().c_str());
    }
    Gauge& g = startGauge("first");
    ASSERT_NE(g.window, nullptr);
    {
        SCOPED_TRACE("the lamp without a module; the background in the client area's corner");
        // The surface covers the client area to its corners: background, not unpainted black.
        ASSERT_TRUE(shows(g, 10000, {lampFact(true), bareFact(2, SURFACE_SIZE - 3, true)}));
    }
    // Read once the first frame is up: the window becomes topmost when its surface has opened.
    SCOPED_TRACE("the window as the system reports it");
    WindowFacts w = {};
    ASSERT_TRUE(windowFacts(g, &w));
    EXPECT_EQ(w.title, title);
    EXPECT_EQ(w.client.cx, SURFACE_SIZE);
    EXPECT_EQ(w.client.cy, SURFACE_SIZE);
    EXPECT_EQ(w.frame.right - w.frame.left, w.adjusted.cx) << "outer width by the system's rule";
    EXPECT_EQ(w.frame.bottom - w.frame.top, w.adjusted.cy) << "outer height by the system's rule";
    // The system adds WS_VISIBLE and WS_CLIPSIBLINGS; WS_EX_WINDOWEDGE comes with the dialog
    // frame.
    EXPECT_EQ(w.style & ~static_cast<DWORD>(WS_VISIBLE | WS_CLIPSIBLINGS),
              static_cast<DWORD>(WS_CAPTION | WS_SYSMENU));
    EXPECT_EQ(w.exStyle & ~static_cast<DWORD>(WS_EX_WINDOWEDGE | WS_EX_TOPMOST), 0u);
    EXPECT_TRUE(w.topmost);
    const Settings defaults = defaultSettings();
    EXPECT_EQ(w.frame.left, defaults.windowX);
    EXPECT_EQ(w.frame.top, defaults.windowY);
    // The picture checks read the screen where Wine puts the client area; on a bare X screen
    // (not a display of the user's own, where a window manager draws the frame) that place is
    // the platform's.
    if (environmentText("QUILL_OWN_DISPLAY").empty()) {
        const POINT want = bareScreenClientOrigin();
        EXPECT_EQ(w.clientOrigin.x, want.x)
            << "client area's left on the screen, " << winePlatform();
        EXPECT_EQ(w.clientOrigin.y, want.y)
            << "client area's top on the screen, " << winePlatform();
    }
    {
        SCOPED_TRACE("the platform's Direct3D 9 draws it");
        std::string seen;
        EXPECT_TRUE(drawsWithPlatformD3d9(g, &seen));
        std::printf("drawn by the platform's Direct3D 9 (%s): %s\n", winePlatform().c_str(),
                    seen.c_str());
    }

    SCOPED_TRACE("the first close");
    EXPECT_FALSE(fileExists(g.settingsPath())) << "a settings file before the first close";
    ASSERT_TRUE(closeGauge(g));
    std::string saved;
    ASSERT_TRUE(readWholeFile(g.settingsPath(), &saved)) << "no settings file after the close";
    EXPECT_EQ(saved, savedText(defaults));

    SCOPED_TRACE("the render states the Direct3D 9 said it ignored");
    std::string states;
    EXPECT_TRUE(ignoredStatesHarmless(&states));
    std::printf("render states ignored: %s\n", states.empty() ? "none" : states.c_str());
}

} // namespace
