/*
 * Runs a small dialog in which the operator types a position. OK checks the text against the
 * limits in PositionRule: a pass sets the OK flag and accepts, while a failure shows a message and
 * leaves the dialog open for another try. The typed text stays in txtNewPosition, where the caller
 * can read it.
 */
#include "dlgSetPosition.h"

#include "MessageBox.h"
#include "NumberCheck.h"
#include "TaskbarHint.h"
#include "Twips.h"
#include "WindowLook.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace vantik {
namespace {

QPushButton* button(QWidget* dialog, const char* name, const QString& caption, QRect place)
{
    auto* b = new QPushButton(caption, dialog);
    b->setObjectName(QLatin1String(name));
    // QDialog would otherwise let Enter in the text field press a button.
    b->setAutoDefault(false);
    b->setGeometry(place);
    return b;
}

} // namespace

dlgSetPosition::dlgSetPosition(MessageBox& messages, QWidget* parent)
    : QDialog(parent)
    , messages_(messages)
{
    setObjectName(QStringLiteral("dlgSetPosition"));
    setWindowTitle(QStringLiteral("Input position"));
    ApplyWindowLook(this, Qt::Dialog);
    // In pixels this is 194 by 81, since 2910 / 15 = 194 and 1215 / 15 = 81.
    setFixedSize(TwipSize(2910, 1215));
    KeepOutOfTaskbar(this);

    txtNewPosition = new QLineEdit(QStringLiteral("0"), this);
    txtNewPosition->setObjectName(QStringLiteral("txtNewPosition"));
    txtNewPosition->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtNewPosition->setMaxLength(kNumberFieldLength);
    txtNewPosition->setGeometry(TwipRect(840, 240, 1335, 375));
    OKButton = button(this, "OKButton", QStringLiteral("OK"), TwipRect(120, 720, 1215, 375));
    CancelButton =
        button(this, "CancelButton", QStringLiteral("Cancel"), TwipRect(1560, 720, 1215, 375));
    // Tab goes from OK to Cancel and then to the text field, though the field was created first.
    setTabOrder(OKButton, CancelButton);
    setTabOrder(CancelButton, txtNewPosition);

    connect(OKButton, &QPushButton::clicked, this, &dlgSetPosition::okClicked);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void dlgSetPosition::okClicked()
{
    if (NumberCheck(txtNewPosition, PositionRule::kLow, PositionRule::kHigh)) {
        // Set before accept(), so that code run by the dialog's finishing already sees it.
        OK = true;
        accept();
        return;
    }
    messages_.show({PositionRule::message(), MessageIcon::None, QString()});
}

void dlgSetPosition::keyPressEvent(QKeyEvent* event)
{
    // QDialog closes on Esc; this dialog is left only through its buttons and close box.
    if (event->key() == Qt::Key_Escape)
        return event->accept();
    QDialog::keyPressEvent(event);
}

void dlgSetPosition::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Each time the dialog is shown, the focus starts on OK rather than where it was last left.
    OKButton->setFocus(Qt::OtherFocusReason);
}

} // namespace vantik
