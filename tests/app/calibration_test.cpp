#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "calibration.h"

namespace {

struct NeedleCase {
    float knots;
    double degrees; // the published value, to 7 significant digits
};

// Published angles; compared to 7 significant digits of the 32-bit result.
const NeedleCase NEEDLE_TABLE[] = {
    {0.0f, 0.0},         {0.5f, 0.225},      {-0.5f, -0.225},     {40.0f, 18.0},
    {40.5f, 18.225},     {41.0f, 18.77047},  {41.5f, 19.16583},   {50.0f, 27.13235},
    {60.0f, 40.999996},  {60.5f, 41.88461},  {61.0f, 42.25614},   {90.0f, 90.33456},
    {100.0f, 107.99999}, {150.0f, 190.169},  {180.0f, 240.00002}, {190.0f, 251.5796},
    {250.0f, 319.5461},  {260.0f, 331.0},    {260.5f, 331.5703},  {261.0f, 332.2731},
    {283.0f, 360.2808},  {300.0f, 381.9231}, {1000.0f, 1273.077}, {-40.0f, -18.0},
    {-260.0f, -331.0},
};

double sevenDigitTolerance(double value) {
    if (value == 0.0) {
        return 1e-7;
    }
    return 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(value))) - 6);
}

TEST(Calibration, PublishedAirspeedTable) {
    for (const NeedleCase& c : NEEDLE_TABLE) {
        float got = airspeedToNeedleAngle(c.knots);
        EXPECT_NEAR(got, c.degrees, sevenDigitTolerance(c.degrees)) << "knots " << c.knots;
    }
}

TEST(Calibration, BitExactWherePublishedAsFloat) {
    EXPECT_EQ(airspeedToNeedleAngle(60.0f), 40.999996f);
    EXPECT_EQ(airspeedToNeedleAngle(100.0f), 107.99999f);
    EXPECT_EQ(airspeedToNeedleAngle(180.0f), 240.00002f);
    EXPECT_EQ(airspeedToNeedleAngle(0.0f), 0.0f);
    EXPECT_EQ(airspeedToNeedleAngle(-0.0f), 0.0f);
}

// At each breakpoint both neighbouring formulas, in double precision, give its whole-degree angle.
TEST(Calibration, BreakpointsAgreeFromBothSides) {
    const int degrees[] = {18, 41, 75, 108, 141, 174, 207, 240, 263, 286, 308, 331};
    for (int i = 0; i < 12; ++i) {
        double knots = 40.0 + 20.0 * i;
        double below = i == 0 ? knots / KNOTS_PER_DEGREE_LOW : 0.0;
        if (i > 0) {
            const AirspeedSegment& s = AIRSPEED_SEGMENTS[i - 1];
            below = knots / ((knots + s.negLower) * s.slope + s.kLow);
        }
        double above = knots / KNOTS_PER_DEGREE_HIGH;
        if (i < AIRSPEED_SEGMENT_COUNT) {
            const AirspeedSegment& s = AIRSPEED_SEGMENTS[i];
            above = knots / ((knots + s.negLower) * s.slope + s.kLow);
        }
        EXPECT_NEAR(below, degrees[i], 1e-5) << knots << " kt from below";
        EXPECT_NEAR(above, degrees[i], 1e-5) << knots << " kt from above";
        // The 32-bit result may sit one float step away (1.5e-5 near 240 degrees).
        EXPECT_NEAR(airspeedToNeedleAngle(static_cast<float>(knots)), degrees[i], 2e-5);
    }
}

// The published constants, kept here as the decimal texts they are published as, rebuilt into
// floats and run through the formula independently of the product's table. Any changed digit
// of a constant that moves a result by one float step shows up here.
TEST(Calibration, EveryQuarterKnotMatchesThePublishedConstantsBitForBit) {
    const char* const segments[][3] = {
        {"40", "-0.03794038", "2.2222223"},    {"60", "-0.019837398", "1.4634147"},
        {"80", "-0.007037037", "1.0666667"},   {"100", "-0.003743105", "0.9259259"},
        {"120", "-0.002323306", "0.85106385"}, {"140", "-0.001582542", "0.8045977"},
        {"160", "-0.001147343", "0.77294683"}, {"180", "0.000522814", "0.75"},
        {"200", "0.000438725", "0.76045626"},  {"220", "0.0004995", "0.7692308"},
        {"240", "0.000313886", "0.77922076"},
    };
    const float low = std::strtof("2.2222223", nullptr);
    const float high = std::strtof("0.7854985", nullptr);
    int mismatches = 0;
    for (int quarter = 0; quarter <= 4 * 400; ++quarter) {
        const float b = quarter / 4.0f;
        const float n = std::nearbyint(b); // round half to even in the default mode
        double r;
        if (n <= 40.0f) {
            r = static_cast<double>(b) / low;
        } else if (n <= 260.0f) {
            const auto& seg = segments[static_cast<int>(n - 41.0f) / 20];
            const float negLower = -std::strtof(seg[0], nullptr);
            const float slope = std::strtof(seg[1], nullptr);
            const float kLow = std::strtof(seg[2], nullptr);
            r = static_cast<double>(b) /
                ((static_cast<double>(b) + negLower) * static_cast<double>(slope) + kLow);
        } else {
            r = static_cast<double>(b) / high;
        }
        const float want = static_cast<float>(r);
        if (airspeedToNeedleAngle(b) != want) {
            ADD_FAILURE() << b << " kt: got " << airspeedToNeedleAngle(b) << ", want " << want;
            if (++mismatches > 5) {
                break;
            }
        }
    }
}

