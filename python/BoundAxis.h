#pragma once

#include "BoundController.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace vantik::python {

// One axis of a controller, behind a Python vantik.Axis and vantik.Stage: its operations with
// the interpreter lock released around every call and Python's exceptions for its failures.
// The axis is checked on its first use. Methods are called with the lock held.
class BoundAxis {
public:
    BoundAxis(std::shared_ptr<BoundController> controller, int axis);

    int axis() const { return axis_; }
    BoundController& controller() const { return *controller_; }
    // As typed; checked by each movement.
    SpeedProfile speed() const { return controller_->SpeedOf(axis_); }
    void setSpeed(const SpeedProfile& speed) { controller_->SpeedOf(axis_) = speed; }

    AxisReading Refresh();
    bool IsMoving();
    // A step, an origin return, or a move in the unit, from the fields as given (the speed is
    // the axis's). With wait, the final position, else none.
    std::optional<std::int32_t> Move(TypedMove typed, const QString& field, bool wait,
                                     std::optional<double> timeoutSeconds);
    void Jog(Direction direction);
    // The axis's profile as its files say now; raises when they cannot be trusted. None for a
    // device given by its path, which has no port number to look the profile up by.
    std::optional<AxisProfile> Profile() const;
    // As Profile(), raising when there is no scale to count in a unit by.
    AxisProfile ScaledProfile() const;
    std::int32_t Wait(std::optional<double> timeoutSeconds);
    // Stop, which halts every axis of the controller.
    void Stop();
    std::int32_t SetPosition(std::int32_t position);

protected:
    std::shared_ptr<BoundController> controller_;
    int axis_;

};

} // namespace vantik::python
