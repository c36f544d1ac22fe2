/*
 * Checks how text is read as a number and how a double is rounded to a 32-bit integer. Two
 * questions are put to the same text: NumberValue gives the value of as much as it can read, and
 * IsNumeric tells whether the text as a whole is a number. The answers are independent, so 12ab
 * has the value 12 and is not numeric. RoundToInt32 is tested by itself, with halves, both ends of
 * the int range, infinities and NaN.
 */
#include "NumberReading.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace vantik;

class NumberReadingTest : public QObject {
    Q_OBJECT
private slots:
    void valueAndNumericTest_data();
    void valueAndNumericTest();
    void valueBeyondDouble();
    void rounding_data();
    void rounding();
};

void NumberReadingTest::valueAndNumericTest_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("numeric");

    QTest::newRow("plain") << "100" << 100.0 << true;
    QTest::newRow("leading zeros") << "0100" << 100.0 << true;
    QTest::newRow("negative") << "-8000000" << -8000000.0 << true;
    QTest::newRow("plus sign") << "+5" << 5.0 << true;
    QTest::newRow("fraction") << "12.5" << 12.5 << true;
    QTest::newRow("trailing full stop") << "5." << 5.0 << true;
    QTest::newRow("leading full stop") << ".5" << 0.5 << true;
    QTest::newRow("full stop alone") << "." << 0.0 << false;
    QTest::newRow("exponent E") << "1E3" << 1000.0 << true;
    // The letter d serves as an exponent mark like E: 2d2 is 2 times 100.
    QTest::newRow("exponent D lower case") << "2d2" << 200.0 << true;
    QTest::newRow("negative exponent") << "25E-1" << 2.5 << true;
    // An exponent mark without digits adds nothing to the value, yet makes the text not numeric.
    QTest::newRow("exponent without digits") << "1E" << 1.0 << false;
    QTest::newRow("exponent sign without digits") << "7e+" << 7.0 << false;
    QTest::newRow("blanks around") << "  100 " << 100.0 << true;
    // A blank between digits is skipped for the value, 1 000 giving 1000, but makes the text not
    // numeric; blanks at either end, as in the row above, do not.
    QTest::newRow("blank inside") << "1 000" << 1000.0 << false;
    QTest::newRow("blank after sign") << "- 5" << -5.0 << false;
    QTest::newRow("tab and line feed inside") << "1\t2\n3" << 123.0 << false;
    QTest::newRow("tab before") << "\t12" << 12.0 << false;
    // Reading stops at the carriage return, so the 3 is lost; the tab and line feed two rows above
    // are skipped instead.
    QTest::newRow("carriage return is not ignored") << "12\r3" << 12.0 << false;
    QTest::newRow("letters after digits") << "12ab" << 12.0 << false;
    QTest::newRow("letters only") << "abc" << 0.0 << false;
    QTest::newRow("empty") << "" << 0.0 << false;
    QTest::newRow("blanks only") << "   " << 0.0 << false;
    QTest::newRow("sign only") << "-" << 0.0 << false;
    QTest::newRow("second sign") << "--5" << 0.0 << false;
    QTest::newRow("padded reply") << "-000123" << -123.0 << true;
    QTest::newRow("full-width digits are not digits")
        << QString::fromUtf8("\uFF11\uFF12") << 0.0 << false;
    QTest::newRow("hexadecimal is not a number") << "&H10" << 0.0 << false;
    // Exponents at the ends of the 64-bit range once overflowed the order of the number,
    // reading the first as 0 and the second as infinity.
    QTest::newRow("largest 64-bit exponent")
        << "1E9223372036854775807" << std::numeric_limits<double>::infinity() << true;
    // 0.01 lowers the exponent by another 2, which takes it below the 64-bit range.
    QTest::newRow("smallest 64-bit exponent") << "0.01E-9223372036854775808" << 0.0 << true;
}

void NumberReadingTest::valueAndNumericTest()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QFETCH(bool, numeric);
    // QCOMPARE allows doubles a tiny relative difference, but an expected 0 has to be met exactly.
    QCOMPARE(NumberValue(text), value);
    QCOMPARE(IsNumeric(text), numeric);
}

void NumberReadingTest::valueBeyondDouble()
{
    const double inf = std::numeric_limits<double>::infinity();
    QCOMPARE(NumberValue(u"1E999"), inf);
    QCOMPARE(NumberValue(u"-1E999"), -inf);
    QCOMPARE(NumberValue(QString(400, u'9')), inf);
    QCOMPARE(NumberValue(u"1E-999"), 0.0);
    QCOMPARE(NumberValue(QStringLiteral("0.") + QString(400, u'0') + u'1'), 0.0);
    QCOMPARE(NumberValue(u"1E99999999999999999999999"), inf);
    // 1E-8 times 1E400 is 1E392, still beyond the largest double of about 1.8E308.
    QCOMPARE(NumberValue(u"0.00000001E400"), inf);
    QVERIFY(IsNumeric(u"1E999"));
}

void NumberReadingTest::rounding_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("rounded");

    // A tie goes to the even neighbour, so -2.5 gives -2, while -2.51 is past the tie and gives
    // -3.
    QTest::newRow("half down to even") << 12.5 << 12;
    QTest::newRow("half up to even") << 13.5 << 14;
    QTest::newRow("negative half") << -2.5 << -2;
    QTest::newRow("below half") << 2.49 << 2;
    QTest::newRow("above half") << -2.51 << -3;
    QTest::newRow("largest") << 2147483647.0 << std::numeric_limits<int>::max();
    QTest::newRow("just above largest rounds down") << 2147483647.4 << 2147483647;
    QTest::newRow("above range saturates") << 2147483648.0 << std::numeric_limits<int>::max();
    QTest::newRow("smallest") << -2147483648.0 << std::numeric_limits<int>::min();
    QTest::newRow("below range saturates") << -1e12 << std::numeric_limits<int>::min();
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity()
                              << std::numeric_limits<int>::max();
    QTest::newRow("minus infinity")
        << -std::numeric_limits<double>::infinity() << std::numeric_limits<int>::min();
    // NaN lies on neither side of the range, so saturation cannot place it; it has to become 0.
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 0;
}

void NumberReadingTest::rounding()
{
    QFETCH(double, value);
    QFETCH(int, rounded);
    QCOMPARE(RoundToInt32(value), rounded);
}

QTEST_APPLESS_MAIN(NumberReadingTest)
#include "NumberReadingTest.moc"
