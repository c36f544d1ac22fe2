"""Fixtures for vantik-tango's tests: private ports, simulated controllers whose traffic is read
live, and the server started without a database, reached with python3-tango clients.

Ports 1 to 5 lead into a runtime directory of this process's own before anything starts: a test
never reaches a real serial device.
"""

import os
import pathlib
import re
import signal
import socket
import subprocess
import tempfile
import threading
import time

import pytest
import tango

RUNTIME_DIR = pathlib.Path(tempfile.mkdtemp(prefix="vantik-tango-pytest-"))
PORT_DIR = RUNTIME_DIR / "vantik"
PORT_DIR.mkdir(mode=0o700)
CONFIG_DIR = RUNTIME_DIR / "config"
os.environ["XDG_RUNTIME_DIR"] = str(RUNTIME_DIR)
os.environ["XDG_CONFIG_HOME"] = str(CONFIG_DIR)
os.environ.pop("TANGO_HOST", None)

SIM = os.environ.get("VANTIK_SIM", "vantik-sim")
SERVER = os.environ.get("VANTIK_TANGO", "vantik-tango")
TRAFFIC_LINE = re.compile(r"^(?P<command>\S+) -> (?P<reply>.*)$")
MOVES = re.compile(r"^A\d(#L.*G|#S-?\d+|\*M\d+)$")


def make_absent(n):
    """Port n leads to nothing: it does not exist, and never falls through to a device."""
    link = PORT_DIR / f"port{n}"
    temporary = link.with_name(link.name + ".new")
    temporary.unlink(missing_ok=True)
    temporary.symlink_to(RUNTIME_DIR / f"nothing-{n}")
    temporary.rename(link)


for _n in range(1, 6):
    make_absent(_n)


def wait_until(condition, timeout=10.0, what="the condition"):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.005)


class Traffic:
    """What a controller received, command by command."""

    def __init__(self):
        self._commands = []
        self._times = []
        self._lock = threading.Lock()

    def add(self, command):
        with self._lock:
            self._commands.append(command)
            self._times.append(time.monotonic())

    def commands(self):
        with self._lock:
            return list(self._commands)

    def mark(self):
        """Where the log stands; the log of a command follows its reply, so a mark taken just
        after a call may come before that call's last commands."""
        return len(self.commands())

    def since(self, mark):
        return self.commands()[mark:]

    def time_of(self, index):
        with self._lock:
            return self._times[index]

    def index_of(self, command, after=0, timeout=10.0):
        """Waits for command at or after index after; its index."""
        wait_until(lambda: command in self.commands()[after:], timeout, f"{command} on the line")
        return self.commands().index(command, after)

    def moves_since(self, mark, last_axis=2):
        """The moves and presets since mark, once the log holds all that came before the
        next poll of last_axis (the log of each command follows its reply)."""
        self.index_of(f"A{last_axis}?S", after=mark)
        return [command for command in self.since(mark) if MOVES.match(command)]

    def wait_for_polls(self, count, after=0, timeout=10.0):
        """count more status queries after index after."""
        wait_until(lambda: sum(c.endswith("?IA") for c in self.since(after)) >= count, timeout,
                   f"{count} polls")


class SimulatedController:
    """vantik-sim published as a port of the private directory; its traffic log read live."""

    def __init__(self, port=1, *options):
        self.port = port
        self.traffic = Traffic()
        self.process = subprocess.Popen([SIM, "--port", str(port), *options],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        published = threading.Event()

        def read():
            for line in self.process.stdout:
                if line.startswith("link "):
                    published.set()
                elif match := TRAFFIC_LINE.match(line.rstrip("\n")):
                    self.traffic.add(match["command"])

        self._reader = threading.Thread(target=read, daemon=True)
        self._reader.start()
        if not published.wait(10):
            self.stop()
            raise RuntimeError(f"vantik-sim did not publish port {port}")

    def signal(self, number):
        self.process.send_signal(number)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(10)
        self._reader.join(10)
        make_absent(self.port)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def failure_reason(call):
    """The reason of the DevFailed that call raises."""
    with pytest.raises(tango.DevFailed) as raised:
        call()
    return raised.value.args[0].reason


class TangoServer:
    """vantik-tango without a database, on a free port of the loopback address."""

    def __init__(self, *options, port=1, axes="1,2"):
        self.listen = free_port()
        self.process = subprocess.Popen(
            [SERVER, "--port", str(port), "--axes", axes, "--listen", f"127.0.0.1:{self.listen}",
             *options],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.devices = []
        for line in self.process.stdout:
            if line.startswith("device "):
                self.devices.append(line.split()[1])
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


@pytest.fixture(autouse=True)
def private_ports():
    for n in range(1, 6):
        make_absent(n)
    yield
    for n in range(1, 6):
        make_absent(n)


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


@pytest.fixture
def axis_profile():
    """Writes the user's axes.conf: axis_profile(text); gone after the test."""
    path = CONFIG_DIR / "vantik" / "axes.conf"

    def write(text):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)

    yield write
    path.unlink(missing_ok=True)


def wait_state(proxy, state, timeout=10.0):
    wait_until(lambda: proxy.state() == state, timeout, f"state {state}")
