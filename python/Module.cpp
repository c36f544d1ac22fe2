// The vantik module: a stage controller driven from Python through the same stage library as
// the window and the vantik command.

#include "BoundStage.h"
#include "BoundAxis.h"
#include "BoundController.h"
#include "EndingSignals.h"
#include "Errors.h"
#include "Numbers.h"
#include "PortStop.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>


namespace py = pybind11;
using namespace vantik;
using namespace vantik::python;

namespace {

// Gives back as a Python int the digits a SpeedProfile holds as text, so a script reads numbers
// although the fields are QStrings. Python does the parsing, in base 10, so no C integer width
// limits the value.
py::int_ intOf(const QString& digits)
{
    // PyLong_FromString returns a new reference, so it is stolen; borrowing it would leak one int
    // per call. The temporary from toLatin1() lives until the call returns, which keeps the
    // pointer valid.
    return py::reinterpret_steal<py::int_>(
        PyLong_FromString(digits.toLatin1().constData(), nullptr, 10));
}

// A status reading as Python sees it.
struct StatusValue {
    // The reading is kept whole, so text, byte, bits and position of one Status belong to the same
    // refresh, and looking at them causes no exchange with the controller.
    AxisReading reading;
};

// A row of the table that becomes a read-only bool property of Status: its Python name, the
// function that tests the status byte, and its docstring. A further bit needs a further row and no
// other code.
struct StatusBit {
    const char* name;
    bool (*test)(int statusByte);
    const char* doc;
};
const StatusBit kStatusBits[] = {
    {"busy", &AxisBusy, "The axis is moving."},
    {"origin", &OriginDetected, "The origin has been detected."},
    {"cw_limit", &AtCwLimit, "The CW limit switch is on."},
    {"ccw_limit", &AtCcwLimit, "The CCW limit switch is on."},
};

// Behind vantik.open(): the arguments are checked first and the stage is built and opened last. A
// wrong type, a number out of range, or port and device together raise before a BoundStage exists.
std::unique_ptr<BoundStage> openStage(std::optional<py::object> port, py::handle axis,
                                      std::optional<std::string> device)
{
    const LineChoice choice = LineOf(port, device);
    const int checkedAxis = CountedNumber(axis, Count::Axis, "axis");
    auto stage = std::make_unique<BoundStage>(choice);
    // Open() may throw. The unique_ptr then destroys the stage, and the script gets the exception
    // instead of a half-opened object.
    stage->Open(checkedAxis);
    return stage;
}

// Names the line for the __repr__ texts as the script chose it: the device path if one was given,
// else the number, as in "port 1". It reads the choice, not the device that was opened, so it can
// differ from the device property.
QString whereOf(const BoundController& controller)
{
    return controller.choice().device.isEmpty()
               ? QStringLiteral("port %1").arg(controller.choice().port)
               : controller.choice().device;
}

// The axes a wait names, as numbers or as Axis objects of this controller; none: every axis
// moved through it.
std::vector<int> axesToWait(const BoundController& controller, const py::args& given)
{
    // A wait without arguments takes the axes from the controller's own record of moves, so an
    // axis that was merely created is not added here.
    if (given.empty())
        return controller.MovedAxes();
    // Numbers and Axis objects may be mixed, and their order is kept. Duplicates are kept too:
    // wait(1, 1) gives the list 1, 1.
    std::vector<int> axes;
    for (const py::handle each : given) {
        if (py::isinstance<BoundAxis>(each)) {
            const BoundAxis& axis = each.cast<const BoundAxis&>();
            // Controllers are compared by address. Below this line an axis is a bare number, so
            // axis 2 of another controller would otherwise be taken for axis 2 of this one.
            if (&axis.controller() != &controller)
                throw py::value_error("an axis of another controller");
            axes.push_back(axis.axis());
        } else {
            axes.push_back(CountedNumber(each, Count::Axis, "axis"));
        }
    }
    return axes;
}

// Maps the jog argument to a Direction by way of its digits. Python's +1 and 1 are the same int
// and both arrive as "1", so no "+1" text has to be matched. 1.0 is a TypeError from TypedDigits;
// 0 or 2 is an InvalidNumber.
Direction directionOf(py::handle direction)
{
    const QString digits = TypedDigits(direction, "direction");
    if (digits != QLatin1String("1") && digits != QLatin1String("-1"))
        RaiseInvalidNumber(QStringLiteral("jog takes +1 or -1"), "direction");
    return digits == QLatin1String("1") ? Direction::Plus : Direction::Minus;
}

// A timeout in seconds as a script writes it: an int, a float or None; a bool is no time.
template <typename Bound> std::optional<double> timeoutOf(Bound& s, py::handle seconds)
{
    // An empty result means that the script gave no timeout, which leaves the choice of a bound to
    // Move() or Wait(). It is different from a timeout of 0, which goes on to the checks below.
    if (seconds.is_none())
        return std::nullopt;
    // bool must be refused by name because it is a subclass of int and would pass PyIndex_Check,
    // making timeout=True one second. Objects with __index__ are let in, so integer types other
    // than int work; a text such as "5" is a TypeError.
    if (PyBool_Check(seconds.ptr()) || !(PyFloat_Check(seconds.ptr()) || PyIndex_Check(seconds.ptr())))
        throw py::type_error("timeout must be a number of seconds or None, not " +
                             std::string(py::str(py::type::handle_of(seconds).attr("__name__"))));
    const double value = PyFloat_AsDouble(seconds.ptr());
    // PyFloat_AsDouble reports an error by returning -1.0, which is also a value a script can
    // give. The pending exception tells them apart: 10**400 raises OverflowError here, while
    // timeout=-1 goes on to CheckSeconds.
    if (value == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    s.controller().RaiseRefusal(CheckSeconds(Time::Timeout, value, QStringLiteral("timeout")));
    return value;
}

// move_to and move_by: a place or a distance in the unit.
template <typename Bound> auto unitMove(MoveOrder::Kind kind, const char* field)
{
    // Returns the function that is bound, so move_to and move_by differ in the kind and field name
    // alone. Both are captured by value because the lambda outlives this call; field must point to
    // text that lives as long as the module, as the string literals passed below do.
    return [kind, field](Bound& s, double value, bool wait, py::handle timeout) {
        TypedMove typed;
        typed.kind = kind;
        typed.value = value;
        return s.Move(typed, QLatin1String(field), wait, timeoutOf(s, timeout));
    };
}

const char* kModuleDoc = R"(Drive a pulse-motor stage through its controller on a serial port.

    import vantik
    with vantik.open(port=1, axis=1) as stage:
        stage.step(+500)          # waits until the axis stops; returns the position
        print(stage.status().text, stage.position())

Several axes of one controller at once: vantik.Controller(port=1), its axis(n), and its wait()
for all of them. Every exchange goes over the same library as the window and the vantik
command, with the same checks and messages; failures raise vantik.Error and its subclasses.
Stop always reaches the stage: Ctrl-C in a wait sends it before KeyboardInterrupt, and so does
leaving the with block, close() or the end of the program while a movement started here may
still run.)";

// Shared by the stop() of Stage, Axis and Controller. The first line with the "--" below it is the
// form from which Python takes a built-in's text signature, and $self marks the bound argument;
// changing that layout would put the signature into the visible help text.
const char* kStopDoc =
    "stop($self)\n--\n\n"
    "Sends Stop, which halts every axis of the controller: Stop carries no axis. From any "
    "thread: while another thread waits it goes out between two of that thread's exchanges. "
    "Raises LinkBroken when the line is gone.";

// What a Stage and an Axis share: the operations on one axis of a controller.
template <typename Bound, typename... Options>
void defineAxisMembers(py::class_<Bound, Options...>& axis)
{
    // The getter returns a copy, and SpeedProfile's properties are read-only, so a speed is
    // changed by assigning a whole new profile, as in axis.speed = SpeedProfile(speed=2000). A
    // profile read earlier keeps its numbers.
    axis.def_property(
            "speed", [](const Bound& s) { return s.speed(); },
            [](Bound& s, const SpeedProfile& profile) { s.setSpeed(profile); },
            "The SpeedProfile of this axis's movements that follow.")
        .def("status", [](Bound& s) { return StatusValue{s.Refresh()}; },
             "status($self)\n--\n\nReads the axis status and position: a Status.")
        .def("position", [](Bound& s) { return s.Refresh().position; },
             "position($self)\n--\n\nReads the position, in pulses.")
        .def("is_moving", [](Bound& s) { return s.IsMoving(); },
             "is_moving($self)\n--\n\nReads the status: whether the axis is busy.")
        .def(
            "step",
            [](Bound& s, py::handle pulses, bool wait, py::handle timeout) {
                // The kind stays at TypedMove's default; the other movements set theirs. The
                // pulses travel as text, so step(10**12) arrives as "1000000000000" to be judged
                // and does not overflow a C int during the conversion.
                TypedMove typed;
                typed.pulses = TypedDigits(pulses, "pulses");
                // timeoutOf() is evaluated before Move() is entered, so a bad timeout raises while
                // nothing has been sent for this step. The same holds for the other movements.
                return s.Move(typed, QStringLiteral("pulses"), wait, timeoutOf(s, timeout));
            },
            py::arg("pulses"), py::kw_only(), py::arg("wait") = true,
            py::arg("timeout") = py::none(),
            R"(step($self, pulses, *, wait=True, timeout=None)
--

Moves by pulses (the sign is the direction, up to 8000000 either way).

With wait, waits until the axis stops and returns the position; the wait ends with Stop and
Timeout after timeout seconds, or by default after a bound computed from the pulses and the
speed profile. Raises AxisBusy, sending nothing, while the axis moves, and SoftLimit for a
target outside the profile's soft limits.)")
        .def(
            "origin",
            [](Bound& s, py::handle originType, bool wait, py::handle timeout) {
                TypedMove typed;
                typed.kind = MoveOrder::Kind::Origin;
                // Only the type is settled here: origin(1.5) is a TypeError, while a whole number
                // such as 9 is passed on as text for Move() to judge.
                typed.originType = TypedDigits(originType, "type");
                return s.Move(typed, QStringLiteral("origin"), wait, timeoutOf(s, timeout));
            },
            py::arg("type"), py::kw_only(), py::arg("wait") = true,
            py::arg("timeout") = py::none(),
            R"(origin($self, type, *, wait=True, timeout=None)
--

Returns to the origin by origin type 1 to 5, with the window's 0.1 s pause.

Waits as step() does; without a timeout the wait ends after ten minutes.)")
        .def(
            "jog", [](Bound& s, py::handle direction) { s.Jog(directionOf(direction)); },
            py::arg("direction"),
            "jog($self, direction)\n--\n\n"
            "Starts a continuous movement, +1 or -1, and returns once it is sent. Stop it with "
            "stop(); close() and the end of the program stop it too. Toward a soft limit it "
            "goes out as the step to that limit, where the controller stops by itself; at or "
            "beyond a limit it may only go back (SoftLimit).")
        .def_property_readonly(
            "unit",
            [](const Bound& s) -> std::optional<std::string> {
                // Two things can be absent, the profile itself or the unit within it, and the
                // script sees None for both.
                const std::optional<AxisProfile> profile = s.Profile();
                if (!profile || !profile->unit)
                    return std::nullopt;
                return profile->unit->value.toStdString();
            },
            "The unit of the axis's profile (\"mm\", \"deg\", ...), or None.")
        .def_property_readonly(
            "limits",
            [](const Bound& s) {
                const std::optional<AxisProfile> profile = s.Profile();
                // Strips the ProfileValue wrapper from a limit and keeps its absence. The test is
                // on the optional and not on the number, so a limit of 0 stays 0.0 and is not
                // reported as unset.
                const auto value = [](const std::optional<ProfileValue<double>>& limit) {
                    return limit ? std::optional(limit->value) : std::nullopt;
                };
                // Both branches must have the same pair type, hence the spelled-out empty
                // optionals. Without a profile the script gets (None, None); with a lower limit of
                // 0 alone it gets (0.0, None).
                return profile ? std::make_pair(value(profile->softMin), value(profile->softMax))
                               : std::make_pair(std::optional<double>(), std::optional<double>());
            },
            "The soft limits (min, max) in the unit, each None when unset. Every step, jog "
            "and move stays within them.")
        .def(
            "position_units",
            [](Bound& s) {
                // The profile is fetched before the position is read, so when ScaledProfile()
                // throws, the Refresh() below is not reached. UnitsOf() then converts the pulses
                // of that fresh reading.
                const AxisProfile profile = s.ScaledProfile();
                return UnitsOf(profile, s.Refresh().position);
            },
            "position_units($self)\n--\n\nReads the position, in the profile's unit.")
        .def("move_to", unitMove<Bound>(MoveOrder::Kind::MoveTo, "x"), py::arg("x"), py::kw_only(),
             py::arg("wait") = true, py::arg("timeout") = py::none(),
             R"(move_to($self, x, *, wait=True, timeout=None)
--

Moves to x in the profile's unit, rounded to the nearest pulse; waits as step() does.

Raises SoftLimit, sending no move, for a target outside the limits; Error with the key
no-profile on an axis without pulses_per_unit, bad-profile when the profile cannot be trusted,
too-far when the move is longer than one step can carry.)")
        .def("move_by", unitMove<Bound>(MoveOrder::Kind::MoveBy, "dx"), py::arg("dx"), py::kw_only(),
             py::arg("wait") = true, py::arg("timeout") = py::none(),
             R"(move_by($self, dx, *, wait=True, timeout=None)
--

Moves by dx in the profile's unit from where the axis is; otherwise as move_to().)")
        .def(
            "goto",
            [](Bound& s, const std::string& name, bool wait, py::handle timeout) {
                TypedMove typed;
                typed.kind = MoveOrder::Kind::Goto;
                // pybind11 hands a Python str over as UTF-8, and fromStdString decodes UTF-8, so a
                // position name with non-ASCII letters reaches the lookup unchanged.
                typed.name = QString::fromStdString(name);
                return s.Move(typed, QStringLiteral("name"), wait, timeoutOf(s, timeout));
            },
            py::arg("name"), py::kw_only(), py::arg("wait") = true,
            py::arg("timeout") = py::none(),
            R"(goto($self, name, *, wait=True, timeout=None)
--

Moves to the profile's named position; Error with the key unknown-position for a name it does
not have. Otherwise as move_to().)")
        .def(
            "wait",
            [](Bound& s, py::handle timeout) { return s.Wait(timeoutOf(s, timeout)); },
            py::arg("timeout") = py::none(),
            R"(wait($self, timeout=None)
--

Waits until the axis is no longer busy and returns the position.

After timeout seconds (by default the bound of the step or origin return that started it; none
for a jog) it sends Stop and raises Timeout. Ctrl-C sends Stop, then raises KeyboardInterrupt;
stop() from another thread ends it with Stopped once the axis is at rest.)")
        .def("stop", [](Bound& s) { s.Stop(); }, kStopDoc)
        .def(
            "set_position",
            [](Bound& s, py::handle position) {
                // CheckPosition() fills this in from the digits: set_position(-500) passes "-500"
                // and leaves -500 here. A refusal is raised before SetPosition() is called, so the
                // initial 0 is not sent in place of a refused number.
                std::int32_t checked = 0;
                s.controller().RaiseRefusal(CheckPosition(TypedDigits(position, "position"),
                                                          QStringLiteral("position"), checked));
                return s.SetPosition(checked);
            },
            py::arg("position"),
            "set_position($self, position)\n--\n\n"
            "Presets the position counter (-8000000 to 8000000) of an axis at rest; returns the "
            "position read back.");
}

// The with block's two methods, as close().
template <typename Bound, typename Close, typename... Options>
void defineContext(py::class_<Bound, Options...>& bound, Close close)
{
    // The same callable serves close() and __exit__, so both ways of ending behave alike. It is
    // copied into the __exit__ lambda because that lambda outlives this function. __enter__
    // returns the very object, so the name after "as" is the one that was opened.
    bound.def("close", close,
              "close($self)\n--\n\n"
              "Sends Stop when a movement started here may still run, then lets the port go.")
        .def("__enter__", [](py::object self) { return self; }, "__enter__($self)\n--\n\n")
        .def("__exit__",
             [close](Bound& s, py::handle, py::handle, py::handle) {
                 // Closing happens whether the block ended normally or by an exception, as the
                 // three exception arguments are ignored. Returning false lets an exception from
                 // the block go on to the caller; true would swallow it.
                 close(s);
                 return false;
             },
             "__exit__($self, exc_type, exc, traceback)\n--\n\nAs close().");
}

} // namespace

PYBIND11_MODULE(_vantik, m)
{
    m.doc() = kModuleDoc;
    // Each docstring starts with its own signature, as Python's built-in functions do: the
    // generated one would show the binding's types (handle) instead of the stub's.
    py::options options;
    // The setting is global to pybind11 and is restored when the options object is destroyed. The
    // object therefore has to stand before the definitions and live to the end of this function.
    options.disable_function_signatures();
    m.attr("__version__") = VANTIK_VERSION;
    AddErrorClasses(m);

    py::class_<SpeedProfile>(m, "SpeedProfile", R"(The speed profile of a movement.

initial: the initial speed in pulses per second (10 to 9999); rate: the acceleration rate
(1 to 9999); speed: the driving speed in pulses per second (1 to 999999). The defaults are the
window's. Each movement checks the numbers as the window checks its fields and raises
InvalidNumber, naming the value and the range, for the first one out of range.)")
        .def(py::init([](py::handle initial, py::handle rate, py::handle speed) {
                 // Only the types are checked here, in the order written, so the first wrong one
                 // is named. speed=1.5 fails at once, while speed=0 is stored as "0" until a
                 // movement checks it. The values go in by position and must follow the order of
                 // SpeedProfile's members.
                 return SpeedProfile{TypedDigits(initial, "initial"), TypedDigits(rate, "rate"),
                                     TypedDigits(speed, "speed")};
             }),
             py::arg("initial") = intOf(DefaultSpeedProfile().initialSpeed),
             py::arg("rate") = intOf(DefaultSpeedProfile().rate),
             py::arg("speed") = intOf(DefaultSpeedProfile().drivingSpeed),
             "__init__(self, initial=100, rate=200, speed=1000)\n--\n\n")
        .def_property_readonly(
            "initial", [](const SpeedProfile& p) { return intOf(p.initialSpeed); },
            "Initial speed, pulses per second.")
        .def_property_readonly(
            "rate", [](const SpeedProfile& p) { return intOf(p.rate); }, "Acceleration rate.")
        .def_property_readonly(
            "speed", [](const SpeedProfile& p) { return intOf(p.drivingSpeed); },
            "Driving speed, pulses per second.")
        .def("__eq__",
             [](const SpeedProfile& a, const SpeedProfile& b) {
                 // Comparing text is enough for profiles made from Python: the digits come from an
                 // int, so 1_000 and 1000 are both stored as "1000" and one number has one
                 // spelling.
                 return a.initialSpeed == b.initialSpeed && a.rate == b.rate &&
                        a.drivingSpeed == b.drivingSpeed;
             })
        .def("__repr__", [](const SpeedProfile& p) {
            // Prints a form that can be typed back in, such as vantik.SpeedProfile(initial=100,
            // rate=200, speed=1000). The fields are text already, so one arg() call fills all
            // three places.
            return QStringLiteral("vantik.SpeedProfile(initial=%1, rate=%2, speed=%3)")
                .arg(p.initialSpeed, p.rate, p.drivingSpeed)
                .toStdString();
        });

    // No constructor is bound, so calling Status() from a script raises TypeError; objects of this
    // class come from status().
    py::class_<StatusValue> status(m, "Status", R"(The axis status and position, as one refresh read them.

text is what the window's status field shows ("Stoppage", "In operation", ...); byte is the
status byte; busy, origin, cw_limit and ccw_limit are its bits (both limits at once: no stage
connected).)");
    // The function pointer is copied into the lambda, which is called long after the loop has
    // ended. The test receives the status byte as it was read, without the mask that the byte
    // property applies.
    for (const StatusBit& bit : kStatusBits)
        status.def_property_readonly(
            bit.name, [test = bit.test](const StatusValue& s) { return test(s.reading.statusByte); },
            bit.doc);
    status
        .def_property_readonly(
            "text", [](const StatusValue& s) { return s.reading.statusText.toStdString(); },
            "The window's status text.")
        .def_property_readonly(
            "byte", [](const StatusValue& s) { return s.reading.statusByte & 0xff; },
            "The status byte as the controller sent it.")
        .def_property_readonly(
            "position", [](const StatusValue& s) { return s.reading.position; },
            "The position read with the status, in pulses.")
        .def("__repr__", [](const StatusValue& s) {
            // The byte is padded to two hexadecimal digits, so 5 is shown as 0x05. It is masked as
            // in the byte property; a negative int would otherwise print with its leading f
            // digits.
            return QStringLiteral("vantik.Status(%1, byte=0x%2, position=%3)")
                .arg(QLatin1Char('\'') + s.reading.statusText + QLatin1Char('\''))
                .arg(s.reading.statusByte & 0xff, 2, 16, QLatin1Char('0'))
                .arg(s.reading.position)
                .toStdString();
        });


    // The holder has to be a shared_ptr: axis() receives the controller as one and passes it to
    // the BoundAxis, so both can share ownership. pybind11's default unique_ptr holder could not
    // supply it.
    py::class_<BoundController, std::shared_ptr<BoundController>> controller(
        m, "Controller", R"(A controller's port held open for its axes until close().

Controller(port=1) or Controller(device=PATH); axis(n) gives each axis, checked on its first
use, with a speed profile of its own. Moves on several axes run at once, and wait() waits for
all of them. Threads may use different axes at once: their exchanges take turns. Stop carries
no axis: stop(), and each axis's stop(), halt every axis. Use it in a with block, or call
close().)");
    controller
        .def(py::init([](std::optional<py::object> port, std::optional<std::string> device) {
                 // The line is checked before the controller is created, and Open() runs before
                 // the object is returned, so a failure in either leaves the script with an
                 // exception and no Controller.
                 auto opened = std::make_shared<BoundController>(LineOf(port, device));
                 opened->Open();
                 return opened;
             }),
             py::arg("port") = py::none(), py::kw_only(), py::arg("device") = py::none(),
             R"(__init__(self, port=None, *, device=None)
--

Opens a controller's port: port 1 to 5 (default 1), as the window numbers them, or device, a
serial device by its path. Raises PortError when the port cannot be opened; sends nothing.)")
        .def_property_readonly(
            "device", [](const BoundController& c) { return c.device().toStdString(); },
            "The device the port opened, links followed.")
        .def_property_readonly("closed", &BoundController::closed, "Whether close() has run.")
        .def(
            "axis",
            [](const std::shared_ptr<BoundController>& c, py::handle axis) {
                // The open check comes before the axis number is looked at. The call makes a new
                // BoundAxis each time; its Python class is registered further down, which works
                // because pybind11 looks the type up when the method is called.
                c->RequireOpen();
                return BoundAxis(c, CountedNumber(axis, Count::Axis, "axis"));
            },
            py::arg("n"),
            "axis($self, n)\n--\n\n"
            "Axis n, 1 to 6. It is checked as the window checks an axis it selects on its first "
            "use, and moves with a speed profile of its own.")
        .def(
            "wait",
            [](BoundController& c, const py::args& axes, py::handle timeout) {
                // What is given by position lands in axes, so timeout must be named: in wait(1, 2,
                // 5) the 5 is an axis. The axes and the timeout are both checked before the
                // controller's Wait() starts.
                c.RequireOpen();
                const std::vector<int> waited = axesToWait(c, axes);
                return c.Wait(waited, timeoutOf(c, timeout));
            },
            py::arg("timeout") = py::none(),
            R"(wait($self, *axes, timeout=None)
--

Waits until every one of axes (numbers or Axis objects; by default every axis moved through
this controller) is at rest and returns {axis: position}. Each round polls every axis still
moving.

Without a timeout each axis has the bound of its own step or origin return (none for a jog).
The timeout, a failure on any axis, or Ctrl-C send Stop, which halts every axis, then raise
Timeout, the failure or KeyboardInterrupt; stop() from another thread ends it with Stopped once
the axes are at rest.)")
        .def("stop", &BoundController::Stop, kStopDoc)
        .def("reconnect", &BoundController::Reconnect,
             "reconnect($self)\n--\n\n"
             "Opens the port afresh, the way back after a failure broke the link; each axis is "
             "checked again on its next use.");
    // A lambda and not a member pointer, because __exit__ calls it as close(s), a form that a
    // member pointer does not support.
    defineContext(controller, [](BoundController& c) { c.Close(); });
    controller.def("__repr__", [](const BoundController& c) {
        return QStringLiteral("<vantik.Controller %1%2>")
            .arg(whereOf(c), c.closed() ? QStringLiteral(", closed") : QString())
            .toStdString();
    });

    // No close() or with block is defined for an Axis: the port belongs to the controller, and
    // closing that ends the use of its axes.
    py::class_<BoundAxis> axis(m, "Axis", R"(One axis of a Controller, made by its axis(n).

The Stage's operations for this axis; the port stays the controller's. Stop carries no axis:
stop() halts every axis of the controller.)");
    axis.def_property_readonly("axis", &BoundAxis::axis, "The axis, 1 to 6.");
    defineAxisMembers(axis);
    axis.def("__repr__", [](const BoundAxis& a) {
        // Reads like "<vantik.Axis 2 of port 1>", or has the device path in place of the port.
        return QStringLiteral("<vantik.Axis %1 of %2>")
            .arg(a.axis())
            .arg(whereOf(a.controller()))
            .toStdString();
    });

    // No constructor is bound here. openStage() returns a unique_ptr, and pybind11 takes over that
    // ownership, so the stage lives as long as its Python object.
    py::class_<BoundStage> stage(m, "Stage", R"(One axis of a controller, its port held open until close().

Made by vantik.open(). Operations from several threads take turns; stop() goes out between two
exchanges of whatever runs. Use it in a with block, or call close().)");
    stage.def_property_readonly("axis", &BoundStage::axis, "The selected axis, 1 to 6.")
        .def_property_readonly(
            "device", [](const BoundStage& s) { return s.controller().device().toStdString(); },
            "The device the port opened, links followed.")
        .def_property_readonly(
            "closed", [](const BoundStage& s) { return s.controller().closed(); },
            "Whether close() has run.")
        .def(
            "select_axis",
            [](BoundStage& s, py::handle axis) {
                // The number is checked before SelectAxis() is called, so one that is out of range
                // leaves the selected axis as it was.
                s.SelectAxis(CountedNumber(axis, Count::Axis, "axis"));
            },
            py::arg("axis"),
            "select_axis($self, axis)\n--\n\nSelects another axis and checks it as the window "
            "does; the speed profile stays the stage's.");
    defineAxisMembers(stage);
    stage.def("reconnect", &BoundStage::Reconnect,
              "reconnect($self)\n--\n\n"
              "Opens the port afresh and connects the axis again, as choosing the port again in "
              "the window does: the way back after a failure broke the link.");
    // A stage has a controller inside and closes through it, by the same Close() that a Controller
    // uses; its closed property reads that controller's state as well.
    defineContext(stage, [](BoundStage& s) { s.controller().Close(); });
    stage.def("__repr__", [](const BoundStage& s) {
        return QStringLiteral("<vantik.Stage %1 axis %2%3>")
            .arg(whereOf(s.controller()))
            .arg(s.axis())
            .arg(s.controller().closed() ? QStringLiteral(", closed") : QString())
            .toStdString();
    });

    // port defaults to None and not to 1 so that LineOf() can tell a port that was given from one
    // left out: open(port=1, device=path) is refused, while open(device=path) works. The axis
    // default is a Python int because openStage() takes a handle and checks it like a given one.
    m.def("open", &openStage, py::arg("port") = py::none(), py::arg("axis") = py::int_(1),
          py::kw_only(), py::arg("device") = py::none(),
          R"(open(port=None, axis=1, *, device=None)
--

Opens a controller's port and connects to an axis, as the window does.

port: 1 to 5 (default 1), as the window numbers them; or device: a serial device by its path.
Raises PortError when the port cannot be opened, NoReply, AxisNotSelectable and the like when
connecting fails. The port is held until close().)");

    AddPortStop(m);

    // What help() and tracebacks show: the package, not the extension inside it.
    for (const char* name : {"SpeedProfile", "Status", "Controller", "Axis", "Stage", "open"})
        m.attr(name).attr("__module__") = "vantik";
    // Python runs atexit functions in reverse order of registration, so those a script registers
    // after importing the module run before CloseAll() and still find its ports open. They do not
    // run when a signal that Python does not handle kills the process, a case this registration
    // cannot cover.
    py::module_::import("atexit").attr("register")(py::cpp_function(&BoundController::CloseAll));
    StopOnEndingSignals();
}
