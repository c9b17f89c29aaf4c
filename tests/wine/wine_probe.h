// The probe's commands, one source per kind of fact (probe_*.cpp), and the helpers they share;
// wine_probe.cpp reads the command line.
#pragma once

#include <windows.h>

#include "gauge_scale.h"

// Shared by the commands.
DWORD parsePid(const char* text); // hexadecimal
DWORD parseMs(const char* text);
// The window a command names: a process id (its visible top-level window) or class:NAME (the
// visible top-level window of that class). Says so when there is none after timeoutMs.
HWND windowOrSay(const char* name, DWORD timeoutMs);
UINT dpiOfWindow(HWND window); // 0 where the system cannot tell
// The outer size of a window of the gauge's style around a client area of side x side, by the
// system's rule at that DPI.
SIZE outerSizeFor(int side, UINT dpi);

// Windows: finding them, their facts, moving and closing them, their texts and message boxes.
// (probe_windows.cpp)
int listWindows(const char* title);
int printWindow(const char* name, DWORD timeoutMs);
int moveWindow(const char* name, int x, int y);
int closeWindow(const char* name, bool systemMenu, int flood);
int waitGone(const char* title, DWORD timeoutMs);
int answerMessage(const char* title, DWORD timeoutMs);
int printTexts(const char* name);

// Global atoms and files held open the way another program would. (probe_files.cpp)
int findAtoms(int count, char** names);
int holdFile(const char* path, const char* shareOption, const char* release, DWORD maxMs);

// What a process holds: handles, threads and memory. (probe_process.cpp)
int sampleProcess(DWORD pid);

// Picture facts read from the screen: the lamp, the glow, the needle at an angle, bare background.
// (probe_picture.cpp)
int lookFor(const char* where, DWORD timeoutMs, int count, char** texts);
int measureNeedle(const char* where);
int watchFacts(const char* where, DWORD ms, DWORD intervalUs, int count, char** texts);

// The display scale as the system changes it, and the whole frame against the software layer.
// (probe_frames.cpp)
int changeDpi(const char* name, UINT dpi, int side, const POINT* corner);
int compareFrame(const char* name, GaugeScale scale, double needleDegrees, int ring, int lights,
                 int option, bool lamp, const char* out);
