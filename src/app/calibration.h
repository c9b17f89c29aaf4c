// Turns readings into what a frame shows: the needle over the non-linear knots scale, the TAS
// ring, and whether the light glow is drawn.
#pragma once

#include <cstdint>

#include "gauge_render.h"

constexpr float RAW_AIRSPEED_SCALE = 128.0f;
constexpr float KNOTS_PER_DEGREE_LOW = 2.2222223f;  // 40 / 18
constexpr float KNOTS_PER_DEGREE_HIGH = 0.7854985f; // 260 / 331

// One interpolated 20-knot segment: the knots-per-degree ratio K runs linearly from kLow at
// the lower breakpoint with the given slope.
struct AirspeedSegment {
    float negLower; // minus the segment's lower breakpoint, in knots
    float slope;    // change of K per knot, as published (not recomputed from K)
    float kLow;     // K at the lower breakpoint
};

constexpr int AIRSPEED_SEGMENT_COUNT = 11;
extern const AirspeedSegment AIRSPEED_SEGMENTS[AIRSPEED_SEGMENT_COUNT];

// Needle rotation in degrees, clockwise from twelve o'clock; neither wrapped nor clamped.
float airspeedToNeedleAngle(float knots);

// Where the needle rests for a speed above the scale: past the 260 kt mark (331 degrees) by
// more than a tick's spacing, and short of the temperature window at about 345 degrees, so a
// pegged needle stands on bare dial, clearly apart from twelve o'clock, where 0 kt is.
constexpr float NEEDLE_STOP_DEGREES = 340.0f;

// The needle angle a frame shows: the calibration's, held between the stops, 0 below zero and
// NEEDLE_STOP_DEGREES above the scale; from 0 to 260 kt the calibration's angle itself.
float needleAngleOnDial(float knots);

// Knots from the raw reading (knots x 128), as the change step forms it.
float rawAirspeedToKnots(int32_t iasRaw);

// The ring turns against the byte: its signed value, negated.
int32_t ringByteToAngle(int8_t ringByte);

// The glow is drawn while the aircraft's lights are on and the light option allows it.
bool glowShown(uint8_t lightsByte, int8_t lightOption);

// What a frame shows for the readings the last change step used and the lights byte as it
// stands: the one rule from readings and settings to a frame, for the gauge and its tools.
FrameInputs frameInputsFor(int32_t iasRaw, int8_t ringByte, uint8_t lightsByte, int8_t lightOption,
                           bool lamp);