TEST(Calibration, NegativeAirspeedMirrors) {
    for (float knots = 0.25f; knots < 400.0f; knots += 3.7f) {
        float pos = airspeedToNeedleAngle(knots);
        float neg = airspeedToNeedleAngle(-knots);
        uint32_t posBits, negBits;
        std::memcpy(&posBits, &pos, 4);
        std::memcpy(&negBits, &neg, 4);
        EXPECT_EQ(posBits ^ 0x80000000u, negBits) << knots;
    }
}

// The formula is picked by the speed rounded half to even, so it steps just past each half knot.
TEST(Calibration, HalfKnotBoundariesPickFormulaByRoundedSpeed) {
    EXPECT_NEAR(airspeedToNeedleAngle(40.5f), 40.5 / KNOTS_PER_DEGREE_LOW, 1e-5);
    float justAbove805 = std::nextafter(80.5f, 100.0f);
    float step = airspeedToNeedleAngle(justAbove805) - airspeedToNeedleAngle(80.5f);
    EXPECT_NEAR(step, -0.46, 0.01);
    EXPECT_NEAR(airspeedToNeedleAngle(260.5f), 260.5 / (20.5 * 0.000313886f + 0.77922076f), 1e-4);
    EXPECT_NEAR(airspeedToNeedleAngle(261.0f), 261.0 / KNOTS_PER_DEGREE_HIGH, 1e-4);
}

// Every raw airspeed the dial shows keeps the calibration's angle to the last bit; past the
// stop's speed the needle rests at the stop, below zero at zero.
TEST(Calibration, NeedleOnTheDialKeepsTheCalibrationBetweenTheStops) {
    int mismatches = 0;
    for (int32_t raw = -300 * 128; raw <= 400 * 128 && mismatches <= 5; ++raw) {
        const float knots = rawAirspeedToKnots(raw);
        const float calibrated = airspeedToNeedleAngle(knots);
        float want = calibrated;
        if (raw < 0) {
            want = 0.0f;
        } else if (calibrated > NEEDLE_STOP_DEGREES) {
            want = NEEDLE_STOP_DEGREES;
        }
        const float got = needleAngleOnDial(knots);
        uint32_t gotBits, wantBits;
        std::memcpy(&gotBits, &got, 4);
        std::memcpy(&wantBits, &want, 4);
        if (gotBits != wantBits) {
            ADD_FAILURE() << raw << " raw: got " << got << ", want " << want;
            ++mismatches;
        }
    }
    EXPECT_EQ(needleAngleOnDial(260.0f), 331.0f);
    EXPECT_EQ(needleAngleOnDial(1e30f), NEEDLE_STOP_DEGREES);
    EXPECT_EQ(needleAngleOnDial(-1e30f), 0.0f);
    EXPECT_EQ(needleAngleOnDial(std::nanf("")), 0.0f);
    EXPECT_GT(NEEDLE_STOP_DEGREES, airspeedToNeedleAngle(260.5f)); // past every printed mark
    EXPECT_LT(NEEDLE_STOP_DEGREES, 359.0f);
}

TEST(Calibration, RawAirspeedIsKnotsTimes128) {
    EXPECT_EQ(rawAirspeedToKnots(0), 0.0f);
    EXPECT_EQ(rawAirspeedToKnots(128 * 60), 60.0f);
    EXPECT_EQ(rawAirspeedToKnots(-64), -0.5f);
    EXPECT_EQ(rawAirspeedToKnots(INT32_MAX), 16777216.0f);
}

TEST(Calibration, RingByteIsNegatedSignedByte) {
    const struct {
        uint8_t byte;
        int32_t angle;
    } table[] = {{0x00, 0}, {0x0A, -10}, {0x7F, -127}, {0x80, 128}, {0xFF, 1}};
    for (const auto& c : table) {
        EXPECT_EQ(ringByteToAngle(static_cast<int8_t>(c.byte)), c.angle)
            << static_cast<int>(c.byte);
    }
}

} // namespace
