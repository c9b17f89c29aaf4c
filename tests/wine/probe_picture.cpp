// Picture facts read from the screen: the lamp, the glow, the needle at an angle, bare
// background.
#include "wine_probe.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gauge_scale.h"

namespace {

// Facts are placed on the surface at 100 % (96 dpi); at another DPI of the window a pixel's
// index is scaled by the gauge's rule (times dpi / 96, a half rounded up), a position on pixel
// edges by the same ratio, rounded down to the pixel it falls in.
// The lamp's centre pixel; the glow is looked for there too, where the face is plain.
constexpr double LAMP_X = 60;
constexpr double LAMP_Y = 50;
// The needle's pivot on pixel edges, and the radius on its shaft where it is looked for.
constexpr double PIVOT_X = 133;
constexpr double PIVOT_Y = 123;
constexpr double NEEDLE_RADIUS = 60;
constexpr double PI = 3.14159265358979323846;

// Each colour and how near a pixel must be to it, in its largest channel difference. Drawn
// under Wine: the lamp is #FF0000 (#FF3003 under the glow), the needle's shaft #E6E6E6 (up to
// #FFFFD6 under the glow), the background #141414 (#4A3205 under the glow at the lamp's centre).
constexpr COLORREF LAMP_COLOUR = RGB(0xFF, 0x00, 0x00);
constexpr int LAMP_NEAR = 90;
constexpr COLORREF NEEDLE_COLOUR = RGB(0xE6, 0xE6, 0xE6);
constexpr int NEEDLE_NEAR = 48;
constexpr COLORREF BACKGROUND_COLOUR = RGB(0x14, 0x14, 0x14);
constexpr int BACKGROUND_NEAR = 12;

enum FactKind {
    FACT_LAMP,
    FACT_GLOW,
    FACT_NEEDLE,
    FACT_BARE
};

struct Fact {
    const char* text;
    FactKind kind;
    double x, y;  // surface point at 100 %
    bool onEdges; // a position on pixel edges, else a pixel's index
    bool wanted;
    int screenX, screenY;
};

int scaledOffset(double v, bool onEdges, int dpi) {
    if (onEdges) {
        return static_cast<int>(std::floor(v * dpi / GAUGE_BASE_DPI));
    }
    return scaledLength(static_cast<int>(v), dpi);
}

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

bool factHolds(FactKind kind, COLORREF seen) {
    switch (kind) {
    case FACT_LAMP:
        return colourDistance(seen, LAMP_COLOUR) <= LAMP_NEAR;
    case FACT_GLOW:
        return colourDistance(seen, BACKGROUND_COLOUR) > BACKGROUND_NEAR &&
               colourDistance(seen, LAMP_COLOUR) > LAMP_NEAR;
    case FACT_NEEDLE:
        return colourDistance(seen, NEEDLE_COLOUR) <= NEEDLE_NEAR;
    case FACT_BARE:
        return colourDistance(seen, BACKGROUND_COLOUR) <= BACKGROUND_NEAR;
    }
    return false;
}

// "lamp", "glow", "needle:DEG" or "bare:X,Y", with "=on" or "=off" when withState.
bool parseFact(char* text, bool withState, Fact* fact) {
    fact->text = text;
    fact->wanted = true;
    if (withState) {
        char* equals = std::strrchr(text, '=');
        if (equals == nullptr) {
            return false;
        }
        *equals = 0;
        if (std::strcmp(equals + 1, "on") == 0) {
            fact->wanted = true;
        } else if (std::strcmp(equals + 1, "off") == 0) {
            fact->wanted = false;
        } else {
            return false;
        }
    }
    double degrees = 0;
    int x = 0;
    int y = 0;
    fact->onEdges = false;
    if (std::strcmp(text, "lamp") == 0 || std::strcmp(text, "glow") == 0) {
        fact->kind = text[0] == 'l' ? FACT_LAMP : FACT_GLOW;
        fact->x = LAMP_X;
        fact->y = LAMP_Y;
        return true;
    }
    if (std::sscanf(text, "needle:%lf", &degrees) == 1) {
        double radians = degrees * PI / 180.0;
        fact->kind = FACT_NEEDLE;
        fact->onEdges = true;
        fact->x = PIVOT_X + NEEDLE_RADIUS * std::sin(radians);
        fact->y = PIVOT_Y - NEEDLE_RADIUS * std::cos(radians);
        return true;
    }
    if (std::sscanf(text, "bare:%d,%d", &x, &y) == 2) {
        fact->kind = FACT_BARE;
        fact->x = x;
        fact->y = y;
        return true;
    }
    return false;
}

// The screen point of the surface's origin and its DPI, from a window or "@X,Y" (at 100 %).
bool findSurface(const char* where, POINT* origin, int* dpi) {
    *dpi = GAUGE_BASE_DPI;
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
    if (windowDpi != 0) {
        *dpi = static_cast<int>(windowDpi);
    }
    return true;
}

int parseFacts(const char* where, int count, char** texts, bool withState, Fact* facts) {
    POINT origin = {};
    int dpi = GAUGE_BASE_DPI;
    if (count < 1 || count > 16) {
        return 2;
    }
    for (int i = 0; i < count; ++i) {
        if (!parseFact(texts[i], withState, &facts[i])) {
            std::fprintf(stderr, "wine_probe: no such fact: %s\n", texts[i]);
            return 2;
        }
    }
    if (!findSurface(where, &origin, &dpi)) {
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        facts[i].screenX = origin.x + scaledOffset(facts[i].x, facts[i].onEdges, dpi);
        facts[i].screenY = origin.y + scaledOffset(facts[i].y, facts[i].onEdges, dpi);
    }
    return 0;
}

void printColour(COLORREF c) {
    std::printf("%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
}

// Microseconds since 1970 on the realtime clock, the one Linux programs and Wine's read.
long long realtimeMicros() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    return static_cast<long long>(t.QuadPart / 10) - 11644473600LL * 1000000;
}

// A pause shorter than Sleep's millisecond.
void pause(DWORD micros) {
    using DelayFn = LONG(WINAPI*)(BOOLEAN, LARGE_INTEGER*);
    static DelayFn delay = reinterpret_cast<DelayFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDelayExecution")));
    LARGE_INTEGER interval;
    interval.QuadPart = -static_cast<LONGLONG>(micros) * 10;
    if (delay == nullptr || delay(FALSE, &interval) != 0) {
        Sleep(micros / 1000);
    }
}

} // namespace

