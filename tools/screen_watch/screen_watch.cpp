// Polls a few pixels of an X display and prints a line whenever one of them changes colour:
//   <realtime microseconds> <probe index> <x> <y> <rrggbb>
// The first line of each probe is its colour at start. The clock is CLOCK_REALTIME, the same
// clock that Wine programs read, so lines can be matched with a Windows program's own log.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

struct Probe {
    int x, y;
    unsigned long last;
    bool seen;
};

long long nowMicros() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int usage() {
    std::fprintf(stderr,
                 "usage: screen_watch [--display :N] [--seconds S] [--interval-us U] x,y [x,y ...]\n"
                 "Prints '<realtime us> <probe> <x> <y> <rrggbb>' at start and on every change.\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const char* displayName = nullptr;
    double seconds = 10.0;
    long intervalUs = 500;
    std::vector<Probe> probes;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--display") && i + 1 < argc) {
            displayName = argv[++i];
        } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--interval-us") && i + 1 < argc) {
            intervalUs = std::atol(argv[++i]);
        } else {
            Probe p{};
            if (std::sscanf(argv[i], "%d,%d", &p.x, &p.y) != 2) return usage();
            probes.push_back(p);
        }
    }
    if (probes.empty()) return usage();

    Display* display = XOpenDisplay(displayName);
    if (!display) {
        std::fprintf(stderr, "screen_watch: cannot open display\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);
    int minX = probes[0].x, minY = probes[0].y, maxX = minX, maxY = minY;
    for (const Probe& p : probes) {
        if (p.x < minX) minX = p.x;
        if (p.y < minY) minY = p.y;
        if (p.x > maxX) maxX = p.x;
        if (p.y > maxY) maxY = p.y;
    }
    unsigned width = static_cast<unsigned>(maxX - minX + 1);
    unsigned height = static_cast<unsigned>(maxY - minY + 1);

    long long end = nowMicros() + static_cast<long long>(seconds * 1e6);
    timespec pause{0, intervalUs * 1000};
    while (nowMicros() < end) {
        XImage* image = XGetImage(display, root, minX, minY, width, height, AllPlanes, ZPixmap);
        if (!image) break;
        long long t = nowMicros();
        for (size_t i = 0; i < probes.size(); ++i) {
            Probe& p = probes[i];
            unsigned long pixel = XGetPixel(image, p.x - minX, p.y - minY) & 0xFFFFFF;
            if (!p.seen || pixel != p.last) {
                std::printf("%lld %zu %d %d %06lx\n", t, i, p.x, p.y, pixel);
                p.seen = true;
                p.last = pixel;
            }
        }
        std::fflush(stdout);
        XDestroyImage(image);
        nanosleep(&pause, nullptr);
    }
    XCloseDisplay(display);
    return 0;
}
