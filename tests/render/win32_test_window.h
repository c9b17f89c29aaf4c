// Test helper (Windows only): a window like the gauge's, WS_CAPTION | WS_SYSMENU with a
// 266 x 266 client area and no background brush, shown at (0, 0).
#pragma once

#include <cstdint>

void* createTestGaugeWindow();
void destroyTestGaugeWindow(void* window);
void pumpTestWindowMessages();
// The client area as the screen shows it, 266 x 266 x 3 bytes RGB, through GetDC and BitBlt.
bool readClientAreaFromScreen(void* window, uint8_t* rgb);
