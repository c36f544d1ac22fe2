"""Fixtures for the vantik module's tests: private ports, simulated controllers, a scripted
line for the faults, and the vantik command beside the module.

Ports 1 to 5 lead into a runtime directory of this process's own before anything can open
one: a test never reaches a real serial device.
"""

import os
import pathlib
import select
import subprocess
import sys
import threading

import pytest

# Before anything else: every port leads into the private directory once it is imported.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "common"))
from simulated_line import (  # noqa: E402, F401  the fixtures too
    PROGRAM_ENV,
    RUNTIME_DIR,
    SimulatedController,
    Traffic,
    axis_profile,
    private_ports,
    link_port,
    make_absent,
    wait_until,
)

import vantik  # noqa: E402  only once every port leads into the private directory

COMMAND = os.environ.get("VANTIK_COMMAND", "vantik")
PYTHON = "/usr/bin/python3"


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
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        env=dict(os.environ),
    )
