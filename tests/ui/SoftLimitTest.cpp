// The window with an axis profile that sets soft limits: what it sends instead of a jog, what it
// refuses, and that a profile it cannot trust keeps the axis still. Without a profile the
// traffic is pinned by the motion tests.

#include "Station.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace std::chrono_literals;
using namespace vantik;
using test::Station;
using Clock = std::chrono::steady_clock;
using Texts = std::vector<QByteArray>;

namespace {

const QByteArray kMillimetres = "[port1.axis1]\nunit = mm\npulses_per_unit = 1000\nsoft_min = 0\n"
                                "soft_max = 50\n";

void write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

class SoftLimitTest : public QObject {
    Q_OBJECT
private slots:
    void movesWithinTheLimits_data();
    void movesWithinTheLimits();
    void untrustedProfileKeepsTheAxisStill();
};

void SoftLimitTest::movesWithinTheLimits_data()
{
    QTest::addColumn<int>("style");       // 0 jog, 1 step
    QTest::addColumn<int>("button");      // 0 plus, 1 minus
    QTest::addColumn<int>("from");        // pulses
    QTest::addColumn<QByteArray>("sent"); // the move after the position query; empty: none
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("restsAt"); // where the axis ends by itself (a jog held on)

    QTest::newRow("jog toward soft_max stops at it")
        << 0 << 0 << 49000 << QByteArray("A1#L100R200F1000P1000UG") << "" << 50000;
    QTest::newRow("jog toward soft_min")
        << 0 << 1 << 1000 << QByteArray("A1#L100R200F1000P1000DG") << "" << 0;
    QTest::newRow("jog at soft_max, onward")
        << 0 << 0 << 50000 << QByteArray()
        << "the axis at 50 mm (50000 pulses) stands at or beyond "
           "soft_max 50 mm: a jog may only go back"
        << 50000;
    QTest::newRow("jog from beyond soft_max, back into the range")
        << 0 << 1 << 51000 << QByteArray("A1#L100R200F1000P51000DG") << "" << 0;
    QTest::newRow("step inside") << 1 << 0 << 49000 << QByteArray("A1#L100R200F1000P100UG") << ""
                                 << 49100;
    QTest::newRow("step past soft_max")
        << 1 << 0 << 49950 << QByteArray()
        << "target 50.05 mm (50050 pulses) lies beyond soft_max 50 mm" << 49950;
    QTest::newRow("step past soft_min")
        << 1 << 1 << 50 << QByteArray() << "target -0.05 mm (-50 pulses) lies below soft_min 0 mm"
        << 50;
}

void SoftLimitTest::movesWithinTheLimits()
{
    QFETCH(int, style);
    QFETCH(int, button);
    QFETCH(int, from);
    QFETCH(QByteArray, sent);
    QFETCH(QString, box);
    QFETCH(int, restsAt);

    Station s;
    write(s.profiles.site, kMillimetres);
    s.controller.withModel(
        [&](sim::ControllerModel& m) { m.handle("A1#S" + QByteArray::number(from), {}); });
    s.start().show();
    const WindowFields& f = s.fields();
    f.optMoveStyle[style]->click();
    f.txtSpeed->setText(QStringLiteral("20000")); // a short run to the limit
    s.controller.clearReceived();

    if (style == 0) {
        QTest::mousePress(f.btnMove[button], Qt::LeftButton);
        // Held on: the controller itself stops the axis at the limit.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                bool rest = false;
                s.controller.withModel([&](sim::ControllerModel& m) {
                    rest = !m.busy(1, Clock::now()) && m.position(1, Clock::now()) == restsAt;
                });
                return rest;
            }(),
            15000);
        QTest::mouseRelease(f.btnMove[button], Qt::LeftButton);
    } else {
        QTest::mouseClick(f.btnMove[button], Qt::LeftButton); // returns when the wait has ended
    }

    const Texts t = s.traffic();
    QVERIFY(t.size() >= 1);
    QCOMPARE(t.front(), QByteArray("A1?S")); // where the axis is, before the move is planned
    if (sent.isEmpty()) {
        QCOMPARE(s.boxes.shown, (QList<Message>{{box, MessageIcon::None, QString()}}));
        QVERIFY(
            std::none_of(t.begin(), t.end(), [](const QByteArray& c) { return c.contains('#'); }));
    } else {
        QVERIFY(s.boxes.shown.isEmpty());
        QVERIFY(t.size() >= 2);
        QCOMPARE(t[1], sent.replace("F1000", "F20000"));
    }
    QTRY_COMPARE(f.txtPosition->text(), QString::number(restsAt));
}

void SoftLimitTest::untrustedProfileKeepsTheAxisStill()
{
    Station s;
    write(s.profiles.user, "[port1.axis1]\nsoft_max = fifty\n");
    s.start().show();
    const WindowFields& f = s.fields();
    for (int style = 0; style < 3; ++style) {
        f.optMoveStyle[style]->click();
        s.controller.clearReceived();
        s.boxes.shown.clear();
        QTest::mouseClick(f.btnMove[0], Qt::LeftButton);
        QCOMPARE(s.boxes.shown,
                 (QList<Message>{
                     {s.profiles.user +
                          QStringLiteral(":2: [port1.axis1] soft_max \"fifty\" is not a number"),
                      MessageIcon::None, QString()}}));
        // Only the release of a jog goes out: it is Stop.
        const Texts expected = style == 0 ? Texts{"E", "A1?IB", "A1?IA", "A1?S"} : Texts{};
        if (!expected.empty())
            QVERIFY(s.controller.waitForCommands(expected.size(), 2s));
        QVERIFY(!s.controller.waitForCommands(expected.size() + 1, 200ms));
        QCOMPARE(s.traffic(), expected);
    }
}

QTEST_MAIN(SoftLimitTest)
#include "SoftLimitTest.moc"
