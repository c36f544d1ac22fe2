#pragma once

#include "SimulatedController.h"
#include "TestPorts.h"
#include "VantikControl.h"

#include <memory>

namespace vantik::test {

// The program as an operator starts it, real boxes and all, on the simulated controller as
// port 1, its window shown.
struct Desk {
    TestPorts ports;
    sim::SimulatedController controller;
    std::unique_ptr<VantikControl> window;

    Desk()
    {
        ports.attach(1, controller);
        window = std::make_unique<VantikControl>();
        window->show();
    }
    const WindowFields& fields() const { return window->fields(); }
};

} // namespace vantik::test
