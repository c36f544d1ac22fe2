/*
 * Sends Stop down a port that can be opened here, or hands the job on when opening fails. The
 * Python arguments become a LineChoice, stopOn does the port work on plain C++ values with the
 * interpreter lock released, and its HolderStopAnswer becomes an exception, None or a dict once
 * the lock is back.
 */
#include "PortStop.h"

#include "Errors.h"
#include "Numbers.h"
#include "StageSession.h"
#include "StopThroughHolder.h"

#include <pybind11/stl.h>

#include <optional>
#include <string>

namespace py = pybind11;

namespace vantik::python {
namespace {

// A holder's Stop, or one sent from here on a free port, which is let go again.
HolderStopAnswer stopOn(const LineChoice& choice)
{
    StageSession session(choice);
    // A failed open of whatever kind goes to StopThroughHolder, whose answer is returned
    // unchanged.
    if (std::optional<Failure> failed = session.Open())
        return StopThroughHolder(*failed);
    HolderStopAnswer answer;
    if (!session.RequestStop())
        answer.failure = MakeFailure(FailureKind::StopNotDelivered,
                                     QStringLiteral("Stop could not be sent: the port hung up"));
    return answer;
}

py::object stop(std::optional<py::object> port, std::optional<std::string> device)
{
    const LineChoice choice = LineOf(port, device);
    HolderStopAnswer answer;
    {
        // LineOf reads Python objects, so it has to run before this. Other Python threads can run
        // during the port work, and the lock is back at the closing brace, before the exception or
        // the dict is made.
        py::gil_scoped_release release;
        answer = stopOn(choice);
    }
    if (answer.failure)
        RaiseFailure(*answer.failure, true);
    // stopOn leaves both failure and holder unset when it sent Stop itself.
    if (!answer.holder)
        return py::none();
    py::dict holder;
    holder["program"] = answer.holder->program.toStdString();
    holder["pid"] = answer.holder->pid;
    return holder;
}

} // namespace

void AddPortStop(py::module_& module)
{
    module.def("stop", &stop, py::arg("port") = py::none(), py::kw_only(),
               py::arg("device") = py::none(),
               R"(stop(port=None, *, device=None)
--

Sends Stop on a port (1 to 5, default 1) or a device, whichever program holds it.

A free port is opened, gets Stop and is let go: returns None. A port that another program of
yours or root's holds (the window, vantik, a Stage in another script) is asked to send Stop
between two of its exchanges: returns {'program': name, 'pid': process id} of the holder once
it has. Raises PortError (key port-in-use) when the holder does not answer within 0.5 s or
none can be asked, and LinkBroken (key stop-not-delivered) when the holder could not write
Stop to the line.)");
    module.attr("stop").attr("__module__") = "vantik";
}

} // namespace vantik::python
