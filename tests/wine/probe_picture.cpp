// Picture facts read from the screen: the lamp, the glow, the needle at an angle, bare
// background.
#include "wine_probe.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gauge_scale.h"

namespace {

// Facts are placed on the surface at 100 % (96 dpi); at another DPI of the window a pixel's
// index is scaled by the gauge's rule (times dpi / 96, a half rounded up), a position on pixel
// edges by the same ratio, rounded down to the pixel it falls in.
// The lamp's centre pixel; the glow is looked for there too, where the face is plain.
constexpr double LAMP_X = 60;
// LAMP_X and LAMP_Y are a pixel's index, so lampFact and glowFact pass onEdges as false.
constexpr double LAMP_Y = 50;
// The needle's pivot on pixel edges, and the radius on its shaft where it is looked for.
constexpr double PIVOT_X = 133;
constexpr double PIVOT_Y = 123;
// In pixels at 100 %. At 0 degrees the point is (133, 63), straight above the pivot, and at 90
// degrees it is (193, 123).
constexpr double NEEDLE_RADIUS = 60;
constexpr double PI = 3.14159265358979323846;

// Each colour and how near a pixel must be to it, in its largest channel difference. Drawn
// under Wine: the lamp is #FF0000 (#FF3003 under the glow), the needle's shaft #E6E6E6 (up to
// #FFFFD6 under the glow), the background #141414 (#4A3205 under the glow at the lamp's centre).
constexpr COLORREF LAMP_COLOUR = RGB(0xFF, 0x00, 0x00);
// Wide enough for the lamp under the glow (#FF3003 is 48 away), and too narrow for the glowing
// face without the lamp (#4A3205 is 181 away).
constexpr int LAMP_NEAR = 90;
constexpr COLORREF NEEDLE_COLOUR = RGB(0xE6, 0xE6, 0xE6);
// The shaft under the glow (#FFFFD6) is 25 away and passes; the plain background is 210 away.
constexpr int NEEDLE_NEAR = 48;
constexpr COLORREF BACKGROUND_COLOUR = RGB(0x14, 0x14, 0x14);
// Kept narrow so that the glow is not taken for bare face: #4A3205 is 54 away from #141414.
constexpr int BACKGROUND_NEAR = 12;

// At 120 dpi an edge position of 133 gives 166.25 and so pixel 166. A pixel index of 60 at 144 dpi
// goes through scaledLength and gives 90. The index branch drops a fraction of v, so facts that
// are not on edges should hold whole numbers.
int scaledOffset(double v, bool onEdges, int dpi) {
    if (onEdges) {
        return static_cast<int>(std::floor(v * dpi / GAUGE_BASE_DPI));
    }
    return scaledLength(static_cast<int>(v), dpi);
}

// The result is the largest of the three channel differences, not their sum. #FF3003 against
// #FF0000 differs by 0, 48 and 3, so the distance is 48.
int colourDistance(COLORREF a, COLORREF b) {
    int d = std::abs(static_cast<int>(GetRValue(a)) - static_cast<int>(GetRValue(b)));
    int dg = std::abs(static_cast<int>(GetGValue(a)) - static_cast<int>(GetGValue(b)));
    int db = std::abs(static_cast<int>(GetBValue(a)) - static_cast<int>(GetBValue(b)));
    if (dg > d) {
        d = dg;
    }
    if (db > d) {
        d = db;
    }
    return d;
}

// The lamp and the glow are judged at the same pixel and exclude each other, since the glow
// requires a colour that is outside the lamp's range.
bool factHolds(PictureFactKind kind, COLORREF seen) {
    switch (kind) {
    case PictureFactKind::lamp:
        return colourDistance(seen, LAMP_COLOUR) <= LAMP_NEAR;
    case PictureFactKind::glow:
        // Both distances must lie outside the ranges. #4A3205 is 54 from the background and 181
        // from the lamp, so it counts as glow; a lit lamp fails the second test and the dark face
        // the first.
        return colourDistance(seen, BACKGROUND_COLOUR) > BACKGROUND_NEAR &&
               colourDistance(seen, LAMP_COLOUR) > LAMP_NEAR;
    case PictureFactKind::needle:
        return colourDistance(seen, NEEDLE_COLOUR) <= NEEDLE_NEAR;
    case PictureFactKind::bare:
        return colourDistance(seen, BACKGROUND_COLOUR) <= BACKGROUND_NEAR;
    }
    return false;
}

// "lamp", "glow", "needle:DEG" or "bare:X,Y", with "=on" or "=off" when withState.
bool parseFact(char* text, bool withState, PictureFact* fact) {
    // Without a state in the text the fact is wanted on.
    bool wanted = true;
    if (withState) {
        // The caller's string is cut in place at the last '=', so the comparisons below see the
        // bare fact and its name is stored without the state.
        char* equals = std::strrchr(text, '=');
        if (equals == nullptr) {
            return false;
        }
        *equals = 0;
        if (std::strcmp(equals + 1, "on") == 0) {
            wanted = true;
        } else if (std::strcmp(equals + 1, "off") == 0) {
            wanted = false;
        } else {
            return false;
        }
    }
    double degrees = 0;
    int x = 0;
    int y = 0;
    if (std::strcmp(text, "lamp") == 0) {
        *fact = lampFact(wanted);
    } else if (std::strcmp(text, "glow") == 0) {
        *fact = glowFact(wanted);
    } else if (std::sscanf(text, "needle:%lf", &degrees) == 1) {
        *fact = needleFact(degrees, wanted);
    } else if (std::sscanf(text, "bare:%d,%d", &x, &y) == 2) {
        *fact = bareFact(x, y, wanted);
    } else {
        return false;
    }
    // Replaces the text the fact's maker composed, so reports show the fact as it was typed:
    // "needle:045" stays so and does not become "needle:45".
    fact->text = text;
    return true;
}

// The screen point of the surface's origin and its DPI, from a window or "@X,Y" (at 100 %).
bool findSurface(const char* where, POINT* origin, int* dpi) {
    *dpi = GAUGE_BASE_DPI;
    // A fixed point has no window to ask, so the DPI stays at the base value set above.
    if (where[0] == '@') {
        long x = 0;
        long y = 0;
        if (std::sscanf(where + 1, "%ld,%ld", &x, &y) != 2) {
            return false;
        }
        origin->x = x;
        origin->y = y;
        return true;
    }
    HWND window = windowOrSay(where, 5000);
    if (window == nullptr) {
        return false;
    }
    origin->x = 0;
    origin->y = 0;
    ClientToScreen(window, origin);
    const UINT windowDpi = dpiOfWindow(window);
    // dpiOfWindow gives 0 when it has no answer; the base DPI then stays in force.
    if (windowDpi != 0) {
        *dpi = static_cast<int>(windowDpi);
    }
    return true;
}

// Writes only the screen position. x and y stay in 100 % units, so the same facts can be placed
// again after the window has moved or changed its DPI, as waitForPicture does in each round.
void placeFacts(POINT origin, int dpi, std::vector<PictureFact>* facts) {
    for (PictureFact& f : *facts) {
        f.screenX = origin.x + scaledOffset(f.x, f.onEdges, dpi);
        f.screenY = origin.y + scaledOffset(f.y, f.onEdges, dpi);
    }
}

// Returns 0, or 2 for a bad count or fact, or 1 when there is no surface. The facts are parsed
// first, so a misspelt one is told at once and not after the wait for a window.
int parseFacts(const char* where, int count, char** texts, bool withState,
               std::vector<PictureFact>* facts) {
    POINT origin = {};
    int dpi = GAUGE_BASE_DPI;
    if (count < 1 || count > 16) {
        return 2;
    }
    facts->resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (!parseFact(texts[i], withState, &(*facts)[static_cast<size_t>(i)])) {
            std::fprintf(stderr, "wine_probe: no such fact: %s\n", texts[i]);
            return 2;
        }
    }
    if (!findSurface(where, &origin, &dpi)) {
        return 1;
    }
    placeFacts(origin, dpi, facts);
    return 0;
}

