#pragma once

#include "ControllerLink.h"
#include "SerialPort.h"
#include "SimulatedController.h"
#include "TestPorts.h"

#include <stdexcept>

namespace vantik::bench {

// Position the simulated axis reports throughout, so that a text reply has some length.
inline constexpr const char* kPresetPosition = "-123456";

inline void PresetPosition(sim::SimulatedController& controller)
{
    controller.withModel([](sim::ControllerModel& model) {
        model.handle(QByteArray("A1#S") + kPresetPosition, {});
    });
}

// The link on its own against the simulated controller on port 1, open and ready.
struct LinkStation {
    test::TestPorts ports;
    sim::SimulatedController controller;
    SerialPort port;
    ControllerLink link{port};

    LinkStation()
    {
        ports.attach(1, controller);
        PresetPosition(controller);
        if (!link.OpenPort(0).ok())
            throw std::runtime_error("cannot open the simulated controller on port 1");
    }
};

} // namespace vantik::bench
