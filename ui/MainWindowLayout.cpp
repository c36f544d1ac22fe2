/*
 * Builds the main window from fixed coordinates in twips, 1440 to the inch, which TwipRect and
 * TwipSize turn into Qt rectangles and sizes. The controls exist already and come in through
 * WindowFields; here they get a parent and a place, while frames and labels are created on the
 * spot. Positions inside a frame count from that frame's corner, not the window's. Tab order comes
 * last, once the controls are in the window.
 */
#include "MainWindowLayout.h"

#include "Twips.h"
#include "WindowLook.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace vantik {
namespace {

QGroupBox* frame(QWidget* window, const char* name, const QString& caption, QRect place)
{
    auto* box = new QGroupBox(caption, window);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(place);
    return box;
}

void label(QWidget* container, const char* name, const QString& caption, QRect place)
{
    // No pointer is handed back: the container, as parent, deletes the label.
    auto* text = new QLabel(caption, container);
    text->setObjectName(QLatin1String(name));
    text->setGeometry(place);
}

void place(QWidget* control, QWidget* container, QRect where)
{
    // Moving to a new parent hides a widget in Qt, so a control placed in a window already on the
    // screen would need showing again.
    control->setParent(container);
    control->setGeometry(where);
}

} // namespace

void LayOutMainWindow(QWidget* window, const WindowFields& f)
{
    window->setObjectName(QStringLiteral("VantikControl"));
    window->setWindowTitle(QStringLiteral("VantikController sample program"));
    ApplyWindowLook(window, Qt::Window);
    window->setFixedSize(TwipSize(6750, 4695));

    QGroupBox* frame1 =
        frame(window, "Frame1", QStringLiteral("Controller setting"), TwipRect(0, 0, 2895, 1215));
    label(frame1, "Label2", QStringLiteral("Commport"), TwipRect(120, 240, 975, 255));
    place(f.cmbCommport, frame1, TwipRect(1440, 240, 1335, 315));
    label(frame1, "Label3", QStringLiteral("Driving axis"), TwipRect(120, 720, 1215, 255));
    place(f.cmbAxis, frame1, TwipRect(1440, 720, 1335, 315));

    QGroupBox* frame2 = frame(window, "Frame2", QStringLiteral("Driving speed setting"),
                              TwipRect(0, 1320, 2895, 1575));
    label(frame2, "Label4", QStringLiteral("Initial speed"), TwipRect(120, 360, 1095, 255));
    place(f.txtLSpeed, frame2, TwipRect(1320, 360, 1095, 270));
    label(frame2, "Label8", QStringLiteral("pps"), TwipRect(2520, 480, 255, 255));
    label(frame2, "Label5", QStringLiteral("Acceleration rate "), TwipRect(120, 720, 1215, 255));
    place(f.txtRate, frame2, TwipRect(1320, 720, 1095, 270));
    label(frame2, "Label6", QStringLiteral("Driving speed"), TwipRect(120, 1080, 1095, 255));
    place(f.txtSpeed, frame2, TwipRect(1320, 1080, 1095, 270));
    label(frame2, "Label9", QStringLiteral("pps"), TwipRect(2520, 1200, 255, 255));

    QGroupBox* frame3 = frame(window, "Frame3", QStringLiteral("Driving method setting"),
                              TwipRect(0, 3000, 2895, 1455));
    // Radio buttons exclude each other by default among those with the same parent, so the three
    // have to stay in one frame. The first sits 3000 + 240 = 3240 twips below the window's top.
    place(f.optMoveStyle[0], frame3, TwipRect(120, 240, 1935, 255));
    place(f.optMoveStyle[1], frame3, TwipRect(120, 600, 1455, 255));
    place(f.optMoveStyle[2], frame3, TwipRect(120, 960, 1455, 255));
    // On the row of option 1, both 600 down, as the origin list shares 960 with option 2.
    place(f.txtStep, frame3, TwipRect(1560, 600, 735, 270));
    label(frame3, "Label10", QStringLiteral("Pulse"), TwipRect(2355, 720, 495, 255));
    place(f.cmbOrg, frame3, TwipRect(1560, 960, 1215, 315));

    place(f.btnClose, window, TwipRect(5160, 120, 1335, 375));
    label(window, "Label11", QStringLiteral("Position"), TwipRect(3000, 2400, 975, 255));
    place(f.txtPosition, window, TwipRect(4080, 2280, 1095, 375));
    place(f.btnSetPosition, window, TwipRect(5280, 2280, 1215, 375));
    label(window, "Label12", QStringLiteral("Status"), TwipRect(3000, 3000, 975, 255));
    place(f.txtStatus, window, TwipRect(4080, 2880, 2415, 375));
    // Index 1, the minus button, goes on the left and index 0 on the right. Stop overlaps each by
    // 15 twips: 3000 + 1215 = 4215 against 4200, and 4200 + 1095 = 5295 against 5280.
    place(f.btnMove[1], window, TwipRect(3000, 3600, 1215, 855));
    place(f.btnStop, window, TwipRect(4200, 3600, 1095, 855));
    place(f.btnMove[0], window, TwipRect(5280, 3600, 1215, 855));

    SetBackground(f.txtPosition, ButtonFaceColour());
    SetBackground(f.txtStatus, ButtonFaceColour());

    QWidget* const tabOrder[] = {
        f.txtStatus,       f.txtPosition,     f.btnClose, f.btnSetPosition, f.btnMove[0],
        f.btnStop,         f.btnMove[1],      f.cmbOrg,   f.txtStep,        f.optMoveStyle[2],
        f.optMoveStyle[1], f.optMoveStyle[0], f.txtSpeed, f.txtRate,        f.txtLSpeed,
        f.cmbAxis,         f.cmbCommport};
    // Each call puts the second widget straight after the first, so the pairs must run from front
    // to back.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

} // namespace vantik
