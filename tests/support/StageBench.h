#pragma once

#include "SimulatedController.h"
#include "Stage.h"
#include "TestPorts.h"

#include <functional>
#include <stdexcept>
#include <vector>

namespace vantik::test {

// A stage on an open link to a simulated controller on port 1, without a window.
struct StageBench {
    TestPorts ports;
    sim::SimulatedController controller;
    SerialPort port;
    ControllerLink link{port};
    Stage stage{link};

    StageBench()
    {
        ports.attach(1, controller);
        if (!link.OpenPort(0).ok())
            throw std::runtime_error("cannot open the simulated controller");
    }
    void axis(int n, const std::function<void(sim::ControllerModel::Axis&)>& change)
    {
        controller.withModel([&](sim::ControllerModel& m) { change(m.axis(n)); });
    }
    std::vector<QByteArray> traffic() const { return controller.receivedTexts(); }
};

} // namespace vantik::test
