"""What the pytest suites of the vantik module and of vantik-tango share: ports 1 to 5 in a
runtime directory of this process's own, set up on import before anything can open one (a test
never reaches a real serial device), and simulated controllers whose traffic is read live.
"""

import os
import pathlib
import re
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

# Programs of ours, started without the preload that a sanitized module needs in Python: each
# carries its own sanitizer runtime, and two would clash.
PROGRAM_ENV = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}

SIM = os.environ.get("VANTIK_SIM", "vantik-sim")
TRAFFIC_LINE = re.compile(r"^(?P<command>\S+) -> (?P<reply>.*)$")
MOVES = re.compile(r"^A\d(#L.*G|#S-?\d+|\*M\d+)$")


def port_link(n):
    return PORT_DIR / f"port{n}"


def link_port(n, device):
    link = port_link(n)
    temporary = link.with_name(link.name + ".new")
    temporary.unlink(missing_ok=True)
    temporary.symlink_to(device)
    temporary.rename(link)


def make_absent(n):
    """Port n leads to nothing: it does not exist, and never falls through to a device."""
    link_port(n, RUNTIME_DIR / f"nothing-{n}")


def assert_ports_private():
    info = PORT_DIR.lstat()
    assert info.st_uid == os.getuid() and info.st_mode & 0o077 == 0, "port directory not private"
    for n in range(1, 6):
        target = pathlib.Path(os.readlink(port_link(n)))
        assert target.parent == RUNTIME_DIR or str(target).startswith("/dev/pts/"), target


for _n in range(1, 6):
    make_absent(_n)
assert_ports_private()


def wait_until(condition, timeout=10.0, what="the condition"):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.005)


class Traffic:
    """What a controller received, command by command, with each reply and when it came."""

    def __init__(self):
        self._lines = []
        self._times = []
        self._lock = threading.Lock()

    def add(self, command, reply):
        with self._lock:
            self._lines.append((command, reply))
            self._times.append(time.monotonic())

    def exchanges(self):
        with self._lock:
            return list(self._lines)

    def commands(self):
        return [command for command, _ in self.exchanges()]

    def mark(self):
        """Where the log stands; the log of a command follows its reply, so a mark taken just
        after a call may come before that call's last commands."""
        return len(self.exchanges())

    def since(self, mark):
        return self.commands()[mark:]

    def time_of(self, index):
        with self._lock:
            return self._times[index]

    def wait_count(self, count, timeout=10.0):
        wait_until(lambda: self.mark() >= count, timeout, f"{count} commands")

    def wait_for(self, command, after=0, timeout=10.0):
        wait_until(lambda: command in self.commands()[after:], timeout, f"{command} on the line")

    def index_of(self, command, after=0, timeout=10.0):
        """Waits for command at or after index after; its index."""
        self.wait_for(command, after, timeout)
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
        self.process = subprocess.Popen(
            [SIM, "--port", str(port), *options],
            stdin=subprocess.PIPE if "--control" in options else None,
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

    def signal(self, number):
        self.process.send_signal(number)

    def control(self, line):
        """A fault switch, for a controller started with --control."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(10)
        self._reader.join(10)
        # Its link is gone with it: the port must lead to nothing again at once.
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
