/*
 * Binds the single-axis operations to a controller of its own and changes the selected axis,
 * connecting it each time.
 */
#include "BoundStage.h"

namespace vantik::python {

BoundStage::BoundStage(const LineChoice& choice)
    : BoundAxis(std::make_shared<BoundController>(choice), 1)
{
}

void BoundStage::Open(int axis)
{
    axis_ = axis;
    controller_->Open();
    controller_->Connect(axis);
}

void BoundStage::Reconnect()
{
    controller_->Reconnect();
    controller_->Connect(axis_);
}

void BoundStage::SelectAxis(int axis)
{
    controller_->RequireOpen();
    // Read before axis_ changes, because speed() looks the profile up by axis_.
    const SpeedProfile kept = speed();
    axis_ = axis;
    setSpeed(kept);
    controller_->Connect(axis);
}

} // namespace vantik::python
