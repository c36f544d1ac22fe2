/*
 * Sets captions, enabled state and background together from one option number.
 */
#include "DrivingMethod.h"

#include "WindowLook.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace vantik {

void ApplyDrivingMethod(const WindowFields& f, int option)
{
    const bool origin = option == 2;
    const bool step = option == 1;
    f.btnMove[0]->setText(origin ? QStringLiteral("ORIGIN") : QStringLiteral("MOVE(+)>"));
    f.btnMove[1]->setText(origin ? QStringLiteral("ORIGIN") : QStringLiteral("<(-)MOVE"));
    f.txtStep->setEnabled(step);
    // With option 0 both fields end up disabled on the button face; with option 1 only the step
    // field is enabled.
    SetBackground(f.txtStep, step ? WindowBackgroundColour() : ButtonFaceColour());
    f.cmbOrg->setEnabled(origin);
    SetBackground(f.cmbOrg, origin ? WindowBackgroundColour() : ButtonFaceColour());
}

} // namespace vantik
