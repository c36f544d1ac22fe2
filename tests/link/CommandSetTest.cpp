/*
 * Compares the command texts built for the stage controller, and the readings of its status bytes
 * and position replies, with literal expected values. The paired methods are table-driven: the one
 * ending in _data fills named columns, and its partner runs once per row and fetches them by the
 * same names. The functions under test are called directly, with no port and no application
 * object, so a failure points at a text or a reading and not at the link.
 */
#include "CommandSet.h"

#include <QTest>

using namespace vantik;

class CommandSetTest : public QObject {
    Q_OBJECT
private slots:
    void commands_data();
    void commands();
    void statusText_data();
    void statusText();
    void axisCheck();
    void positionValue_data();
    void positionValue();
};

void CommandSetTest::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("expected");
    // The braces fill the three texts in the order they go out: 100 after L, 200 after R, 1000
    // after F.
    const SpeedProfile defaults{"100", "200", "1000"};

    QTest::newRow("axis select") << command::AxisSelect(1) << "A1";
    QTest::newRow("axis check") << command::AxisCheck(1) << "A1?IB";
    QTest::newRow("axis status") << command::AxisStatus(6) << "A6?IA";
    QTest::newRow("position query") << command::PositionQuery(1) << "A1?S";
    QTest::newRow("preset negative") << command::PositionPreset(1, -250) << "A1#S-250";
    QTest::newRow("preset zero") << command::PositionPreset(1, 0) << "A1#S0";
    QTest::newRow("preset lowest") << command::PositionPreset(1, -8000000) << "A1#S-8000000";
    QTest::newRow("jog plus") << command::ContinuousJog(1, defaults, Direction::Plus)
                              << "A1#L100R200F1000P8000000UG";
    QTest::newRow("jog minus") << command::ContinuousJog(3, defaults, Direction::Minus)
                               << "A3#L100R200F1000P8000000DG";
    QTest::newRow("step minus") << command::StepMove(1, defaults, "100", Direction::Minus)
                                << "A1#L100R200F1000P100DG";
    QTest::newRow("step of zero") << command::StepMove(1, defaults, "0", Direction::Plus)
                                  << "A1#L100R200F1000P0UG";
    QTest::newRow("texts sent as typed")
        << command::StepMove(1, {"0100", " 200", "1E3"}, "5 ", Direction::Plus)
        << "A1#L0100R 200F1E3P5 UG";
    QTest::newRow("origin type") << command::OriginType(2, 3) << "A2*M13";
    QTest::newRow("origin return") << command::OriginReturn(2, defaults) << "A2#L100R200F1000OG";
    QTest::newRow("stop") << command::Stop() << "E";
}

void CommandSetTest::commands()
{
    QFETCH(QString, command);
    QFETCH(QString, expected);
    QCOMPARE(command, expected);
}

void CommandSetTest::statusText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("busy");

    // The rows fix the order of the tests on the bits: 0x98 is 0x80 with both limit bits 0x10 and
    // 0x08, and the busy bit decides. 0x58 has 0x40 in place of 0x80, so origin wins over the same
    // two limits.
    QTest::newRow("busy wins over limits") << 0x98 << "In operation" << true;
    QTest::newRow("busy alone") << 0x80 << "In operation" << true;
    QTest::newRow("origin over limits") << 0x58 << "Origin detection" << false;
    QTest::newRow("both limits") << 0x18 << "The stage has not been connected" << false;
    QTest::newRow("cw limit") << 0x10 << "CW limit detection" << false;
    QTest::newRow("ccw limit") << 0x08 << "CCW limit detection" << false;
    // 0x27 has none of 0x80, 0x40, 0x10 and 0x08 set, so it reads like 0.
    QTest::newRow("uninterpreted bits") << 0x27 << "Stoppage" << false;
    QTest::newRow("nothing") << 0x00 << "Stoppage" << false;
}

void CommandSetTest::statusText()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(bool, busy);
    QCOMPARE(AxisStatusText(status), text);
    QCOMPARE(AxisBusy(status), busy);
}

void CommandSetTest::axisCheck()
{
    // Bit 0x80 alone decides: 0xFF has it, while 0x7F has every other bit and is still refused.
    QVERIFY(AxisSelectable(0x80));
    QVERIFY(AxisSelectable(0xFF));
    QVERIFY(!AxisSelectable(0x7F));
    QVERIFY(!AxisSelectable(0x00));
}

void CommandSetTest::positionValue_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("position");

    QTest::newRow("padded negative") << "-000123" << -123;
    QTest::newRow("letters only") << "ABC" << 0;
    QTest::newRow("empty") << "" << 0;
    // A half goes to the even neighbour: 12 and 14 are even, so 12.5 goes down and 13.5 goes up.
    QTest::newRow("half to even down") << "12.5" << 12;
    QTest::newRow("half to even up") << "13.5" << 14;
    QTest::newRow("trailing garbage") << "250xyz" << 250;
    QTest::newRow("beyond 32 bits saturates") << "99999999999" << 2147483647;
}

void CommandSetTest::positionValue()
{
    QFETCH(QString, reply);
    QFETCH(int, position);
    QCOMPARE(PositionValue(reply), position);
}

QTEST_APPLESS_MAIN(CommandSetTest)
#include "CommandSetTest.moc"
