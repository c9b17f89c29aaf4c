// Looks at a running gauge from another process, for the Wine drivers still in bash and the demo
// run.
// One program; its commands live in one source per kind of fact (probe_*.cpp, wine_probe.h).
// A window is named by its process's id (hexadecimal, as the gauge writes it into its block
// names), as class:NAME by its class, or as exe:PATH by the program its process runs (PATH the
// end of the program's path as Windows names it, any case).
//
//   wine_probe windows TITLE N             count=N of the visible top-level windows with that
//                                          title (dialogs left out); exit 0 when there are N
//   wine_probe window WINDOW MS            wait for the window; its facts, one a line
//   wine_probe close WINDOW [N]            post WM_CLOSE (behind N messages of no meaning)
//   wine_probe atoms NAME...               NAME=present|absent for each, then present=N; exit 0
//                                          when none is present, 1 when any is
//   wine_probe hold PATH SHARE RELEASE MS  open PATH sharing none|read|readwrite with others
//                                          (SHARE+del: asking for delete access too), print
//                                          held (or failed=CODE), keep it open until the file
//                                          RELEASE exists or MS have passed
//   wine_probe look WHERE MS FACT=on|off...
//                                          wait up to MS until every picture fact is as given;
//                                          exit 0 once they all are, 1 if not
//
// The drivers read its exit codes; what it prints is for their failure messages.
// WHERE is a WINDOW, whose client area is the gauge's surface, or @X,Y, the screen point where
// a surface at 100 % will stand. The probe is per-monitor DPI aware like the gauge, so
// every figure is in the screen's own pixels.
//
// Picture facts, read from the screen as the pilot sees it:
//   lamp          the red lamp, at its centre
//   glow          the warm glow over the face, at the lamp's centre while the lamp is off
//   needle:DEG    the needle's shaft at DEG degrees (clockwise from twelve o'clock)
//   bare:X,Y      nothing drawn over the background at surface point (X, Y)
//
// The screen is read through GDI's screen device context: Wine composes it from what the X
// server shows, so it is what a pilot sees, in the same coordinates the window reports, with no
// screenshot files and no second program; one process waits for a whole condition.
#include "wine_probe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: wine_probe windows TITLE N | window WINDOW MS | close WINDOW [N] |\n"
                 "       atoms NAME... | hold PATH none|read|readwrite RELEASE MS |\n"
                 "       look WHERE MS FACT=on|off...\n"
                 "WINDOW: PID (hexadecimal), class:NAME or exe:PATH; WHERE: WINDOW or @X,Y;\n"
                 "facts: lamp glow needle:DEG bare:X,Y\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    becomeDpiAware();
    const char* command = argv[1];
    if (std::strcmp(command, "windows") == 0 && argc == 4) {
        return countWindows(argv[2], std::atoi(argv[3]));
    }
    if (std::strcmp(command, "window") == 0 && argc == 4) {
        return printWindow(argv[2], parseMs(argv[3]));
    }
    if (std::strcmp(command, "close") == 0 && (argc == 3 || argc == 4)) {
        return closeWindow(argv[2], false, argc == 4 ? std::atoi(argv[3]) : 0);
    }
    if (std::strcmp(command, "atoms") == 0 && argc >= 3) {
        return findAtoms(argc - 2, argv + 2);
    }
    if (std::strcmp(command, "hold") == 0 && argc == 6) {
        return holdFile(argv[2], argv[3], argv[4], parseMs(argv[5]));
    }
    if (std::strcmp(command, "look") == 0 && argc >= 5) {
        return lookFor(argv[2], parseMs(argv[3]), argc - 4, argv + 4);
    }
    return usage();
}
