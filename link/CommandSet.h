#pragma once

#include <QString>
#include <cstdint>

namespace vantik {

// The command lines the controller understands (without the carriage return that the link
// appends) and the decoding of its replies. Plain values in, plain values out.

enum class Direction { Plus, Minus }; // move button 0 and move button 1

// Ports, axes and origin types are numbered from 1 up to these.
constexpr int kPortCount = 5;
constexpr int kAxisCount = 6;
constexpr int kOriginTypeCount = 5;

// The speed profile exactly as the operator typed it: the controller gets it unchanged.
struct SpeedProfile {
    QString initialSpeed; // pulses per second
    QString rate;         // acceleration rate
    QString drivingSpeed; // pulses per second
};

// The profile the window starts with, and a script gets unless it says otherwise.
SpeedProfile DefaultSpeedProfile();

namespace command {

constexpr std::int32_t kJogPulses = 8000000;

QString AxisSelect(int axis);                            // A1
QString AxisCheck(int axis);                             // A1?IB
QString AxisStatus(int axis);                            // A1?IA
QString PositionQuery(int axis);                         // A1?S
QString PositionPreset(int axis, std::int32_t position); // A1#S-250
QString ContinuousJog(int axis, const SpeedProfile& profile, Direction direction);
QString StepMove(int axis, const SpeedProfile& profile, const QString& steps,
                 Direction direction);                       // A1#L100R200F1000P100DG
QString OriginType(int axis, int originType);                // A1*M13
QString OriginReturn(int axis, const SpeedProfile& profile); // A1#L100R200F1000OG
QString Stop();                                              // E

} // namespace command

// Axis check reply: bit 7 tells whether the axis can be selected.
bool AxisSelectable(int statusByte);

// Axis status reply: bit 7 is also the busy flag that a move is waited on.
bool AxisBusy(int statusByte);
bool OriginDetected(int statusByte);
bool AtCwLimit(int statusByte);
bool AtCcwLimit(int statusByte);
// Both limits at once: no stage is connected to the axis.
bool NoStageConnected(int statusByte);
QString AxisStatusText(int statusByte);

// Position reply: read as a number and rounded to 32 bits; no leading number gives 0.
std::int32_t PositionValue(const QString& reply);

} // namespace vantik
