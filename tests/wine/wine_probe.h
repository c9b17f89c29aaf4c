// The probe's library: what can be read about a running gauge from another process, as values
// for the Wine test programs and the bench and, printed, as the commands of wine_probe.exe (for
// the drivers still in bash and the demo run). One source per kind of fact (probe_*.cpp);
// wine_probe.cpp reads the command line.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "frame_difference.h"
#include "gauge_render.h"
#include "gauge_scale.h"

// ---- windows (probe_windows.cpp) -------------------------------------------------------------

DWORD parsePid(const char* text); // hexadecimal
DWORD parseMs(const char* text);
// The window a command names: a process id (its visible top-level window) or class:NAME (the
// visible top-level window of that class). Says so when there is none after timeoutMs.
HWND windowOrSay(const char* name, DWORD timeoutMs);
// The visible top-level window of process pid (message boxes left out); nullptr after timeoutMs.
HWND waitForProcessWindow(DWORD pid, DWORD timeoutMs);
UINT dpiOfWindow(HWND window); // 0 where the system cannot tell
// The outer size of a window of the gauge's style around a client area of side x side, by the
// system's rule at that DPI.
SIZE outerSizeFor(int side, UINT dpi);

// Screen coordinates in physical pixels, whatever the display's scale: Wine 10, like Windows,
// scales what a program unaware of DPI is told about other programs' windows and the screen.
void becomeDpiAware();

struct WindowFacts {
    std::string title;
    SIZE client;
    DWORD style;
    DWORD exStyle;
    bool topmost;
    RECT frame;    // outer frame, screen pixels
    SIZE adjusted; // the system's outer size for that client area at the window's DPI
    UINT dpi;      // 0 where the system cannot tell
    POINT clientOrigin;
    DWORD pid;
};
bool readWindowFacts(HWND window, WindowFacts* out); // false when it is no window

struct ListedWindow {
    HWND window;
    DWORD pid;
    POINT clientOrigin;
    RECT frame;
};
// Every visible top-level window with that title, message boxes left out.
std::vector<ListedWindow> windowsTitled(const char* title);
// Posts WM_CLOSE (with systemMenu, the system menu's close command) behind flood messages of no
// meaning.
bool postClose(HWND window, bool systemMenu, int flood);
bool moveWindowTo(HWND window, int x, int y);
// True once no window has that title (or class:NAME); false after timeoutMs.
bool waitNoWindow(const char* title, DWORD timeoutMs);
// The texts of a window's child controls, as the code page gives them.
std::vector<std::string> childTexts(HWND window);

struct MessageBoxFacts {
    std::string text;  // as the code page gives its bytes
    std::string owner; // the owner's title, "none" without one
    int buttons;
    bool pressedOk;
};
// Waits for a message box of that title, reads it and presses OK; false when none came.
bool answerMessageBox(const char* title, DWORD timeoutMs, MessageBoxFacts* out);

int countWindows(const char* title, int expected);
int printWindow(const char* name, DWORD timeoutMs);
int closeWindow(const char* name, bool systemMenu, int flood);

// ---- global atoms and files held open the way another program would (probe_files.cpp) --------

bool atomPresent(const char* name);
int findAtoms(int count, char** names);
int holdFile(const char* path, const char* shareOption, const char* release, DWORD maxMs);

// ---- what a process holds: handles, threads and memory (probe_process.cpp) ---------------------

struct ProcessSample {
    DWORD handles;
    DWORD threads;
    unsigned long long privateBytes;  // committed private memory
    unsigned long long mappedBytes;   // committed bytes of mapped views
    unsigned long long residentBytes; // under Wine, the Linux process's resident memory
};
bool sampleProcessFacts(DWORD pid, ProcessSample* out, std::string* error);

// ---- picture facts read from the screen (probe_picture.cpp) -----------------------------------
// The lamp, the glow, the needle at an angle and bare background, each with the colour that shows
// it, defined here once.

enum class PictureFactKind {
    lamp,   // the red lamp, at its centre
    glow,   // the warm glow over the face, at the lamp's centre while the lamp is off
    needle, // the needle's shaft at an angle (degrees clockwise from twelve o'clock)
    bare,   // nothing drawn over the background at a surface point
};

struct PictureFact {
    PictureFactKind kind;
    double x, y;  // surface point at 100 %
    bool onEdges; // a position on pixel edges, else a pixel's index
    bool wanted;  // to be shown (true) or not
    std::string text;
    // Where it was looked for, what was there and whether that shows the fact.
    int screenX, screenY;
    COLORREF seen;
    bool shown;
};
PictureFact lampFact(bool wanted);
PictureFact glowFact(bool wanted);
PictureFact needleFact(double degrees, bool wanted);
PictureFact bareFact(int x, int y, bool wanted);
// Waits up to timeoutMs until every fact on the window's client area is as wanted; each fact's
// last reading is left in it. False when the window is gone or the time passed.
bool waitForPicture(HWND window, std::vector<PictureFact>* facts, DWORD timeoutMs);
// One line per fact: "lamp=on at X,Y: rrggbb (wanted off)".
std::string describePicture(const std::vector<PictureFact>& facts);

// Microseconds since 1970 on the realtime clock, the one Linux programs and Wine's read.
long long realtimeMicros();

struct PictureChange {
    long long realtimeUs;
    long long previousUs; // the reading before, when the fact was still as before (0: none)
    int fact;             // its index among the facts watched
    bool shown;
};
// Reads the facts every intervalUs until *stop is set or ms have passed, appending the first
// reading of each and every change after it (holding `lock`, when given, for each append).
void watchPicture(HWND window, std::vector<PictureFact> facts, DWORD ms, DWORD intervalUs,
                  const volatile LONG* stop, std::vector<PictureChange>* changes,
                  CRITICAL_SECTION* lock = nullptr);
// The same for a surface whose origin stands at `origin` on the screen, at `dpi`: a window that
// is not there yet.
void watchPictureAt(POINT origin, int dpi, std::vector<PictureFact> facts, DWORD ms,
                    DWORD intervalUs, const volatile LONG* stop,
                    std::vector<PictureChange>* changes, CRITICAL_SECTION* lock = nullptr);

int lookFor(const char* where, DWORD timeoutMs, int count, char** texts);

// ---- the display scale and the whole frame against the software layer (probe_frames.cpp) ------

struct FrameComparison {
    int side;
    FrameDifference difference;
    bool close; // as close as the two layers may be
};
// The client area on the screen against the software layer's frame at `scale` for `frame`;
// OUT-screen.png and OUT-reference.png when out is given. False when there was nothing to read.
bool compareFrameWith(HWND window, GaugeScale scale, const FrameInputs& frame, const char* out,
                      FrameComparison* result);
// The whole screen as a PNG file.
bool saveScreen(const char* path);

// What the system does when the window is dragged onto a monitor of another DPI: asks the size
// (WM_GETDPISCALEDSIZE), then sends WM_DPICHANGED with a rectangle of the size asked (the rule's
// when not answered) at `corner`, else where the window is.
struct DpiChange {
    SIZE asked;
    bool answered;
    SIZE rule; // the system's outer size for a client area of `side` at that DPI
    RECT suggested;
};
bool sendDpiChange(HWND window, UINT dpi, int side, const POINT* corner, DpiChange* out);
