#include "ProgramIdentity.h"

#include <QApplication>
#include <QIcon>

namespace vantik {

void SetProgramIdentity()
{
    QGuiApplication::setDesktopFileName(QStringLiteral("org.vantik.VantikControl"));
    // The installed theme's icon, as the menu shows it; the copy built in serves a run from the
    // build tree.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("org.vantik.VantikControl"),
                         QIcon(QStringLiteral(":/icons/org.vantik.VantikControl.svg"))));
}

} // namespace vantik
