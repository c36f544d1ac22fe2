/*
 * Builds the controls of a window as children of one owner widget and reads choices back from
 * them. Small file-local helpers create each kind of control with an object name and common
 * settings, and the factory gathers the resulting pointers in a plain struct. That struct owns
 * nothing: the pointers stay valid only as long as Qt's parent keeps the children alive. The
 * remaining functions keep no state and work directly on the controls.
 */
#include "WindowFields.h"

#include "CommandSet.h"
#include "FieldRules.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace vantik {
namespace {

template <typename T> T* make(QWidget* owner, const char* name)
{
    auto* widget = new T(owner);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QComboBox* list(QWidget* owner, const char* name, const QString& entry, int count)
{
    auto* box = make<QComboBox>(owner, name);
    box->setEditable(false);
    // Item data starts at 1 while the index starts at 0, so with a count of 5 the entry at index 2
    // reads "Port 3" and carries 3.
    for (int data = 1; data <= count; ++data)
        box->addItem(entry.arg(data), data);
    // Adding the first item to an empty combo box selects it, so the selection is cleared after
    // the loop, not before.
    box->setCurrentIndex(-1);
    return box;
}

QLineEdit* textBox(QWidget* owner, const char* name, Qt::Alignment alignment, bool readOnly)
{
    auto* box = make<QLineEdit>(owner, name);
    box->setAlignment(alignment);
    box->setReadOnly(readOnly);
    return box;
}

QPushButton* button(QWidget* owner, const char* name, const QString& caption)
{
    auto* b = make<QPushButton>(owner, name);
    b->setText(caption);
    // Inside a QDialog push buttons are auto-default, and Enter could press one.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

} // namespace

WindowFields CreateWindowFields(QWidget* owner)
{
    WindowFields f;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    f.cmbCommport = list(owner, "cmbCommport", QStringLiteral("Port %1"), kPortCount);
    f.cmbAxis = list(owner, "cmbAxis", QStringLiteral("Axis %1"), kAxisCount);
    f.cmbOrg = list(owner, "cmbOrg", QStringLiteral("ORG %1"), kOriginTypeCount);
    f.txtLSpeed = textBox(owner, "txtLSpeed", right, false);
    f.txtRate = textBox(owner, "txtRate", right, false);
    f.txtSpeed = textBox(owner, "txtSpeed", right, false);
    f.txtStep = textBox(owner, "txtStep", right, false);
    // Runs after the four boxes exist, since it dereferences their pointers.
    for (QLineEdit* number : {f.txtLSpeed, f.txtRate, f.txtSpeed, f.txtStep})
        number->setMaxLength(kNumberFieldLength);
    f.txtPosition = textBox(owner, "txtPosition", right, true);
    f.txtStatus = textBox(owner, "txtStatus", Qt::AlignCenter, true);
    const char* options[] = {"optMoveStyle0", "optMoveStyle1", "optMoveStyle2"};
    const QString captions[] = {QStringLiteral("Continuous movement"),
                                QStringLiteral("Step movement"),
                                QStringLiteral("Origin reversion")};
    // Radio buttons with the same parent are auto-exclusive, so checking one unchecks the others;
    // none starts checked.
    for (int i = 0; i < 3; ++i) {
        f.optMoveStyle[i] = make<QRadioButton>(owner, options[i]);
        f.optMoveStyle[i]->setText(captions[i]);
    }
    f.btnMove[0] = button(owner, "btnMove0", QStringLiteral(">>>"));
    f.btnMove[1] = button(owner, "btnMove1", QStringLiteral("<<<"));
    const QString directions[] = {QStringLiteral("plus"), QStringLiteral("minus")};
    for (int i = 0; i < 2; ++i) {
        f.btnMove[i]->setToolTip(
            QStringLiteral("Hold a mouse button on it, or Space while it has the focus.\n"
                           "Continuous movement: the axis runs in the %1 direction until let go.\n"
                           "Step movement, origin reversion: the move starts when let go.")
                .arg(directions[i]));
    }
    f.btnStop = button(owner, "btnStop", QStringLiteral("Stop"));
    f.btnSetPosition = button(owner, "btnSetPosition", QStringLiteral("Position setting"));
    f.btnClose = button(owner, "btnClose", QStringLiteral("Close"));
    f.Timer1 = new QTimer(owner);
    f.Timer1->setObjectName(QStringLiteral("Timer1"));
    return f;
}

// With no selection, currentData() is an invalid QVariant and toInt() gives 0, which no entry from
// list() carries.
int SelectedItemData(const QComboBox* list)
{
    return list->currentData().toInt();
}

int SelectedMoveStyle(const WindowFields& fields)
{
    for (int i = 0; i < 3; ++i) {
        if (fields.optMoveStyle[i]->isChecked())
            return i;
    }
    return -1;
}

void ShowText(QLineEdit* display, const QString& text)
{
    // QLineEdit::setText moves the cursor and clears the selection even for equal text, so the
    // comparison comes first.
    if (display->text() != text)
        display->setText(text);
}

} // namespace vantik
