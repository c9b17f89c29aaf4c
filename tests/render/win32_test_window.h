// Test helper (Windows only): a window like the gauge's, WS_CAPTION | WS_SYSMENU with a
// square client area (266 x 266 unless told) and no background brush, shown at (0, 0).
#pragma once

#include <cstdint>

void* createTestGaugeWindow(int clientSide = 266);
void destroyTestGaugeWindow(void* window);
void pumpTestWindowMessages();
// The top-left side x side pixels of a window's client area as the screen shows them, 3 bytes
// RGB each, through GetDC and BitBlt; the window may belong to another process.
bool readClientAreaFromScreen(void* window, uint8_t* rgb, int side = 266);
// The width x height pixels of the screen from (x, y), 3 bytes RGB each.
bool readScreenArea(int x, int y, int width, int height, uint8_t* rgb);