// Reads every fact once; true when each is as wanted.
bool readFacts(HDC screen, std::vector<PictureFact>* facts) {
    bool all = true;
    for (PictureFact& f : *facts) {
        f.seen = GetPixel(screen, f.screenX, f.screenY);
        f.shown = factHolds(f.kind, f.seen);
        // The loop goes on after a mismatch, so that each fact holds a fresh colour and state for
        // the report that follows.
        if (f.shown != f.wanted) {
            all = false;
        }
    }
    return all;
}

void printColour(COLORREF c) {
    std::printf("%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
}

long long realtimeNow() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    // File time counts 100 ns steps from 1601. Ten of them make a microsecond, and 11644473600
    // seconds lie between 1601 and 1970, so the result counts microseconds from 1970.
    return static_cast<long long>(t.QuadPart / 10) - 11644473600LL * 1000000;
}

// A pause shorter than Sleep's millisecond.
void pause(DWORD micros) {
    using DelayFn = LONG(WINAPI*)(BOOLEAN, LARGE_INTEGER*);
    // Looked up once, on the first call; later calls reuse the pointer.
    static DelayFn delay = reinterpret_cast<DelayFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDelayExecution")));
    LARGE_INTEGER interval;
    // A negative interval is relative to now, in steps of 100 ns: 250 microseconds become -2500.
    interval.QuadPart = -static_cast<LONGLONG>(micros) * 10;
    // The fallback drops the part below a millisecond, so a pause of 250 microseconds becomes
    // Sleep(0), which merely gives up the time slice.
    if (delay == nullptr || delay(FALSE, &interval) != 0) {
        Sleep(micros / 1000);
    }
}

} // namespace

