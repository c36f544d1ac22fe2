/*
 * Shows a message in a Qt box and returns once it is dismissed; an empty title becomes
 * kApplicationTitle.
 */
#include "MessageBox.h"

#include <QMessageBox>

namespace vantik {

void QtMessageBox::show(const Message& message)
{
    QMessageBox box(
        message.icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
        message.title.isEmpty() ? QString::fromLatin1(kApplicationTitle) : message.title,
        message.text, QMessageBox::Ok, parent_);
    box.exec();
}

} // namespace vantik
