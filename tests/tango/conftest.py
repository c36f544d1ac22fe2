"""Fixtures for vantik-tango's tests: private ports, simulated controllers whose traffic is read
live, and the server started without a database, reached with python3-tango clients.

Ports 1 to 5 lead into a runtime directory of this process's own before anything starts: a test
never reaches a real serial device.
"""

import os
import pathlib
import signal
import socket
import subprocess
import sys
import time

import pytest
import tango

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "common"))
from simulated_line import (  # noqa: E402, F401  the fixtures too  every port leads into the private directory now
    SimulatedController,
    axis_profile,
    private_ports,
    make_absent,
    wait_until,
)

os.environ.pop("TANGO_HOST", None)

SERVER = os.environ.get("VANTIK_TANGO", "vantik-tango")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening_sockets(pid):
    """The (address, port) pairs on which the process listens for TCP connections; "*" for every
    address of both families."""
    listed = subprocess.run(["ss", "--no-header", "--listening", "--tcp", "--numeric",
                             "--processes"], capture_output=True, text=True, check=True).stdout
    sockets = set()
    for line in listed.splitlines():
        if f"pid={pid}," in line:
            address, port = line.split()[3].rsplit(":", 1)
            sockets.add((address.strip("[]"), int(port)))
    return sockets


def failure_reason(call):
    """The reason of the DevFailed that call raises."""
    with pytest.raises(tango.DevFailed) as raised:
        call()
    return raised.value.args[0].reason


class TangoServer:
    """vantik-tango without a database, on a free port of the loopback address."""

    def __init__(self, *options, port=1, axes="1,2", listen="127.0.0.1:{}", within=()):
        """within: a command that runs the server, such as a private mount namespace."""
        self.listen = free_port()
        self.process = subprocess.Popen(
            [*within, SERVER, "--port", str(port), "--axes", axes, "--listen",
             listen.format(self.listen), *options],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            # Without the preload of a sanitized module in Python: the server has its own.
            env={name: value for name, value in os.environ.items() if name != "LD_PRELOAD"})
        self.devices = []
        self.addresses = []  # the addresses served, when it lists them
        for line in self.process.stdout:
            if line.startswith("device "):
                self.devices.append(line.split()[1])
            if line.startswith("address "):
                self.addresses.append(line.split()[1])
            if line.strip() == "ready":
                break
        else:
            raise RuntimeError("vantik-tango ended before it was ready: " + self.process.stderr.read())
        self.port = port

    def url(self, axis):
        return f"tango://127.0.0.1:{self.listen}/vantik/port{self.port}/axis{axis}#dbase=no"

    def proxy(self, axis=1):
        return tango.DeviceProxy(self.url(axis))

    def end(self, number=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(number)
        try:
            return self.process.wait(20)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()


@pytest.fixture
def sim():
    controller = SimulatedController(1)
    yield controller
    controller.stop()


@pytest.fixture
def serve():
    """Starts vantik-tango: serve(*options, axes="1,2")."""
    started = []

    def start(*options, **arguments):
        server = TangoServer(*options, **arguments)
        started.append(server)
        return server

    yield start
    for server in started:
        server.end()


@pytest.fixture
def server(sim, serve):
    return serve()


def wait_state(proxy, state, timeout=10.0):
    wait_until(lambda: proxy.state() == state, timeout, f"state {state}")


def assert_events_last(axis, seconds=62):
    """Holds a subscription to Position for seconds, as a user's session does, then moves the
    axis: its events still come, and no error event came meanwhile (Tango's own timeout, which
    a heartbeat that does not arrive brings after 12 s)."""
    values, errors = [], []

    def push(event):
        if event.err:
            errors.append(event.errors[0].reason)
        else:
            values.append(event.attr_value.value)

    event_id = axis.subscribe_event("Position", tango.EventType.CHANGE_EVENT, push)
    try:
        wait_until(lambda: values, what="the first event")
        held = time.monotonic() + seconds
        wait_until(lambda: errors or time.monotonic() > held, seconds + 10, "the held time")
        assert errors == []
        target = values[-1] + 1000
        axis.MoveRelative(1000)
        wait_until(lambda: values[-1] == target, what=f"an event of Position {target}")
        assert errors == []
    finally:
        axis.unsubscribe_event(event_id)
