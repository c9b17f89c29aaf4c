#include "module_flight.h"

#include <cmath>

#include "module_wire.h"

namespace {

struct DemoPoint {
    double time;       // s
    double knots;      // indicated airspeed
    double altitude;   // ft; the ring turns one degree per 200 ft
    const char* phase; // the phase that starts here
};

// Compressed in time so a whole circuit fits in under eight minutes.
const DemoPoint DEMO[] = {
    {0, 0, 0, "parked"},          {8, 0, 0, "taxi"},
    {14, 12, 0, "taxi"},          {40, 12, 0, "taxi"},
    {46, 0, 0, "line-up"},        {52, 0, 0, "take-off-roll"},
    {72, 65, 0, "rotation"},      {76, 70, 50, "climb"},
    {86, 90, 400, "climb"},       {176, 90, 6000, "level-off"},
    {196, 150, 6500, "cruise"},   {256, 150, 6500, "dive"},
    {270, 205, 5200, "dive"},     {282, 218, 4300, "recovery"},
    {294, 165, 4000, "descent"},  {340, 125, 2000, "descent"},
    {370, 100, 1000, "approach"}, {395, 75, 200, "flare"},
    {402, 62, 0, "landing-roll"}, {418, 15, 0, "taxi"},
    {440, 12, 0, "taxi"},         {448, 0, 0, "parked"},
    {460, 0, 0, "parked"},
};
const int DEMO_POINTS = sizeof(DEMO) / sizeof(DEMO[0]);

struct LightSpan {
    double on, off;
};
// Lights on to taxi out and through the climb-out, off in cruise, on again from the descent.
const LightSpan LIGHTS[] = {{10, 110}, {330, 452}};

const double FEET_PER_DEGREE = 200.0;

} // namespace

double moduleDemoPeriod() {
    return DEMO[DEMO_POINTS - 1].time;
}

ModuleFlightSample moduleDemoSample(double seconds) {
    double period = moduleDemoPeriod();
    double t = std::fmod(seconds, period);
    if (t < 0) {
        t += period;
    }
    int i = 0;
    while (i + 2 < DEMO_POINTS && DEMO[i + 1].time <= t) {
        ++i;
    }
    const DemoPoint& a = DEMO[i];
    const DemoPoint& b = DEMO[i + 1];
    double f = b.time > a.time ? (t - a.time) / (b.time - a.time) : 0.0;
    if (f > 1) {
        f = 1;
    }
    double knots = a.knots + (b.knots - a.knots) * f;
    double altitude = a.altitude + (b.altitude - a.altitude) * f;
    // A little life in the needle: gusts that grow as the ground falls away, a wobble while
    // taxiing.
    if (altitude > 0) {
        knots +=
            std::fmin(1.0, altitude / 200.0) * (1.2 * std::sin(t * 0.9) + 0.5 * std::sin(t * 2.3));
    } else if (knots > 5 && knots < 20) {
        knots += 0.6 * std::sin(t * 1.7);
    }
    if (knots < 0) {
        knots = 0;
    }

    ModuleFlightSample s;
    s.iasRaw = static_cast<int32_t>(std::lround(knots * MODULE_IAS_SCALE));
    s.ringByte = static_cast<int8_t>(std::lround(altitude / FEET_PER_DEGREE));
    s.lights = 0;
    for (const LightSpan& l : LIGHTS) {
        if (t >= l.on && t < l.off) {
            s.lights = 1;
        }
    }
    s.phase = a.phase;
    return s;
}
