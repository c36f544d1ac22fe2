#pragma once

#include <cstdint>

class QWidget;

namespace vantik {

class ControllerLink;
class MessageBox;
class StatusMonitor;

// The Position setting button: asks for a position and presets the axis counter to it.
class PositionSetting {
public:
    PositionSetting(ControllerLink& link, StatusMonitor& monitor, MessageBox& messages,
                    QWidget* window);

    void Run();
    void SetPosition(std::int32_t position);

private:
    ControllerLink& link_;
    StatusMonitor& monitor_;
    MessageBox& messages_;
    QWidget* window_;
};

} // namespace vantik