// The clock that stamps the recorded picture changes, so a caller can set its own moments beside
// them.
long long realtimeMicros() {
    return realtimeNow();
}

// The window's place and DPI are taken once, at the start; a window that moves during the watch is
// not followed.
void watchPicture(HWND window, std::vector<PictureFact> facts, DWORD ms, DWORD intervalUs,
                  const volatile LONG* stop, std::vector<PictureChange>* changes,
                  CRITICAL_SECTION* lock) {
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    const UINT dpi = dpiOfWindow(window);
    watchPictureAt(origin, dpi != 0 ? static_cast<int>(dpi) : GAUGE_BASE_DPI, std::move(facts), ms,
                   intervalUs, stop, changes, lock);
}

// Runs until ms have passed or *stop is set, and records transitions, not readings. Each entry
// carries the start of the pass that saw the change and the start of the pass before; the change
// lies between those two passes. In the first pass there is none before, so that value is 0.
void watchPictureAt(POINT origin, int dpi, std::vector<PictureFact> facts, DWORD ms,
                    DWORD intervalUs, const volatile LONG* stop,
                    std::vector<PictureChange>* changes, CRITICAL_SECTION* lock) {
    placeFacts(origin, dpi, &facts);
    // -1 is neither on nor off, so the first reading of each fact is recorded as a change too.
    std::vector<int> last(facts.size(), -1);
    HDC screen = GetDC(nullptr);
    const long long end = realtimeNow() + static_cast<long long>(ms) * 1000;
    long long previous = 0;
    for (long long now = realtimeNow(); now < end && *stop == 0;
         previous = now, now = realtimeNow()) {
        for (size_t i = 0; i < facts.size(); ++i) {
            const bool shown =
                factHolds(facts[i].kind, GetPixel(screen, facts[i].screenX, facts[i].screenY));
            if (last[i] != (shown ? 1 : 0)) {
                // The lock is held for the append alone and not while the pixel is read, so a
                // thread that copies the list hardly delays the watch. A caller without a second
                // thread passes no lock.
                if (lock != nullptr) {
                    EnterCriticalSection(lock);
                }
                changes->push_back({now, previous, static_cast<int>(i), shown});
                if (lock != nullptr) {
                    LeaveCriticalSection(lock);
                }
                last[i] = shown ? 1 : 0;
            }
        }
        pause(intervalUs);
    }
    ReleaseDC(nullptr, screen);
}

