// Which Qt platform the window asks for, from what the session offers and what the user chose.

#include "PlatformChoice.h"

#include <QTest>

using namespace vantik;

class PlatformChoiceTest : public QObject {
    Q_OBJECT
private slots:
    void x11WhereverTheSessionOffersIt_data();
    void x11WhereverTheSessionOffersIt();
};

void PlatformChoiceTest::x11WhereverTheSessionOffersIt_data()
{
    QTest::addColumn<QByteArray>("qtPlatform");
    QTest::addColumn<QByteArray>("x11Display");
    QTest::addColumn<QByteArray>("chosen"); // empty: Qt's own choice

    QTest::newRow("X11 session") << QByteArray() << QByteArray(":0") << QByteArray("xcb");
    // A display beside Wayland is enough: with no user choice, ":1" gives "xcb", just as ":0" does
    // in a plain X11 session.
    QTest::newRow("Wayland session with XWayland") << QByteArray() << QByteArray(":1")
                                                   << QByteArray("xcb");
    QTest::newRow("Wayland session without XWayland") << QByteArray() << QByteArray()
                                                      << QByteArray();
    QTest::newRow("the user chose Wayland") << QByteArray("wayland") << QByteArray(":1")
                                            << QByteArray();
    // Even a choice of X11 comes back empty, not as "xcb": once the user has set a platform,
    // nothing is chosen over it, whatever the display says.
    QTest::newRow("the user chose X11") << QByteArray("xcb") << QByteArray(":1") << QByteArray();
    QTest::newRow("the user chose no display") << QByteArray("offscreen") << QByteArray(":1")
                                               << QByteArray();
}

void PlatformChoiceTest::x11WhereverTheSessionOffersIt()
{
    QFETCH(QByteArray, qtPlatform);
    QFETCH(QByteArray, x11Display);
    QFETCH(QByteArray, chosen);
    // Both members are byte arrays, so swapping them would still compile: the user's platform goes
    // first, the display second.
    QCOMPARE(ChosenPlatform({qtPlatform, x11Display}), chosen);
}

// Runs on a QCoreApplication, which loads no platform plugin, so these rows need no display
// themselves.
QTEST_GUILESS_MAIN(PlatformChoiceTest)
#include "PlatformChoiceTest.moc"
