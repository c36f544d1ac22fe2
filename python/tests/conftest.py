"""Fixtures for the vantik module's tests: private ports, simulated controllers, a scripted
line for the faults, and the vantik command beside the module.

Ports 1 to 5 lead into a runtime directory of this process's own before anything can open
one: a test never reaches a real serial device.
"""

import os
import pathlib
import re
import select
import subprocess
import tempfile
import threading
import time

import pytest

RUNTIME_DIR = pathlib.Path(tempfile.mkdtemp(prefix="vantik-pytest-"))
PORT_DIR = RUNTIME_DIR / "vantik"
PORT_DIR.mkdir(mode=0o700)
os.environ["XDG_RUNTIME_DIR"] = str(RUNTIME_DIR)
# The user's axis profiles too are this process's own.
CONFIG_DIR = RUNTIME_DIR / "config"
os.environ["XDG_CONFIG_HOME"] = str(CONFIG_DIR)


def port_link(n):
    return PORT_DIR / f"port{n}"


def make_absent(n):
    """Port n leads to nothing: it does not exist, and never falls through to a device."""
    link = port_link(n)
    nowhere = RUNTIME_DIR / f"nothing-{n}"
    temporary = link.with_name(link.name + ".new")
    temporary.unlink(missing_ok=True)
    temporary.symlink_to(nowhere)
    temporary.rename(link)


def link_port(n, device):
    link = port_link(n)
    temporary = link.with_name(link.name + ".new")
    temporary.unlink(missing_ok=True)
    temporary.symlink_to(device)
    temporary.rename(link)


def assert_ports_private():
    info = PORT_DIR.lstat()
    assert info.st_uid == os.getuid() and info.st_mode & 0o077 == 0, "port directory not private"
    for n in range(1, 6):
        target = pathlib.Path(os.readlink(port_link(n)))
        assert target.parent == RUNTIME_DIR or str(target).startswith("/dev/pts/"), target


for _n in range(1, 6):
    make_absent(_n)
assert_ports_private()

import vantik  # noqa: E402  only once every port leads into the private directory

# Programs of ours, started without the preload that a sanitized module needs in Python: each
# carries its own sanitizer runtime, and two would clash.
PROGRAM_ENV = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}

SIM = os.environ.get("VANTIK_SIM", "vantik-sim")
COMMAND = os.environ.get("VANTIK_COMMAND", "vantik")
PYTHON = "/usr/bin/python3"

TRAFFIC_LINE = re.compile(r"^(?P<command>\S+) -> (?P<reply>.*)$")


def wait_until(condition, timeout=10.0, what="the condition"):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.005)


class Traffic:
    """What a controller received, command by command, with each reply."""

    def __init__(self):
        self._lines = []
        self._lock = threading.Lock()

    def add(self, command, reply):
        with self._lock:
            self._lines.append((command, reply))

    def exchanges(self):
        with self._lock:
            return list(self._lines)

    def commands(self):
        return [command for command, _ in self.exchanges()]

    def mark(self):
        return len(self.exchanges())

    def since(self, mark):
        return self.commands()[mark:]

    def wait_count(self, count, timeout=10.0):
        wait_until(lambda: self.mark() >= count, timeout, f"{count} commands")

    def wait_for(self, command, after=0, timeout=10.0):
        wait_until(lambda: command in self.commands()[after:], timeout, f"{command} on the line")


class SimulatedController:
    """vantik-sim published as a port of the private directory; its traffic log read live."""

    def __init__(self, port, *options):
        self.port = port
        self.traffic = Traffic()
        self.process = subprocess.Popen(
            [SIM, "--port", str(port), *options],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            env=PROGRAM_ENV,
        )
        self.device = None
        published = threading.Event()

        def read():
            for line in self.process.stdout:
                line = line.rstrip("\n")
                if line.startswith("device "):
                    self.device = line.split(" ", 1)[1]
                elif line.startswith("link "):
                    published.set()
                elif match := TRAFFIC_LINE.match(line):
                    self.traffic.add(match["command"], match["reply"])

        self._reader = threading.Thread(target=read, daemon=True)
        self._reader.start()
        if not published.wait(10):
            self.stop()
            raise RuntimeError(f"vantik-sim did not publish port {port}")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(10)
        self._reader.join(10)
        # Its link is gone with it: the port must lead to nothing again at once.
        make_absent(self.port)


