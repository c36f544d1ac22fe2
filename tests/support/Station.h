#pragma once

#include "OperatorActions.h"
#include "RecordingMessageBox.h"
#include "SimulatedController.h"
#include "TestPorts.h"
#include "VantikControl.h"

#include <QComboBox>
#include <QTemporaryDir>
#include <memory>

namespace vantik::test {

// The whole program against a simulated controller on port 1; boxes are recorded, not shown.
// Its axis profiles are files of its own, absent until a test writes them.
struct Station {
    TestPorts ports;
    sim::SimulatedController controller;
    RecordingMessageBox boxes;
    QTemporaryDir profileDir;
    ProfileFiles profiles{profileDir.filePath(QStringLiteral("site.conf")),
                          profileDir.filePath(QStringLiteral("user.conf"))};
    std::unique_ptr<VantikControl> window;

    explicit Station(bool controllerOnPort1 = true)
    {
        if (controllerOnPort1)
            ports.attach(1, controller);
    }

    // Creates the window, which runs its start-up sequence.
    VantikControl& start()
    {
        window = std::make_unique<VantikControl>(&boxes, profiles);
        return *window;
    }
    const WindowFields& fields() const { return window->fields(); }
    std::vector<QByteArray> traffic() const { return controller.receivedTexts(); }
};

} // namespace vantik::test
