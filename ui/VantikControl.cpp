#include "VantikControl.h"

#include "DrivingMethod.h"
#include "KeyRepeatRepair.h"
#include "MainWindowLayout.h"
#include "MoveButtonWatch.h"
#include "OptionTabStop.h"
#include "PortToolTips.h"
#include "TaskbarHint.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace vantik {

VantikControl::VantikControl(MessageBox* messages, ProfileFiles profiles)
    : fields_(CreateWindowFields(this))
    , realMessages_(this)
    , messages_(messages ? *messages : realMessages_)
    , link_(MSComm1_)
    , windowLink_(fields_, link_, messages_)
    , stage_(link_)
    , stops_(stage_, [this] { return motionMayRun(); })
    , monitor_(fields_, windowLink_, stage_, stops_)
    , profileGuard_(stage_, windowLink_, messages_, std::move(profiles))
    , motion_(fields_, windowLink_, stage_, stops_, monitor_, messages_, profileGuard_)
    , positionSetting_(stage_, monitor_, messages_, this)
    , moveButtons_(new MoveButtonWatch(
          this, fields_.btnMove,
          [this](int i) {
              // Only a jog keeps going without its release.
              const bool jog = SelectedMoveStyle(fields_) == 0;
              motion_.Press(i);
              return jog;
          },
          [this](int i) { motion_.Release(i); }))
    , keyboardLoss_(this, [this] { moveButtons_->keyboardLost(); })
{
    // A Stop that another program asks for goes out on the event thread, so between two of the
    // window's exchanges, or at once into a reply that is late; it is all it does: nothing else
    // on the line or in the window.
    MSComm1_.serveStopRequests([this](StopService::Reply reply) {
        stops_.AskFromOtherProgram(std::move(reply));
        QMetaObject::invokeMethod(
            this, [this] { stops_.WriteRequested(); }, Qt::QueuedConnection);
    });
    LayOutMainWindow(this, fields_);
    KeepOutOfTaskbar(this);
    new KeyRepeatRepair(this);
    new OptionTabStop(fields_.optMoveStyle, this);
    new PortToolTips(fields_.cmbCommport);
    connectHandlers();
    Load();
}

VantikControl::~VantikControl() = default;

void VantikControl::connectHandlers()
{
    // activated, unlike currentIndexChanged, also fires when the selected entry is picked
    // again: that is how an operator reconnects a broken link.
    connect(fields_.cmbCommport, &QComboBox::activated, this, [this] { monitor_.PortSelection(); });
    connect(fields_.cmbAxis, &QComboBox::activated, this, [this] { monitor_.AxisSelection(); });
    for (int i = 0; i < 3; ++i) {
        connect(fields_.optMoveStyle[i], &QRadioButton::clicked, this,
                [this, i] { ApplyDrivingMethod(fields_, i); });
    }
    connect(fields_.btnStop, &QPushButton::clicked, this, [this] { motion_.Stop(); });
    connect(fields_.btnClose, &QPushButton::clicked, this, [this] {
        motion_.Close();
        close();
    });
    connect(fields_.btnSetPosition, &QPushButton::clicked, this,
            [this] { positionSetting_.Run(); });
    connect(fields_.Timer1, &QTimer::timeout, this, [this] { monitor_.RefreshStatus(); });
}

void VantikControl::Load()
{
    // Selections from code raise no signal: the handlers are called as the operator's would be.
    fields_.cmbAxis->setCurrentIndex(0);
    monitor_.AxisSelection();
    fields_.cmbCommport->setCurrentIndex(0);
    monitor_.PortSelection();
    const SpeedProfile defaults = DefaultSpeedProfile();
    fields_.txtLSpeed->setText(defaults.initialSpeed);
    fields_.txtRate->setText(defaults.rate);
    fields_.txtSpeed->setText(defaults.drivingSpeed);
    fields_.optMoveStyle[0]->setChecked(true);
    ApplyDrivingMethod(fields_, 0);
    fields_.txtStep->setText(QStringLiteral("100"));
    fields_.cmbOrg->setCurrentIndex(0);
    fields_.Timer1->stop();
}

bool VantikControl::motionMayRun() const
{
    // Timer1 runs from the start of every motion until its Stop or its end.
    return motion_.bMoving() || fields_.Timer1->isActive();
}

void VantikControl::EndOnRequest()
{
    // Nobody may be there to dismiss a box: from here on each one returns at once, and the
    // program ends once it is back in its event loop.
    QCoreApplication::exit();
    moveButtons_->releaseHeldButton(); // a held jog stops through its own release
    if (motionMayRun())
        motion_.Stop();
    close();
}

void VantikControl::StopBeforeAbruptEnd()
{
    if (motionMayRun())
        stops_.Stop();
}

void VantikControl::closeEvent(QCloseEvent* event)
{
    if (!motion_.MayUnload())
        return event->ignore();
    moveButtons_->releaseHeldButton();
    motion_.Unload();
    event->accept();
}

} // namespace vantik
