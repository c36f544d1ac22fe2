// The move orders without a line: what each caller's typed fields come to, and what an axis
// profile makes of an order wherever the axis is and from where it is.

#include "MoveOrders.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace vantik;
using Kind = MoveOrder::Kind;
using Measure = MoveOrder::Measure;

namespace {

// Key and message go into one text, so each expected outcome pins both the key a caller can match
// on and the wording a person reads.
QString refusalText(const Failure& failure)
{
    return QStringLiteral("%1: %2").arg(failure.key(), FailureText(failure));
}

// "step -500 at 100/200/1000", "origin 3", "jog +", "move-to 12.5", "goto load"
QString orderText(const MoveOrder& order)
{
    // A step's size and direction are separate fields. Anything but Minus reads as plus, which is
    // why a jog with no amount shows as "jog +".
    const QChar sign = order.direction == Direction::Minus ? u'-' : u'+';
    QString text;
    switch (order.kind) {
    case Kind::Step:
        text = QStringLiteral("step %1%2").arg(sign).arg(order.pulses);
        break;
    case Kind::Origin:
        text = QStringLiteral("origin %1").arg(order.originType);
        break;
    case Kind::Jog:
        text = QStringLiteral("jog %1").arg(sign);
        break;
    case Kind::MoveTo:
        text = QStringLiteral("move-to %1").arg(order.units);
        break;
    case Kind::MoveBy:
        text = QStringLiteral("move-by %1").arg(order.units);
        break;
    case Kind::Goto:
        text = QStringLiteral("goto %1").arg(order.name);
        break;
    }
    // arg() binds to the literal alone, not to the text built so far, so percent signs in a name
    // are not taken for placeholders here.
    return text + QStringLiteral(" at %1/%2/%3")
                      .arg(order.speed.initialSpeed, order.speed.rate, order.speed.drivingSpeed);
}

// The one amount fills all three text fields, and the kind decides which of them OrderOf goes by:
// "3" with Kind::Origin comes out as origin type 3, though pulses and name hold "3" as well.
// Speeds stay at TypedMove's defaults, which the rows expect as 100/200/1000.
TypedMove typed(Kind kind, const QString& amount = {}, double value = 0)
{
    TypedMove move;
    move.kind = kind;
    move.pulses = amount;
    move.originType = amount;
    move.name = amount;
    move.value = value;
    return move;
}

// The move is taken by value, so a row can wrap a temporary from typed() and change nothing but
// its speeds.
TypedMove withSpeed(TypedMove move, const SpeedProfile& speed)
{
    move.speed = speed;
    return move;
}

// Both variants put the soft limits at the same place on the axis. With the scale, -5 and 50 mm at
// 1000 pulses per mm are -5000 and 50000 pulses; without it, the limits are those pulse counts
// themselves. Port 1 and axis 1 give the [port1.axis1] named in the refusals.
ProfileReading profile(bool scaled)
{
    ProfileReading reading;
    reading.profile.port = 1;
    reading.profile.axis = 1;
    if (scaled) {
        reading.profile.unit = ProfileValue<QString>{QStringLiteral("mm"), {}, 0};
        reading.profile.pulsesPerUnit = ProfileValue<double>{1000, {}, 0};
        reading.profile.positions.insert(QStringLiteral("load"), {12.5, {}, 0});
    }
    reading.profile.softMin = ProfileValue<double>{scaled ? -5.0 : -5000.0, {}, 0};
    reading.profile.softMax = ProfileValue<double>{scaled ? 50.0 : 50000.0, {}, 0};
    return reading;
}

// The name is set for every kind, but only the Goto rows depend on it. Direction is left at its
// default, which the jog row expects to be plus.
MoveOrder order(Kind kind, double units = 0, Measure measure = Measure::Units)
{
    MoveOrder move;
    move.kind = kind;
    move.units = units;
    move.measure = measure;
    move.name = QStringLiteral("load");
    return move;
}

// Splits a signed count into the size text and direction a MoveOrder holds: -5001 becomes "5001"
// with Minus. Zero counts as plus.
MoveOrder step(std::int64_t pulses)
{
    MoveOrder move;
    move.pulses = QString::number(std::llabs(pulses));
    move.direction = pulses < 0 ? Direction::Minus : Direction::Plus;
    return move;
}

} // namespace

// The test tables carry these types through QVariant, which needs them declared as metatypes, and
// the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(vantik::TypedMove)
Q_DECLARE_METATYPE(vantik::MoveOrder)
Q_DECLARE_METATYPE(std::optional<vantik::ProfileReading>)

class MoveOrdersTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs a table with its test by the _data suffix. Rename both together, or the test
    // runs without its rows and QFETCH finds no data.
    void eachMoveHasItsOrderOrItsRefusal_data();
    void eachMoveHasItsOrderOrItsRefusal();
    void theProfileRefusesOrPlansEachOrder_data();
    void theProfileRefusesOrPlansEachOrder();
    void aPresetCountsInTheUnitOrInPulses_data();
    void aPresetCountsInTheUnitOrInPulses();
};

void MoveOrdersTest::eachMoveHasItsOrderOrItsRefusal_data()
{
    QTest::addColumn<TypedMove>("move");
    QTest::addColumn<QString>("outcome");
    // Each profile is wrong in one field, just past its range: an initial speed of 9 where 10 is
    // the least, and a driving speed of 1E6 where 999999 is the most.
    const SpeedProfile slow{QStringLiteral("9"), QStringLiteral("200"), QStringLiteral("1000")};
    const SpeedProfile fast{QStringLiteral("100"), QStringLiteral("2e2"), QStringLiteral("1E6")};

    QTest::newRow("a step's sign is its direction")
        << typed(Kind::Step, QStringLiteral("-500")) << "step -500 at 100/200/1000";
    QTest::newRow("a plus sign, and a size in plain digits")
        << typed(Kind::Step, QStringLiteral("+1e3")) << "step +1000 at 100/200/1000";
    // The first minus is taken as the direction, which leaves "-5" as a size that cannot be right.
    // The refusal puts the sign back and so shows "--5" as typed.
    QTest::newRow("two signs")
        << typed(Kind::Step, QStringLiteral("--5"))
        << "invalid-number: step --5: steps are 0 to 8000000 pulses (amount)";
    // A plus sign is not repeated in the refusal, so "+10.5" reads back as 10.5, while the minus
    // of -8000001 in the next row stays.
    QTest::newRow("a fraction of a pulse")
        << typed(Kind::Step, QStringLiteral("+10.5"))
        << "invalid-number: step 10.5: steps are 0 to 8000000 pulses (amount)";
    QTest::newRow("a step beyond its range")
        << typed(Kind::Step, QStringLiteral("-8000001"))
        << "invalid-number: step -8000001: steps are 0 to 8000000 pulses (amount)";
    QTest::newRow("speeds in plain digits")
        << withSpeed(typed(Kind::Step, QStringLiteral("1")), {QStringLiteral("100"),
                                                              QStringLiteral("2e2"),
                                                              QStringLiteral("999999")})
        << "step +1 at 100/200/999999";
    // The refusal quotes the speed as typed, 1E6, whereas an accepted speed is rewritten in plain
    // digits, as 2e2 to 200 in the row above.
    QTest::newRow("a speed beyond its range")
        << withSpeed(typed(Kind::Step, QStringLiteral("1")), fast)
        << "invalid-number: driving speed 1E6: driving speeds are 1 to 999999 (speed)";
    // The amount is empty here and would be no valid step. The refusal names the speed instead, so
    // a jog's pulses go unchecked.
    QTest::newRow("a jog checks the speeds, not a step")
        << withSpeed(typed(Kind::Jog), slow)
        << "invalid-number: initial speed 9: initial speeds are 10 to 9999 (initial)";
    QTest::newRow("a jog") << typed(Kind::Jog) << "jog + at 100/200/1000";
    QTest::newRow("an origin type") << typed(Kind::Origin, QStringLiteral("3"))
                                    << "origin 3 at 100/200/1000";
    // Origin type and initial speed are both out of range, so the outcome pins which of the two is
    // reported.
    QTest::newRow("the origin type before the speeds")
        << withSpeed(typed(Kind::Origin, QStringLiteral("9")), slow)
        << "invalid-number: origin type 9: origin types are 1 to 5 (amount)";
    QTest::newRow("a place") << typed(Kind::MoveTo, {}, 12.5) << "move-to 12.5 at 100/200/1000";
    QTest::newRow("no finite place")
        << typed(Kind::MoveTo, {}, std::numeric_limits<double>::infinity())
        << "invalid-number: target inf: a target is a finite number in the axis's unit (amount)";
    QTest::newRow("no finite distance")
        << typed(Kind::MoveBy, {}, std::nan(""))
        << "invalid-number: distance nan: a distance is a finite number in the axis's unit "
           "(amount)";
    QTest::newRow("a name") << typed(Kind::Goto, QStringLiteral("load"))
                            << "goto load at 100/200/1000";
}

