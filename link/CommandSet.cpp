/*
 * Builds the controller's command lines as plain strings and decodes its replies, without touching
 * the port. The moves and the origin return share one prefix, the axis and its three speeds, to
 * which each adds its own ending. On the way back, status bytes are tested bit by bit, and a
 * position reply is read as a number and then rounded. Axis, speeds and steps go into the text
 * unchecked, so the caller must pass valid ones.
 */
#include "CommandSet.h"

#include "NumberReading.h"

namespace vantik {
namespace {

QString movement(int axis, const SpeedProfile& p)
{
    return command::AxisSelect(axis) + QStringLiteral("#L") + p.initialSpeed + u'R' + p.rate +
           u'F' + p.drivingSpeed;
}

QString suffix(Direction direction)
{
    return direction == Direction::Plus ? QStringLiteral("UG") : QStringLiteral("DG");
}

} // namespace

SpeedProfile DefaultSpeedProfile()
{
    return {QStringLiteral("100"), QStringLiteral("200"), QStringLiteral("1000")};
}

namespace command {

QString AxisSelect(int axis)
{
    return QStringLiteral("A%1").arg(axis);
}
QString AxisCheck(int axis)
{
    return AxisSelect(axis) + QStringLiteral("?IB");
}
QString AxisStatus(int axis)
{
    return AxisSelect(axis) + QStringLiteral("?IA");
}
QString PositionQuery(int axis)
{
    return AxisSelect(axis) + QStringLiteral("?S");
}

QString PositionPreset(int axis, std::int32_t position)
{
    return AxisSelect(axis) + QStringLiteral("#S") + QString::number(position);
}

QString ContinuousJog(int axis, const SpeedProfile& profile, Direction direction)
{
    // A jog is an ordinary step move with a very long distance: at 1000 pulses per second, 8000000
    // pulses last about 8000 seconds, after which it ends without a Stop.
    return StepMove(axis, profile, QString::number(kJogPulses), direction);
}

QString StepMove(int axis, const SpeedProfile& profile, const QString& steps, Direction direction)
{
    return movement(axis, profile) + u'P' + steps + suffix(direction);
}

QString OriginType(int axis, int originType)
{
    return AxisSelect(axis) + QStringLiteral("*M1") + QString::number(originType);
}

QString OriginReturn(int axis, const SpeedProfile& profile)
{
    return movement(axis, profile) + QStringLiteral("OG");
}

QString Stop()
{
    return QStringLiteral("E");
}

} // namespace command

bool AxisSelectable(int statusByte)
{
    return (statusByte & 0x80) != 0;
}
bool AxisBusy(int statusByte)
{
    // Same mask as AxisSelectable: only the query that was sent tells which meaning applies.
    return (statusByte & 0x80) != 0;
}

bool OriginDetected(int statusByte)
{
    return (statusByte & 0x40) != 0;
}
bool AtCwLimit(int statusByte)
{
    return (statusByte & 0x10) != 0;
}
bool AtCcwLimit(int statusByte)
{
    return (statusByte & 0x08) != 0;
}

bool NoStageConnected(int statusByte)
{
    return AtCwLimit(statusByte) && AtCcwLimit(statusByte);
}

QString AxisStatusText(int statusByte)
{
    // The order decides when several bits are set. 0x18 has both limit bits, so the test for a
    // missing stage must precede the single limits, or it would read as a CW limit.
    if (AxisBusy(statusByte))
        return QStringLiteral("In operation");
    if (OriginDetected(statusByte))
        return QStringLiteral("Origin detection");
    if (NoStageConnected(statusByte))
        return QStringLiteral("The stage has not been connected");
    if (AtCwLimit(statusByte))
        return QStringLiteral("CW limit detection");
    if (AtCcwLimit(statusByte))
        return QStringLiteral("CCW limit detection");
    return QStringLiteral("Stoppage");
}

std::int32_t PositionValue(const QString& reply)
{
    // Halves go to the even neighbour, so "2.5" gives 2; "1e10" is held at 2147483647.
    return RoundToInt32(NumberValue(reply));
}

} // namespace vantik
