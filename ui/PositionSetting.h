#pragma once

#include <cstdint>

class QWidget;

namespace vantik {

class MessageBox;
class Stage;
class StatusMonitor;

// The Position setting button: asks for a position and presets the axis counter to it.
class PositionSetting {
public:
    PositionSetting(Stage& stage, StatusMonitor& monitor, MessageBox& messages, QWidget* window);

    void Run();
    void SetPosition(std::int32_t position);

private:
    Stage& stage_;
    StatusMonitor& monitor_;
    MessageBox& messages_;
    QWidget* window_;
};

} // namespace vantik
