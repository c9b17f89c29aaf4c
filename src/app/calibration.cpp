#include "calibration.h"

#include <cmath>

const AirspeedSegment AIRSPEED_SEGMENTS[AIRSPEED_SEGMENT_COUNT] = {
    {-40.0f, -0.03794038f, 2.2222223f},    //  41 to  60 kt
    {-60.0f, -0.019837398f, 1.4634147f},   //  61 to  80 kt
    {-80.0f, -0.007037037f, 1.0666667f},   //  81 to 100 kt
    {-100.0f, -0.003743105f, 0.9259259f},  // 101 to 120 kt
    {-120.0f, -0.002323306f, 0.85106385f}, // 121 to 140 kt
    {-140.0f, -0.001582542f, 0.8045977f},  // 141 to 160 kt
    {-160.0f, -0.001147343f, 0.77294683f}, // 161 to 180 kt
    {-180.0f, 0.000522814f, 0.75f},        // 181 to 200 kt
    {-200.0f, 0.000438725f, 0.76045626f},  // 201 to 220 kt
    {-220.0f, 0.0004995f, 0.7692308f},     // 221 to 240 kt
    {-240.0f, 0.000313886f, 0.77922076f},  // 241 to 260 kt
};

namespace {

// Round half to even without depending on the thread's rounding mode.
float roundHalfEven(float value) {
    float whole = std::floor(value);
    float fraction = value - whole;
    if (fraction > 0.5f || (fraction == 0.5f && std::fmod(whole, 2.0f) != 0.0f)) {
        whole += 1.0f;
    }
    return whole;
}

} // namespace

float airspeedToNeedleAngle(float knots) {
    if (knots == 0.0f || std::isnan(knots)) {
        return 0.0f;
    }
    float sign = knots > 0.0f ? 1.0f : -1.0f;
    float b = std::fabs(knots);
    // The formula is chosen by the rounded speed but fed the exact one, so each formula also
    // serves the half knot above its segment.
    float n = roundHalfEven(b);
    double r;
    if (n <= 40.0f) {
        r = static_cast<double>(b) / static_cast<double>(KNOTS_PER_DEGREE_LOW);
    } else if (n <= 260.0f) {
        const AirspeedSegment& seg = AIRSPEED_SEGMENTS[static_cast<int>(n - 41.0f) / 20];
        double k = (static_cast<double>(b) + static_cast<double>(seg.negLower)) *
                       static_cast<double>(seg.slope) +
                   static_cast<double>(seg.kLow);
        r = static_cast<double>(b) / k;
    } else {
        r = static_cast<double>(b) / static_cast<double>(KNOTS_PER_DEGREE_HIGH);
    }
    return sign * static_cast<float>(r);
}

float needleAngleOnDial(float knots) {
    float angle = airspeedToNeedleAngle(knots);
    // A negative airspeed would mirror round to the top of the scale; NaN rests at zero too.
    if (!(angle > 0.0f)) {
        return 0.0f;
    }
    if (angle > NEEDLE_STOP_DEGREES) {
        return NEEDLE_STOP_DEGREES;
    }
    return angle;
}

float rawAirspeedToKnots(int32_t iasRaw) {
    return static_cast<float>(static_cast<double>(iasRaw) /
                              static_cast<double>(RAW_AIRSPEED_SCALE));
}

int32_t ringByteToAngle(int8_t ringByte) {
    return -static_cast<int32_t>(ringByte);
}

bool glowShown(uint8_t lightsByte, int8_t lightOption) {
    return lightsByte != 0 && lightOption != 0;
}

FrameInputs frameInputsFor(int32_t iasRaw, int8_t ringByte, uint8_t lightsByte, int8_t lightOption,
                           bool lamp) {
    return {needleAngleOnDial(rawAirspeedToKnots(iasRaw)), ringByteToAngle(ringByte), lamp,
            glowShown(lightsByte, lightOption)};
}