class ScriptedLine:
    """A pseudo-terminal published as a port, on which the test plays the controller.

    answer(command) gives the bytes to reply (None: no reply); it runs on the line's own thread.
    hang_up() closes the controller's side, as pulling the adapter would.
    """

    def __init__(self, port, answer):
        self.port = port
        self.answer = answer
        self.traffic = Traffic()
        self.master, self._slave = os.openpty()
        self.device = os.ttyname(self._slave)
        link_port(port, self.device)
        self._closed = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        pending = b""
        while not self._closed.is_set():
            # Never blocked in a read: closing the master must hang the line up at once.
            if not select.select([self.master], [], [], 0.02)[0] or self._closed.is_set():
                continue
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            pending += chunk
            while b"\r" in pending:
                line, pending = pending.split(b"\r", 1)
                command = line.decode("latin-1")
                reply = self.answer(command)
                self.traffic.add(command, repr(reply))
                if reply and not self._closed.is_set():
                    os.write(self.master, reply)

    def hang_up(self):
        if not self._closed.is_set():
            self._closed.set()
            if threading.current_thread() is not self._thread:
                self._thread.join(5)
            os.close(self.master)

    def close(self):
        self.hang_up()
        os.close(self._slave)
        make_absent(self.port)


@pytest.fixture(autouse=True)
def private_ports():
    for n in range(1, 6):
        make_absent(n)
    assert_ports_private()
    yield
    for n in range(1, 6):
        make_absent(n)


@pytest.fixture
def simulated():
    """Starts vantik-sim controllers: simulated(port=1, *options)."""
    started = []

    def start(port=1, *options):
        controller = SimulatedController(port, *options)
        started.append(controller)
        return controller

    yield start
    for controller in started:
        controller.stop()


@pytest.fixture
def sim(simulated):
    return simulated(1)


OPENING = ["A1", "A1?IB", "A1?IA", "A1?S"]
REFRESH = ["A1?IB", "A1?IA", "A1?S"]


def opened(sim, **arguments):
    """vantik.open(), once the controller's log shows the connection: a mark taken then counts
    only what comes after."""
    stage = vantik.open(**arguments)
    sim.traffic.wait_count(len(OPENING))
    return stage


def settle(sim, stage):
    """Waits until the controller's log holds every command sent so far (the log of each comes
    after its reply): a select of axis 6 and back, the select seen in the log."""
    stage.select_axis(6)
    stage.select_axis(1)
    sim.traffic.wait_for("A6?S")
    return sim.traffic.commands().index("A6")


def assert_nothing_sent(sim, stage, mark):
    """Nothing went out since mark: a refresh made now is all that follows it."""
    stage.position()
    sim.traffic.wait_count(mark + len(REFRESH))
    assert sim.traffic.since(mark) == REFRESH


@pytest.fixture
def axis_profile():
    """Writes the user's axes.conf: axis_profile(text or bytes); gone after the test. Returns
    its path."""
    path = CONFIG_DIR / "vantik" / "axes.conf"

    def write(text):
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(text, bytes):
            path.write_bytes(text)
        else:
            path.write_text(text)
        return path

    yield write
    path.unlink(missing_ok=True)


@pytest.fixture
def scripted():
    """Plays the controller on a pseudo-terminal: scripted(answer, port=1)."""
    lines = []

    def start(answer, port=1):
        line = ScriptedLine(port, answer)
        lines.append(line)
        return line

    yield start
    for line in lines:
        line.close()


def run_command(*arguments, input=None, timeout=30):
    """The vantik command, as a script runs it, in this process's private ports."""
    return subprocess.run(
        [COMMAND, *arguments],
        input=input,
        capture_output=True,
        text=True,
        timeout=timeout,
        env=PROGRAM_ENV,
    )


def run_python(source):
    """A child /usr/bin/python3 running source, with the module on its path; started, not
    waited for. SIGINT gets Python's own handler whatever the parent ignores."""
    prologue = "import signal\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n"
    return subprocess.Popen(
        [PYTHON, "-u", "-c", prologue + source],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env=dict(os.environ),
    )
