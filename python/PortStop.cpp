#include "PortStop.h"

#include "ControllerLink.h"
#include "Errors.h"
#include "FailureAnswers.h"
#include "HolderStopAnswers.h"
#include "Numbers.h"
#include "Stage.h"
#include "StageThread.h"

#include <pybind11/stl.h>

#include <optional>
#include <string>

namespace py = pybind11;

namespace vantik::python {
namespace {

// The answer, with the port let go again: a holder's Stop, or one sent from here.
cli::Answer stopOn(int port, const QString& device)
{
    cli::Answer answer;
    StageThread thread; // the serial port needs a thread with Qt's event dispatcher
    thread.Call([&] {
        SerialPort serial;
        ControllerLink link(serial);
        Stage stage(link);
        const LinkResult opened = device.isEmpty() ? link.OpenPort(port - 1)
                                                   : link.OpenDevice(device);
        if (!opened.ok()) {
            answer = cli::StopThroughHolder(cli::PortFailure(opened));
            return;
        }
        if (!stage.Stop()) {
            answer.errorKey = QStringLiteral("link-not-ready");
            answer.message = QStringLiteral("Stop could not be sent: the port hung up");
        }
        link.ClosePort();
    });
    return answer;
}

py::object stop(std::optional<py::object> port, std::optional<std::string> device)
{
    if (port && device)
        throw py::value_error("give port or device, not both");
    const int number = port ? CountedNumber(*port, kPortCount, "port", "a port number") : 1;
    cli::Answer answer;
    {
        py::gil_scoped_release release;
        answer = stopOn(number, device ? QString::fromStdString(*device) : QString());
    }
    if (!answer.ok())
        RaiseFailure(answer, true);
    if (answer.holderPid == 0)
        return py::none();
    py::dict holder;
    holder["program"] = answer.holder.toStdString();
    holder["pid"] = answer.holderPid;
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
