/*
 * Bounds the time of a step from its speed profile, as twice the ideal trapezoid plus a fixed
 * slack.
 */
#include "MoveTimeBound.h"

#include "NumberReading.h"

#include <algorithm>
#include <cmath>

namespace vantik {
namespace {

// Seconds a move of distance pulses takes from low up to top and down again.
double trapezoidSeconds(double distance, double low, double top, double acceleration)
{
    low = std::min(low, top);
    if (top <= low)
        return distance / top;
    // With low 1000, top 5000 and acceleration 10000 one ramp covers 1200 pulses; a move of 10000
    // then takes 0.8 s of ramps and 7600 / 5000 = 1.52 s at top speed.
    const double ramp = (top * top - low * low) / (2 * acceleration);
    if (2 * ramp <= distance)
        return 2 * (top - low) / acceleration + (distance - 2 * ramp) / top;
    // The move is too short to reach top: 1500 pulses with the same numbers peak at 4000 and take
    // 0.6 s.
    const double peak = std::sqrt(low * low + acceleration * distance);
    return 2 * (peak - low) / acceleration;
}

} // namespace

std::chrono::milliseconds StepTimeBound(const SpeedProfile& profile, const QString& pulses)
{
    const double low = std::max(NumberValue(profile.initialSpeed), 1.0);
    // The floor of 1 here and for the rate keeps the divisions from dividing by zero.
    const double top = std::max(NumberValue(profile.drivingSpeed), 1.0);
    const double rate = std::max(NumberValue(profile.rate), 1.0);
    const double distance = std::max(NumberValue(pulses), 0.0);
    // A rate of 100 gives an acceleration of 10000 pulses/s per second.
    const double seconds = 2 * trapezoidSeconds(distance, low, top, 1e6 / rate);
    return std::chrono::ceil<std::chrono::milliseconds>(std::chrono::duration<double>(seconds)) +
           kStepTimeSlack;
}

} // namespace vantik