void MoveOrdersTest::eachMoveHasItsOrderOrItsRefusal()
{
    QFETCH(TypedMove, move);
    QFETCH(QString, outcome);
    FieldNames names;
    // Only the amount's field name is set. The "(initial)" and "(speed)" in the expected texts
    // come from the defaults of FieldNames.
    names.amount = QStringLiteral("amount");
    const OrderOutcome got = OrderOf(move, names);
    // The order is dereferenced whenever there is no refusal, so OrderOf must always fill one of
    // the two.
    QCOMPARE(got.refused ? refusalText(*got.refused) : orderText(*got.order), outcome);
}

void MoveOrdersTest::theProfileRefusesOrPlansEachOrder_data()
{
    QTest::addColumn<MoveOrder>("move");
    QTest::addColumn<std::optional<ProfileReading>>("reading");
    QTest::addColumn<int>("current");
    // "anywhere: ..." refused before any reading; "plan: ..." refused from where the axis is.
    QTest::addColumn<QString>("outcome");
    const std::optional<ProfileReading> scaled = profile(true);
    const std::optional<ProfileReading> unscaled = profile(false);
    const std::optional<ProfileReading> none;
    // The profile is the good scaled one with only its error set, so the refusal can come from
    // nothing but the error.
    ProfileReading untrusted = profile(true);
    untrusted.error = ProfileError{};

    QTest::newRow("a place in the unit") << order(Kind::MoveTo, 12.5) << scaled << 0
                                         << "step +12500 to 12500";
    // 0.0025 mm is 2.5 pulses and gives 2, where rounding halves up would give 3. The next row's
    // 3.5 gives 4, where cutting off the fraction would give 3.
    QTest::newRow("half a pulse goes to the even pulse")
        << order(Kind::MoveTo, 0.0025) << scaled << 0 << "step +2 to 2";
    QTest::newRow("and the other half too")
        << order(Kind::MoveTo, 0.0035) << scaled << 0 << "step +4 to 4";
    QTest::newRow("a distance back") << order(Kind::MoveBy, -0.25) << scaled << 1000
                                     << "step -250 to 750";
    QTest::newRow("a target beyond soft_max, wherever the axis is")
        << order(Kind::MoveTo, 60) << scaled << 0
        << "anywhere: soft-limit: target 60 mm (60000 pulses) lies beyond soft_max 50 mm";
    // The same 60 mm as above, but as a distance its target depends on the current position.
    // RefusedAnywhere lets it pass, and the refusal comes from the plan.
    QTest::newRow("a distance that leads beyond it from here")
        << order(Kind::MoveBy, 60) << scaled << 0
        << "plan: soft-limit: target 60 mm (60000 pulses) lies beyond soft_max 50 mm";
    QTest::newRow("a named position") << order(Kind::Goto) << scaled << 0
                                      << "step +12500 to 12500";
    QTest::newRow("a name the profile has not")
        << [] { MoveOrder o = order(Kind::Goto); o.name = QStringLiteral("x"); return o; }()
        << scaled << 0 << "anywhere: unknown-position: no position \"x\" in [port1.axis1]";
    QTest::newRow("the unit without a scale")
        << order(Kind::MoveTo, 1) << unscaled << 0
        << "anywhere: no-profile: no unit for [port1.axis1]: a move in a unit needs "
           "pulses_per_unit in axes.conf";
    QTest::newRow("the unit without a profile: a device given by path")
        << order(Kind::MoveTo, 1) << none << 0
        << "anywhere: no-profile: no profile applies to --device: a move in a unit needs a port "
           "number's profile";
    // Without a scale the value is a pulse count: from 1000 to 700 is a step of -300.
    QTest::newRow("pulses without a scale")
        << order(Kind::MoveTo, 700, Measure::UnitsOrPulses) << unscaled << 1000
        << "step -300 to 700";
    QTest::newRow("pulses without a profile")
        << order(Kind::MoveBy, -300, Measure::UnitsOrPulses) << none << 1000
        << "step -300 to 700";
    QTest::newRow("the unit where there is a scale")
        << order(Kind::MoveTo, 1, Measure::UnitsOrPulses) << scaled << 0 << "step +1000 to 1000";
    QTest::newRow("no fraction of a pulse")
        << order(Kind::MoveBy, 1.5, Measure::UnitsOrPulses) << unscaled << 0
        << "anywhere: invalid-number: distance 1.5: without a scale a distance is a whole number "
           "of pulses";
    // So large a double has no fraction and no profile sets a limit, so nothing refuses it before
    // the plan. There the distance is measured against the 8000000 pulses of one move.
    QTest::newRow("more pulses than a double holds exactly")
        << order(Kind::MoveTo, 1e300, Measure::UnitsOrPulses) << none << 0
        << "plan: too-far: target 1e+300 pulses is further than one move goes (8000000 at most)";
    QTest::newRow("pulses beyond soft_max") << order(Kind::MoveTo, 50001, Measure::UnitsOrPulses)
                                            << unscaled << 0
                                            << "anywhere: soft-limit: target 50001 pulses lies "
                                               "beyond soft_max 50000 pulse";
    QTest::newRow("a step of pulses within the limits") << step(-100) << scaled << 0
                                                        << "step -100 to -100";
    // One pulse past the limit of -5000. The order was given in pulses, yet the refusal also
    // states the target in the profile's unit.
    QTest::newRow("a step beyond soft_min") << step(-5001) << scaled << 0
                                            << "plan: soft-limit: target -5.001 mm (-5001 pulses) "
                                               "lies below soft_min -5 mm";
    // A jog names no target, so the plan takes the limit in its direction: 50000 - 49000 leaves a
    // step of 1000.
    QTest::newRow("a jog toward a limit is the step to it")
        << order(Kind::Jog) << scaled << 49000 << "step +1000 to 50000";
    QTest::newRow("every move under a profile that cannot be trusted")
        << order(Kind::Origin) << std::optional<ProfileReading>(untrusted) << 0
        << "anywhere: bad-profile: " + ProfileError{}.message();
}

