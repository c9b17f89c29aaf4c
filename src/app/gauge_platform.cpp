#include "gauge_platform.h"

#include <cstdio>
#include <cstdlib>

namespace {

const GaugeWindowPlatform* windowPlatform;
const GaugeSystemPlatform* systemPlatform;

// A seam called before its table is installed is the program's own fault: it stops at once,
// saying which.
template <typename Table>
const Table* installed(const Table* table, const char* seam) {
    if (table == nullptr) {
        std::fprintf(stderr, "no %s platform installed\n", seam);
        std::abort();
    }
    return table;
}

} // namespace

void gaugeWindowUsePlatform(const GaugeWindowPlatform* platform) {
    windowPlatform = platform;
}

void gaugeSystemUsePlatform(const GaugeSystemPlatform* platform) {
    systemPlatform = platform;
}

const GaugeWindowPlatform* gaugeWindow() {
    return installed(windowPlatform, "gauge window");
}

const GaugeSystemPlatform* gaugeSystem() {
    return installed(systemPlatform, "gauge system");
}
