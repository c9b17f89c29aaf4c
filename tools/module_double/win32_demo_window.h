// The window of the demo program ("Quillmore Demo.exe"), the module double built for pilots:
// a small visible window that says it is a demo and not the simulator and shows the airspeed
// being served, live. Closing it ends the demo. The hidden window that answers the protocol is
// the module double's own and stays as it is.
#pragma once

#include <windows.h>

// Creates and shows the window; false when it cannot be made.
bool demoWindowOpen(HINSTANCE instance);
// Releases the window; the loop has ended.
void demoWindowClose();
// Tells the pilot what went wrong, in a message box: the demo program has no console.
void demoWindowReport(const char* text);
