#pragma once

#include "ControllerLink.h"
#include "KeyboardFocusLoss.h"
#include "MessageBox.h"
#include "MotionControl.h"
#include "PositionSetting.h"
#include "ProfileGuard.h"
#include "SerialPort.h"
#include "Stage.h"
#include "StageCutIn.h"
#include "StatusMonitor.h"
#include "WindowFields.h"
#include "WindowLink.h"

#include <QWidget>

namespace vantik {

class MoveButtonWatch;

// The main window: lays out the fields, runs the start-up sequence before it is first shown,
// and wires the operator's events to the handlers.
class VantikControl : public QWidget {
    Q_OBJECT

public:
    // messages: where boxes go; null shows real ones. profiles: the axis profiles it obeys.
    explicit VantikControl(MessageBox* messages = nullptr,
                           ProfileFiles profiles = ProfileFiles::Standard());
    ~VantikControl() override;

    const WindowFields& fields() const { return fields_; }
    const MotionControl& motion() const { return motion_; }
    const ControllerLink& link() const { return link_; }

    // Ends the program as its close box does at rest, after stopping a motion that may run:
    // the answer to a termination signal, called between exchanges.
    void EndOnRequest();
    // Only the Stop write, when a motion may run: the last thing done when the program is
    // ended from inside the toolkit, where no exchange may run any more.
    void StopBeforeAbruptEnd();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Load();
    void connectHandlers();
    // A jog, or a step or origin move or its wait.
    bool motionMayRun() const;

    WindowFields fields_;
    SerialPort MSComm1_;
    QtMessageBox realMessages_;
    MessageBox& messages_;
    ControllerLink link_;
    WindowLink windowLink_;
    Stage stage_;
    // The window's own Stops: a termination signal may have put one on the line in an exchange.
    StageCutIn stops_;
    StatusMonitor monitor_;
    ProfileGuard profileGuard_;
    MotionControl motion_;
    PositionSetting positionSetting_;
    MoveButtonWatch* moveButtons_;
    KeyboardFocusLoss keyboardLoss_;
};

} // namespace vantik
