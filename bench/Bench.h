#pragma once

#include "ControllerLink.h"
#include "SerialPort.h"
#include "SimulatedController.h"
#include "TestPorts.h"

#include <stdexcept>

namespace vantik::bench {

inline constexpr double kLineBytesPerSecond = 960; // 9600 baud, 10 bits a byte

// Position the simulated axis reports throughout, so that a text reply has some length.
inline constexpr const char* kPresetPosition = "-123456";

inline void PresetPosition(sim::SimulatedController& controller)
{
    controller.withModel([](sim::ControllerModel& model) {
        model.handle(QByteArray("A1#S") + kPresetPosition, {});
    });
}

// Port 1 of this process and of its children leads to a simulated controller answering at full
// speed with the preset position.
struct ControllerOnPort1 {
    test::TestPorts ports;
    sim::SimulatedController controller;

    ControllerOnPort1()
    {
        ports.attach(1, controller);
        PresetPosition(controller);
    }
};

// The link on its own against that controller, open and ready.
struct LinkStation : ControllerOnPort1 {
    SerialPort port;
    ControllerLink link{port};

    LinkStation()
    {
        if (!link.OpenPort(0).ok())
            throw std::runtime_error("cannot open the simulated controller on port 1");
    }
};

} // namespace vantik::bench
