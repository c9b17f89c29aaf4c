// A minimal hand-written client of the module's protocol for shell test drivers: sends read
// blocks and prints what came back. Not the gauge's client; it knows only the wire layout.
//
//   module_probe.exe [--class NAME] [--count N] [--interval MS] [--quiet] OFFSET:SIZE...
//
// One line per exchange: "reply=R 0x02BC:4=00780000 0x9000:1=0C ...", data bytes in hex as
// they lie in the block (--quiet: none), and with --count above 1 a last line
// "exchanges=N median_us=M" of the round trips. Exit code 0 when every reply was 1, 1 when no
// module window exists, 2 when a send failed or timed out, 3 when a reply was not 1, 4 for a bad
// command line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hand_written_client.h"
#include "module_wire.h"

namespace {

struct Probe {
    uint32_t offset;
    uint32_t size;
    size_t at; // record position in the block
};

} // namespace

int main(int argc, char** argv) {
    const char* windowClass = "UIPCMAIN";
    unsigned count = 1, interval = 0;
    bool quiet = false;
    std::vector<Probe> probes;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--class" && i + 1 < argc) {
            windowClass = argv[++i];
        } else if (a == "--count" && i + 1 < argc) {
            count = static_cast<unsigned>(strtoul(argv[++i], nullptr, 0));
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--interval" && i + 1 < argc) {
            interval = static_cast<unsigned>(strtoul(argv[++i], nullptr, 0));
        } else {
            Probe p = {};
            char* end = nullptr;
            p.offset = static_cast<uint32_t>(strtoul(a.c_str(), &end, 0));
            if (*end != ':') {
                fprintf(stderr, "module_probe: bad OFFSET:SIZE '%s'\n", a.c_str());
                return 4;
            }
            p.size = static_cast<uint32_t>(strtoul(end + 1, nullptr, 0));
            if (p.size > 1024) {
                return 4;
            }
            probes.push_back(p);
        }
    }
    ModuleClient client;
    if (!moduleClientOpen(&client, windowClass, 0x8000)) {
        if (client.window == nullptr) {
            printf("no window of class %s\n", windowClass);
            return 1;
        }
        printf("cannot make the block\n");
        return 2;
    }
    uint8_t* view = client.view;
    int rc = 0;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> trips;
    for (unsigned n = 0; n < count && rc == 0; ++n) {
        if (interval && n > 0) {
            Sleep(interval);
        }
        size_t at = 0;
        for (Probe& p : probes) {
            if (at + 16 + p.size + 4 > 0x7F00) {
                return 4;
            }
            p.at = at;
            at = moduleWirePutRead(view, at, p.offset, p.size);
        }
        moduleWirePutEnd(view, at);
        DWORD_PTR reply = 0;
        LARGE_INTEGER t0, t1;
        QueryPerformanceCounter(&t0);
        if (!moduleClientSend(client, &reply)) {
            printf("send failed\n");
            rc = 2;
            break;
        }
        QueryPerformanceCounter(&t1);
        trips.push_back(static_cast<double>(t1.QuadPart - t0.QuadPart) * 1e6 /
                        static_cast<double>(frequency.QuadPart));
        if (reply != 1) {
            rc = 3;
        }
        if (quiet) {
            continue;
        }
        printf("reply=%lu", (unsigned long)reply);
        for (const Probe& p : probes) {
            printf(" 0x%04X:%u=", p.offset, p.size);
            for (uint32_t i = 0; i < p.size; ++i) {
                printf("%02X", view[p.at + 16 + i]);
            }
        }
        printf("\n");
        fflush(stdout);
    }
    if (trips.size() > 1) {
        std::sort(trips.begin(), trips.end());
        printf("exchanges=%u median_us=%.0f\n", static_cast<unsigned>(trips.size()),
               trips[trips.size() / 2]);
    }
    moduleClientClose(&client);
    return rc;
}
