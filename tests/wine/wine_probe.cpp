// Looks at a running gauge from another process, for the Wine drivers still in bash and the demo
// run.
// One program; its commands live in one source per kind of fact (probe_*.cpp, wine_probe.h).
// A window is named by its process's id (hexadecimal, as the gauge writes it into its block
// names), or as class:NAME by its class.
//
//   wine_probe list TITLE                  every visible top-level window with that title (dialogs
//                                          left out): "pid=HEX clientorigin=X,Y rect=L,T,R,B"
//                                          a line, then count=N
//   wine_probe window WINDOW MS            wait for the window; its facts, one a line
//   wine_probe move WINDOW X Y             move the outer frame's top-left corner
//   wine_probe close WINDOW [N]            post WM_CLOSE (behind N messages of no meaning)
//   wine_probe sysclose WINDOW             the system menu's close command (WM_SYSCOMMAND)
//   wine_probe texts WINDOW                the texts of its child controls, text=... one a line
//   wine_probe gone TITLE MS               wait until no window with that title (or class:NAME)
//                                          is left
//   wine_probe message TITLE MS            wait for a message box, print it, press OK
//   wine_probe atoms NAME...               NAME=present|absent for each, then present=N; exit 0
//                                          when none is present, 1 when any is
//   wine_probe sample PID                  handles, threads and memory of the process, one a line
//   wine_probe hold PATH SHARE RELEASE MS  open PATH sharing none|read|readwrite with others
//                                          (SHARE+del: asking for delete access too), print
//                                          held (or failed=CODE), keep it open until the file
//                                          RELEASE exists or MS have passed
//   wine_probe look WHERE MS FACT=on|off...
//                                          wait up to MS until every picture fact is as given;
//                                          exit 0 once they all are, 1 if not
//   wine_probe watch WHERE MS INTERVAL_US FACT...
//                                          for MS, every INTERVAL_US: "<realtime us> <index>
//                                          <fact> on|off rrggbb <realtime us of the reading
//                                          before>" at the start and on each change; ends
//                                          early once the file QUILL_PROBE_STOP names exists
//   wine_probe needle WHERE                angle=DEG, the needle's angle in whole degrees as the
//                                          screen shows it, or angle=none
//   wine_probe dpichange WINDOW DPI SIDE [X Y]
//                                          what the system does when the window is dragged onto
//                                          a monitor of DPI: asks the size (WM_GETDPISCALEDSIZE),
//                                          prints it beside the system's outer size for a client
//                                          area of SIDE, and sends WM_DPICHANGED with a rectangle
//                                          of the size asked at X, Y (else where it is)
//   wine_probe frame WINDOW DPI NEEDLE_DEG RING LIGHTS OPTION LAMP [OUT]
//                                          the client area on the screen against the software
//                                          layer's frame at DPI (or sSIDE: a side chosen in the
//                                          settings) with the needle at NEEDLE_DEG and those
//                                          readings (LAMP 0/1):
//                                          exit 0 when they are as close as the two layers may
//                                          be; OUT-screen.png and OUT-reference.png when given
//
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

#include "gauge_render.h"

namespace {

int usage() {
    std::fprintf(
        stderr, "usage: wine_probe list TITLE | window WINDOW MS | move WINDOW X Y |\n"
                "       close WINDOW | sysclose WINDOW | texts WINDOW | gone TITLE MS |\n"
                "       message TITLE MS | atoms NAME... | sample PID |\n"
                "       hold PATH none|read|readwrite RELEASE MS | look WHERE MS FACT=on|off... |\n"
                "       watch WHERE MS INTERVAL_US FACT... | needle WHERE |\n"
                "       dpichange WINDOW DPI SIDE [X Y] |\n"
                "       frame WINDOW DPI NEEDLE_DEG RING LIGHTS OPTION LAMP [OUT]\n"
                "WINDOW: PID (hexadecimal) or class:NAME; WHERE: WINDOW or @X,Y;\n"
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
    if (std::strcmp(command, "list") == 0 && argc == 3) {
        return listWindows(argv[2]);
    }
    if (std::strcmp(command, "window") == 0 && argc == 4) {
        return printWindow(argv[2], parseMs(argv[3]));
    }
    if (std::strcmp(command, "move") == 0 && argc == 5) {
        return moveWindow(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    }
    if (std::strcmp(command, "close") == 0 && (argc == 3 || argc == 4)) {
        return closeWindow(argv[2], false, argc == 4 ? std::atoi(argv[3]) : 0);
    }
    if (std::strcmp(command, "sysclose") == 0 && argc == 3) {
        return closeWindow(argv[2], true, 0);
    }
    if (std::strcmp(command, "gone") == 0 && argc == 4) {
        return waitGone(argv[2], parseMs(argv[3]));
    }
    if (std::strcmp(command, "message") == 0 && argc == 4) {
        return answerMessage(argv[2], parseMs(argv[3]));
    }
    if (std::strcmp(command, "atoms") == 0 && argc >= 3) {
        return findAtoms(argc - 2, argv + 2);
    }
    if (std::strcmp(command, "sample") == 0 && argc == 3) {
        return sampleProcess(parsePid(argv[2]));
    }
    if (std::strcmp(command, "hold") == 0 && argc == 6) {
        return holdFile(argv[2], argv[3], argv[4], parseMs(argv[5]));
    }
    if (std::strcmp(command, "texts") == 0 && argc == 3) {
        return printTexts(argv[2]);
    }
    if (std::strcmp(command, "needle") == 0 && argc == 3) {
        return measureNeedle(argv[2]);
    }
    if (std::strcmp(command, "dpichange") == 0 && (argc == 5 || argc == 7)) {
        const POINT corner = {argc == 7 ? std::atoi(argv[5]) : 0,
                              argc == 7 ? std::atoi(argv[6]) : 0};
        return changeDpi(argv[2], static_cast<UINT>(std::atoi(argv[3])), std::atoi(argv[4]),
                         argc == 7 ? &corner : nullptr);
    }
    if (std::strcmp(command, "frame") == 0 && (argc == 9 || argc == 10)) {
        // "s400": the side chosen in the settings; else the display's DPI.
        const GaugeScale scale = argv[3][0] == 's' ? gaugeScaleFor(0, std::atoi(argv[3] + 1))
                                                   : dpiScale(std::atoi(argv[3]));
        return compareFrame(argv[2], scale, std::atof(argv[4]), std::atoi(argv[5]),
                            std::atoi(argv[6]), std::atoi(argv[7]), std::atoi(argv[8]) != 0,
                            argc == 10 ? argv[9] : nullptr);
    }
    if (std::strcmp(command, "look") == 0 && argc >= 5) {
        return lookFor(argv[2], parseMs(argv[3]), argc - 4, argv + 4);
    }
    if (std::strcmp(command, "watch") == 0 && argc >= 6) {
        return watchFacts(argv[2], parseMs(argv[3]), parseMs(argv[4]), argc - 5, argv + 5);
    }
    return usage();
}
