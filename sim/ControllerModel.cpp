#include "ControllerModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

// Motion profile. A move starts at the initial speed L (or at F if F is lower), speeds up
// linearly to the driving speed F and slows down symmetrically, so that it comes to rest on the
// last pulse; a move too short to reach F turns round at the speed where both ramps meet. The
// rate R is the ramp time in milliseconds per 1000 pulses/s of change, i.e. an acceleration of
// 1e6 / R pulses/s². Time runs at its real pace: with L100 R200 F1000 a step of 100 pulses takes
// about 0.25 s and a full stop from F about 0.18 s.
//
// Stop (E) makes every moving axis slow down from its present speed to L at the same rate and
// stop there; an axis already slowing down keeps its course. A limit switch stops the axis at
// once on reaching it.
//
// Origin return. Origin types would differ in which sensor edges they seek and from which
// side; here every type drives straight to position 0 on the given profile and stops there with
// the origin bit set. The type is still remembered per axis (type 1 until
// one is set) and types outside 1 to 5 are refused.
//
// Movement commands are ignored while the axis moves, on an absent axis and on an axis whose
// stage is not connected; a preset is ignored while the axis moves. Queries are answered for
// every axis, present or not.

namespace vantik::sim {
namespace {

constexpr std::uint8_t kBusy = 0x80;
constexpr std::uint8_t kOrigin = 0x40;
constexpr std::uint8_t kCwLimit = 0x10;
constexpr std::uint8_t kCcwLimit = 0x08;
constexpr std::uint8_t kAxisPresent = 0x80;
constexpr char kCr = '\r';

// The operator's text as a number: blanks anywhere are dropped, then the whole of it must be
// a sign, digits with an optional fraction, and an optional exponent (E or D).
std::optional<double> readNumber(const QByteArray& text)
{
    QByteArray t;
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n')
            t += c;
    }
    int i = 0;
    const auto digits = [&] {
        const int begin = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
        return i - begin;
    };
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    int mantissaDigits = digits();
    if (i < t.size() && t[i] == '.') {
        ++i;
        mantissaDigits += digits();
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
        t[i] = 'E';
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        if (digits() == 0)
            return std::nullopt;
    }
    if (i != t.size())
        return std::nullopt;
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> readInteger(const QByteArray& text)
{
    const auto value = readNumber(text);
    if (!value)
        return std::nullopt;
    const double rounded = std::nearbyint(*value); // a half goes to the even neighbour
    if (rounded < std::numeric_limits<std::int32_t>::min() ||
        rounded > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

std::int32_t toInt32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Absurd parameters must not overflow the clock: nothing lasts longer than a few decades.
ControllerModel::Clock::duration toDuration(double seconds)
{
    constexpr double kLongest = 1e9;
    if (!(seconds < kLongest))
        seconds = kLongest;
    return std::chrono::ceil<ControllerModel::Clock::duration>(
        std::chrono::duration<double>(seconds));
}

struct PhaseMath {
    template <typename P> static double distance(const P& p, double t)
    {
        return p.startSpeed * t + 0.5 * p.acceleration * t * t;
    }

    template <typename Phases> static double distanceAt(const Phases& phases, double t)
    {
        double d = 0;
        for (const auto& p : phases) {
            if (t <= p.seconds)
                return d + distance(p, std::max(t, 0.0));
            d += distance(p, p.seconds);
            t -= p.seconds;
        }
        return d;
    }

    template <typename Phases> static double totalSeconds(const Phases& phases)
    {
        double s = 0;
        for (const auto& p : phases)
            s += p.seconds;
        return s;
    }

    template <typename Phases> static double secondsToCover(const Phases& phases, double d)
    {
        double s = 0;
        for (const auto& p : phases) {
            const double whole = distance(p, p.seconds);
            if (d <= whole) {
                if (p.acceleration == 0)
                    return s + d / p.startSpeed;
                const double disc = p.startSpeed * p.startSpeed + 2 * p.acceleration * d;
                const double t = (std::sqrt(std::max(disc, 0.0)) - p.startSpeed) / p.acceleration;
                return s + std::clamp(t, 0.0, p.seconds);
            }
            d -= whole;
            s += p.seconds;
        }
        return s;
    }
};

} // namespace

ControllerModel::ControllerModel() = default;

ControllerModel::AxisState& ControllerModel::state(int number)
{
    if (number < 1 || number > kAxes)
        throw std::out_of_range("axis number out of range");
    return axes_[static_cast<std::size_t>(number - 1)];
}

ControllerModel::Axis& ControllerModel::axis(int number)
{
    return state(number).settings;
}

const ControllerModel::Axis& ControllerModel::axis(int number) const
{
    if (number < 1 || number > kAxes)
        throw std::out_of_range("axis number out of range");
    return axes_[static_cast<std::size_t>(number - 1)].settings;
}

ControllerModel::Clock::time_point ControllerModel::advance(Clock::time_point now)
{
    latest_ = std::max(latest_, now);
    return latest_;
}

void ControllerModel::settle(AxisState& a, Clock::time_point now)
{
    if (!a.motion || now < a.motion->end)
        return;
    const Motion& m = *a.motion;
    a.position = m.from + m.direction * m.pulses;
    if (m.stopsAtLimit)
        (m.direction > 0 ? a.atCwLimit : a.atCcwLimit) = true;
    else if (m.seeksOrigin)
        a.originDetected = true;
    a.motion.reset();
}

std::int64_t ControllerModel::currentPosition(AxisState& a, Clock::time_point now)
{
    settle(a, now);
    if (!a.motion)
        return a.position;
    const Motion& m = *a.motion;
    const double t = std::chrono::duration<double>(now - m.start).count();
    const double done = std::floor(PhaseMath::distanceAt(m.phases, t) + 1e-9);
    return m.from + m.direction * std::min(m.pulses, static_cast<std::int64_t>(done));
}

void ControllerModel::startMotion(AxisState& a, int direction, std::int64_t pulses,
                                  const Profile& profile, bool seeksOrigin, Clock::time_point now)
{
    a.originDetected = false;
    a.atCwLimit = false;
    a.atCcwLimit = false;
    const std::int64_t limitPulses =
        direction > 0 ? a.settings.cwLimit - a.position : a.position - a.settings.ccwLimit;
    if (limitPulses <= 0) {
        (direction > 0 ? a.atCwLimit : a.atCcwLimit) = true;
        return;
    }

    Motion m;
    m.start = now;
    m.from = a.position;
    m.direction = direction;
    m.lowSpeed = std::min(profile.lowSpeed, profile.driveSpeed);
    m.acceleration = profile.acceleration;
    const double low = m.lowSpeed;
    const double top = profile.driveSpeed;
    const double acc = profile.acceleration;
    const double distance = static_cast<double>(pulses);
    if (top <= low) {
        m.phases = {{distance / top, top, 0}};
    } else {
        const double ramp = (top * top - low * low) / (2 * acc);
        if (2 * ramp <= distance) {
            const double rampSeconds = (top - low) / acc;
            m.phases = {{rampSeconds, low, acc},
                        {(distance - 2 * ramp) / top, top, 0},
                        {rampSeconds, top, -acc}};
        } else {
            const double peak = std::sqrt(low * low + acc * distance);
            const double rampSeconds = (peak - low) / acc;
            m.phases = {{rampSeconds, low, acc}, {rampSeconds, peak, -acc}};
        }
    }
    m.limitPulses = limitPulses;
    m.stopsAtLimit = limitPulses <= pulses;
    m.pulses = std::min(pulses, limitPulses);
    m.seeksOrigin = seeksOrigin;
    m.end = now + toDuration(PhaseMath::secondsToCover(m.phases, static_cast<double>(m.pulses)));
    a.motion = m;
}

void ControllerModel::stop(AxisState& a, Clock::time_point now)
{
    settle(a, now);
    if (!a.motion)
        return;
    Motion& m = *a.motion;
    m.seeksOrigin = false;
    double t = std::chrono::duration<double>(now - m.start).count();
    std::vector<Phase> kept;
    for (const Phase& p : m.phases) {
        if (t <= p.seconds) {
            if (p.acceleration < 0)
                return; // already slowing down to rest
            Phase part = p;
            part.seconds = t;
            kept.push_back(part);
            break;
        }
        kept.push_back(p);
        t -= p.seconds;
    }
    const Phase& last = kept.back();
    const double speed = last.startSpeed + last.acceleration * last.seconds;
    if (speed > m.lowSpeed)
        kept.push_back({(speed - m.lowSpeed) / m.acceleration, speed, -m.acceleration});
    const double travelled = PhaseMath::distanceAt(kept, PhaseMath::totalSeconds(kept));
    const auto planned = std::min(m.pulses, static_cast<std::int64_t>(travelled + 1e-9));
    m.phases = kept;
    m.stopsAtLimit = m.limitPulses <= planned;
    m.pulses = std::min(planned, m.limitPulses);
    m.end =
        m.start + toDuration(PhaseMath::secondsToCover(m.phases, static_cast<double>(m.pulses)));
    settle(a, now);
}

QByteArray ControllerModel::handle(const QByteArray& command, Clock::time_point now)
{
    now = advance(now);
    if (command == "E") {
        for (AxisState& a : axes_)
            stop(a, now);
        return {};
    }
    if (command.size() < 2 || command[0] != 'A' || command[1] < '1' || command[1] > '6')
        return {};
    return handleAxisCommand(command[1] - '0', command.mid(2), now);
}

QByteArray ControllerModel::handleAxisCommand(int number, const QByteArray& rest,
                                              Clock::time_point now)
{
    AxisState& a = state(number);
    if (rest.isEmpty()) // axis select: nothing to model
        return {};
    if (rest == "?IB")
        return QByteArray(1, static_cast<char>(a.settings.present ? kAxisPresent : 0)) + kCr;
    if (rest == "?IA")
        return QByteArray(1, static_cast<char>(statusByte(number, now))) + kCr;
    if (rest == "?S")
        return QByteArray::number(toInt32(currentPosition(a, now))) + kCr;

    settle(a, now);
    if (rest.startsWith("#S")) {
        const auto p = readInteger(rest.mid(2));
        if (p && a.settings.present && !a.motion)
            a.position = *p;
        return {};
    }
    if (rest.startsWith("*M1")) {
        const auto k = readInteger(rest.mid(3));
        if (k && *k >= 1 && *k <= 5)
            a.originType = static_cast<int>(*k);
        return {};
    }
    if (!rest.startsWith("#L") || rest.size() < 4)
        return {};

    // #L<ls>R<r>F<f>P<s>UG|DG or #L<ls>R<r>F<f>OG
    QByteArray body = rest.mid(2);
    const QByteArray suffix = body.right(2);
    body.chop(2);
    const bool origin = suffix == "OG";
    if (!origin && suffix != "UG" && suffix != "DG")
        return {};
    const int r = body.indexOf('R');
    const int f = body.indexOf('F', r + 1);
    const int p = origin ? -1 : body.indexOf('P', f + 1);
    if (r < 0 || f < 0 || (!origin && p < 0))
        return {};
    const auto low = readNumber(body.left(r));
    const auto rate = readNumber(body.mid(r + 1, f - r - 1));
    const auto drive = readNumber(origin ? body.mid(f + 1) : body.mid(f + 1, p - f - 1));
    const auto steps = origin ? std::optional<std::int64_t>(0) : readInteger(body.mid(p + 1));
    if (!low || !rate || !drive || !steps || *low <= 0 || *rate <= 0 || *drive <= 0 || *steps < 0)
        return {};
    if (!a.settings.present || !a.settings.stageConnected || a.motion)
        return {};

    constexpr double kSlowest = 1e-3;
    const Profile profile{std::max(*low, kSlowest), 1e6 / std::min(*rate, 1e9),
                          std::max(*drive, kSlowest)};
    if (origin) {
        if (a.position == 0) {
            a.atCwLimit = a.atCcwLimit = false;
            a.originDetected = true;
        } else {
            startMotion(a, a.position > 0 ? -1 : 1, std::abs(a.position), profile, true, now);
        }
    } else if (*steps > 0) {
        startMotion(a, suffix == "UG" ? 1 : -1, *steps, profile, false, now);
    }
    return {};
}

std::int32_t ControllerModel::position(int number, Clock::time_point now)
{
    return toInt32(currentPosition(state(number), advance(now)));
}

bool ControllerModel::busy(int number, Clock::time_point now)
{
    AxisState& a = state(number);
    settle(a, advance(now));
    return a.motion.has_value() || a.settings.busyForever;
}

bool ControllerModel::moving(int number, Clock::time_point now)
{
    AxisState& a = state(number);
    settle(a, advance(now));
    return a.motion.has_value();
}

std::uint8_t ControllerModel::statusByte(int number, Clock::time_point now)
{
    AxisState& a = state(number);
    const bool moving = busy(number, now);
    if (a.settings.statusOverride)
        return *a.settings.statusOverride;
    std::uint8_t status = moving ? kBusy : 0;
    if (!a.settings.stageConnected)
        return status | kCwLimit | kCcwLimit;
    if (a.originDetected)
        status |= kOrigin;
    if (a.atCwLimit)
        status |= kCwLimit;
    if (a.atCcwLimit)
        status |= kCcwLimit;
    return status;
}

} // namespace vantik::sim