void MoveOrdersTest::theProfileRefusesOrPlansEachOrder()
{
    QFETCH(MoveOrder, move);
    QFETCH(std::optional<ProfileReading>, reading);
    QFETCH(int, current);
    QFETCH(QString, outcome);
    // This check gets no position, so the "anywhere" prefix proves that the refusal did not depend
    // on where the axis is.
    if (const std::optional<Failure> refused = RefusedAnywhere(move, reading)) {
        QCOMPARE(QStringLiteral("anywhere: ") + refusalText(*refused), outcome);
        return;
    }
    // With no reading, the plan is made from an empty profile, which has neither scale nor limits.
    const AxisProfile axis = reading ? reading->profile : AxisProfile{};
    QVERIFY(NeedsPlan(move, axis));
    const MovePlan plan = PlanOf(move, axis, current);
    if (!plan.ok()) {
        QCOMPARE(QStringLiteral("plan: ") + refusalText(PlanRefusal(plan)), outcome);
        return;
    }
    // This must come before the comparison, which dereferences the optional pulses; a failed
    // QVERIFY returns from the test.
    QVERIFY(plan.pulses);
    QCOMPARE(QStringLiteral("step %1%2 to %3")
                 .arg(QChar(plan.direction == Direction::Minus ? u'-' : u'+'))
                 .arg(*plan.pulses)
                 .arg(plan.target),
             outcome);
}

void MoveOrdersTest::aPresetCountsInTheUnitOrInPulses_data()
{
    QTest::addColumn<bool>("scaled");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("outcome");
    const QString range = QStringLiteral(": positions are -8000000 to 8000000 pulses (P)");
    QTest::newRow("in the unit") << true << 2.5 << "2500";
    QTest::newRow("to the nearest pulse") << true << 0.0025 << "2";
    // 8000 mm is 8000000 pulses, the last position accepted. It lies far beyond this profile's
    // soft_max of 50 mm, so a preset is held to the counter's range and not to the soft limits.
    QTest::newRow("the counter's end") << true << 8000.0 << "8000000";
    // 8000001 pulses, one too many. The refusal quotes the value in the unit it was given in, but
    // the range in pulses.
    QTest::newRow("a pulse beyond it") << true << 8000.001 << "invalid-number: position 8000.001" + range;
    QTest::newRow("pulses") << false << -250.0 << "-250";
    QTest::newRow("no fraction of a pulse") << false << 1.5 << "invalid-number: position 1.5" + range;
    QTest::newRow("no number") << false << std::nan("") << "invalid-number: position nan" + range;
}

void MoveOrdersTest::aPresetCountsInTheUnitOrInPulses()
{
    QFETCH(bool, scaled);
    QFETCH(double, value);
    QFETCH(QString, outcome);
    // "P" is the caller's name for the field and comes back in brackets at the end of the refusal.
    const PresetOutcome preset = PresetOf(profile(scaled).profile, value, QStringLiteral("P"));
    QCOMPARE(preset.refused ? refusalText(*preset.refused) : QString::number(preset.pulses),
             outcome);
}

// The Q_OBJECT class is defined in this .cpp, so its moc file has to be included after it, as the
// next line does.
QTEST_GUILESS_MAIN(MoveOrdersTest)
#include "MoveOrdersTest.moc"