int lookFor(const char* where, DWORD timeoutMs, int count, char** texts) {
    Fact facts[16];
    int rc = parseFacts(where, count, texts, true, facts);
    if (rc != 0) {
        return rc;
    }
    HDC screen = GetDC(nullptr);
    DWORD start = GetTickCount();
    COLORREF seen[16];
    bool all = false;
    for (;;) {
        all = true;
        for (int i = 0; i < count; ++i) {
            seen[i] = GetPixel(screen, facts[i].screenX, facts[i].screenY);
            if (factHolds(facts[i].kind, seen[i]) != facts[i].wanted) {
                all = false;
            }
        }
        if (all || GetTickCount() - start >= timeoutMs) {
            break;
        }
        Sleep(20);
    }
    ReleaseDC(nullptr, screen);
    for (int i = 0; i < count; ++i) {
        std::printf("%s=%s at %d,%d: ", facts[i].text,
                    factHolds(facts[i].kind, seen[i]) ? "on" : "off", facts[i].screenX,
                    facts[i].screenY);
        printColour(seen[i]);
        std::printf("\n");
    }
    std::printf("reached=%d\nms=%lu\n", all ? 1 : 0,
                static_cast<unsigned long>(GetTickCount() - start));
    return all ? 0 : 1;
}

// The needle's angle as the screen shows it, in whole degrees: the mean direction of the points
// of the circle its shaft is looked for on that show the shaft.
int measureNeedle(const char* where) {
    char text[] = "needle:0";
    Fact fact;
    POINT origin = {};
    int dpi = GAUGE_BASE_DPI;
    if (!parseFact(text, false, &fact) || !findSurface(where, &origin, &dpi)) {
        return 1;
    }
    HDC screen = GetDC(nullptr);
    double sumX = 0;
    double sumY = 0;
    int seen = 0;
    for (int degrees = 0; degrees < 360; ++degrees) {
        double radians = degrees * PI / 180.0;
        double x = PIVOT_X + NEEDLE_RADIUS * std::sin(radians);
        double y = PIVOT_Y - NEEDLE_RADIUS * std::cos(radians);
        COLORREF c = GetPixel(screen, origin.x + scaledOffset(x, true, dpi),
                              origin.y + scaledOffset(y, true, dpi));
        if (factHolds(FACT_NEEDLE, c)) {
            sumX += std::sin(radians);
            sumY += std::cos(radians);
            ++seen;
        }
    }
    ReleaseDC(nullptr, screen);
    if (seen == 0) {
        std::printf("angle=none\n");
        return 0;
    }
    double mean = std::atan2(sumX, sumY) * 180.0 / PI;
    if (mean < 0) {
        mean += 360.0;
    }
    std::printf("angle=%d\n", static_cast<int>(mean + 0.5) % 360);
    return 0;
}

int watchFacts(const char* where, DWORD ms, DWORD intervalUs, int count, char** texts) {
    Fact facts[16];
    int rc = parseFacts(where, count, texts, false, facts);
    if (rc != 0) {
        return rc;
    }
    COLORREF last[16];
    bool seen = false;
    HDC screen = GetDC(nullptr);
    long long end = realtimeMicros() + static_cast<long long>(ms) * 1000;
    for (long long now = realtimeMicros(); now < end; now = realtimeMicros()) {
        for (int i = 0; i < count; ++i) {
            COLORREF c = GetPixel(screen, facts[i].screenX, facts[i].screenY);
            if (!seen || c != last[i]) {
                std::printf("%lld %d %s %s ", now, i, facts[i].text,
                            factHolds(facts[i].kind, c) ? "on" : "off");
                printColour(c);
                std::printf("\n");
                last[i] = c;
            }
        }
        seen = true;
        std::fflush(stdout);
        pause(intervalUs);
    }
    ReleaseDC(nullptr, screen);
    return 0;
}