// The screen position, the colour and the shown state start empty; placeFacts and readFacts fill
// them in.
PictureFact lampFact(bool wanted) {
    return {PictureFactKind::lamp, LAMP_X, LAMP_Y, false, wanted, "lamp", 0, 0, 0, false};
}

PictureFact glowFact(bool wanted) {
    return {PictureFactKind::glow, LAMP_X, LAMP_Y, false, wanted, "glow", 0, 0, 0, false};
}

// Degrees run clockwise from the top. Screen y grows downwards, hence the minus before the cosine:
// 180 degrees gives (133, 183).
PictureFact needleFact(double degrees, bool wanted) {
    const double radians = degrees * PI / 180.0;
    char text[32];
    std::snprintf(text, sizeof text, "needle:%g", degrees);
    return {PictureFactKind::needle,
            PIVOT_X + NEEDLE_RADIUS * std::sin(radians),
            PIVOT_Y - NEEDLE_RADIUS * std::cos(radians),
            true,
            wanted,
            text,
            0,
            0,
            0,
            false};
}

PictureFact bareFact(int x, int y, bool wanted) {
    char text[32];
    std::snprintf(text, sizeof text, "bare:%d,%d", x, y);
    return {PictureFactKind::bare,
            static_cast<double>(x),
            static_cast<double>(y),
            false,
            wanted,
            text,
            0,
            0,
            0,
            false};
}

// Finds the window's place and DPI anew in each round, so a window still moving is followed. The
// facts are read at least once even with a timeout of 0, and the wait ends early when the window
// is gone.
bool waitForPicture(HWND window, std::vector<PictureFact>* facts, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    HDC screen = GetDC(nullptr);
    bool all = false;
    for (;;) {
        POINT origin = {0, 0};
        const bool there = IsWindow(window) && ClientToScreen(window, &origin);
        const UINT dpi = there ? dpiOfWindow(window) : 0;
        placeFacts(origin, dpi != 0 ? static_cast<int>(dpi) : GAUGE_BASE_DPI, facts);
        all = there && readFacts(screen, facts);
        // The unsigned difference stays right when the tick count wraps round to 0.
        if (all || !there || GetTickCount() - start >= timeoutMs) {
            break;
        }
        Sleep(20);
    }
    ReleaseDC(nullptr, screen);
    return all;
}

// Tells the readings already stored in the facts and does not look at the screen again.
std::string describePicture(const std::vector<PictureFact>& facts) {
    std::string text;
    for (const PictureFact& f : facts) {
        char line[128];
        std::snprintf(line, sizeof line, "%s=%s at %d,%d: %02x%02x%02x (wanted %s)\n",
                      f.text.c_str(), f.shown ? "on" : "off", f.screenX, f.screenY,
                      GetRValue(f.seen), GetGValue(f.seen), GetBValue(f.seen),
                      f.wanted ? "on" : "off");
        text += line;
    }
    return text;
}

// The surface is located once, by parseFacts, and the facts are then read every 20 ms until they
// all hold. The result serves as an exit code: 0 reached, 1 not reached or no window, 2 bad
// arguments.
int lookFor(const char* where, DWORD timeoutMs, int count, char** texts) {
    std::vector<PictureFact> facts;
    int rc = parseFacts(where, count, texts, true, &facts);
    if (rc != 0) {
        return rc;
    }
    HDC screen = GetDC(nullptr);
    DWORD start = GetTickCount();
    bool all = false;
    for (;;) {
        all = readFacts(screen, &facts);
        if (all || GetTickCount() - start >= timeoutMs) {
            break;
        }
        Sleep(20);
    }
    ReleaseDC(nullptr, screen);
    for (const PictureFact& f : facts) {
        std::printf("%s=%s at %d,%d: ", f.text.c_str(), f.shown ? "on" : "off", f.screenX,
                    f.screenY);
        printColour(f.seen);
        std::printf("\n");
    }
    std::printf("reached=%d\nms=%lu\n", all ? 1 : 0,
                static_cast<unsigned long>(GetTickCount() - start));
    return all ? 0 : 1;
}
