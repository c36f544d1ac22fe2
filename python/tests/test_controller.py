"""One port, several axes: vantik.Controller, its axes, and the wait over all of them."""

import pathlib
import signal
import threading

import pytest

import vantik
from conftest import run_python, wait_until

X_STEP = "A1#L100R200F1000P300UG"
Y_STEP = "A2#L100R200F2000P3000DG"


def checks(axis):
    return [f"A{axis}", f"A{axis}?IB", f"A{axis}?IA", f"A{axis}?S"]


@pytest.fixture
def controller(sim):
    with vantik.Controller(port=1) as controller:
        yield controller


def test_two_axes_move_at_once_and_one_wait_polls_both(sim, controller):
    x, y = controller.axis(1), controller.axis(2)
    assert sim.traffic.commands() == []  # nothing until an axis is used
    y.speed = vantik.SpeedProfile(speed=2000)
    assert x.step(+300, wait=False) is None
    assert y.step(-3000, wait=False) is None
    assert controller.wait() == {1: 300, 2: -3000}
    assert (x.position(), y.position()) == (300, -3000)
    sim.traffic.wait_for("A1?IB", after=10)
    commands = sim.traffic.commands()
    assert commands[:10] == checks(1) + [X_STEP] + checks(2) + [Y_STEP]
    # Until the first axis comes to rest, every round polls both.
    rounds = commands[10 : commands.index("A1?IB", 10)]
    polls = [c for c in rounds if c.endswith("?IA")]
    assert len(polls) > 4
    assert polls[: len(polls) // 2 * 2] == ["A1?IA", "A2?IA"] * (len(polls) // 2)
    assert "E" not in commands


def test_each_axis_is_checked_once_on_its_first_use(sim, controller):
    axis = controller.axis(3)
    assert repr(axis) == "<vantik.Axis 3 of port 1>"
    assert axis.status().text == "Stoppage"
    axis.position()
    controller.stop()  # the log's last line, after every reply before it
    sim.traffic.wait_for("E")
    assert sim.traffic.commands() == checks(3) + ["A3?IB", "A3?IA", "A3?S", "E"]


def test_an_absent_axis_is_refused_on_its_first_use(simulated):
    sim = simulated(1, "--absent-axes", "2")
    with vantik.Controller() as controller:
        with pytest.raises(vantik.AxisNotSelectable):
            controller.axis(2).step(+100)
        controller.stop()  # the log's last line, after every reply before it
    sim.traffic.wait_for("E")
    assert sim.traffic.commands() == ["A2", "A2?IB", "E"]


@pytest.mark.parametrize(
    "stop",
    [
        pytest.param(lambda c: c.stop(), id="controller.stop()"),
        pytest.param(lambda c: c.axis(2).stop(), id="axis.stop()"),
    ],
)
def test_stop_halts_every_axis(sim, controller, stop):
    x, y = controller.axis(1), controller.axis(2)
    x.jog(+1)
    y.jog(-1)
    wait_until(lambda: x.position() > 20 and y.position() < -20, what="both jogs")
    stop(controller)
    at_rest = controller.wait()
    assert set(at_rest) == {1, 2} and at_rest[1] > 0 and at_rest[2] < 0
    assert not controller.axis(1).is_moving() and not controller.axis(2).is_moving()
    sim.traffic.wait_for("E")
    assert sim.traffic.commands().count("E") == 1


def test_a_timeout_on_two_axes_stops_both_and_says_where_they_are(sim, controller):
    controller.axis(1).jog(+1)
    controller.axis(2).step(+100000, wait=False)
    with pytest.raises(vantik.Timeout) as raised:
        controller.wait(1, controller.axis(2), timeout=0.3)
    assert set(raised.value.positions) == {1, 2}
    sim.traffic.wait_for("E")
    assert sim.traffic.commands().count("E") == 1
    at_rest = controller.wait()
    assert all(at_rest[n] >= raised.value.positions[n] > 0 for n in (1, 2))


class FallingSilent:
    """Two axes that move once told to, and a controller that stops answering after some polls
    of the wait."""

    def __init__(self, answered_polls):
        self.moving = set()
        self.polls = 0
        self.answered_polls = answered_polls

    def answer(self, command):
        if command == "E":
            self.moving.clear()
            return None
        axis = command[1]
        if command.endswith("G"):
            self.moving.add(axis)
            return None
        if command.endswith("?IA") and len(self.moving) == 2:
            self.polls += 1
            if self.polls > self.answered_polls:
                return None
        if command.endswith("?IB"):
            return b"\x80\r"
        if command.endswith("?IA"):
            return b"\x80\r" if axis in self.moving else b"\x00\r"
        return b"0\r" if command.endswith("?S") else None


def test_a_controller_falling_silent_in_a_wait_on_two_axes_gets_stop(scripted):
    model = FallingSilent(answered_polls=5)
    line = scripted(model.answer)
    with vantik.Controller() as controller:
        controller.axis(1).step(+5000, wait=False)
        controller.axis(2).step(+5000, wait=False)
        with pytest.raises(vantik.NoReply) as raised:
            controller.wait()
        assert "axis " in str(raised.value)
    wait_until(lambda: line.traffic.commands()[-1] == "E", what="Stop on the line")
    commands = line.traffic.commands()
    silent = [i for i, c in enumerate(commands) if c.endswith("?IA")][-1]
    # The wait's Stop, and the close's while the axes may still move.
    assert set(commands[silent + 1 :]) == {"E"}


def test_ctrl_c_in_a_wait_on_two_axes_sends_stop_then_raises(sim):
    child = run_python(
        "import os, vantik\n"
        "controller = vantik.Controller()\n"
        "controller.axis(1).jog(+1)\n"
        "controller.axis(2).step(+100000, wait=False)\n"
        "print('ready', flush=True)\n"
        "try:\n"
        "    controller.wait()\n"
        "except KeyboardInterrupt:\n"
        "    print('interrupted', flush=True)\n"
        "    os._exit(0)\n"  # no close(): the Stop on the line is the wait's own
        "os._exit(1)\n"
    )
    try:
        assert child.stdout.readline().strip() == "ready"
        wait_until(lambda: sim.traffic.commands().count("A2?IA") > 5, what="the wait's polls")
        child.send_signal(signal.SIGINT)
        assert child.stdout.readline().strip() == "interrupted", child.stderr.read()
        assert child.wait(30) == 0
    finally:
        child.kill()
        child.wait()
    sim.traffic.wait_for("E")
    assert sim.traffic.commands().count("E") == 1


@pytest.mark.parametrize(
    "leave",
    [
        pytest.param(lambda c: c.close(), id="close"),
        pytest.param(lambda c: c.__exit__(RuntimeError, RuntimeError(), None), id="exception"),
    ],
)
def test_leaving_while_one_axis_moves_sends_stop(sim, leave):
    controller = vantik.Controller()
    controller.axis(1).step(+100, wait=True)
    controller.axis(2).jog(+1)
    leave(controller)
    assert controller.closed
    sim.traffic.wait_for("E")
    with pytest.raises(ValueError, match="closed"):
        controller.axis(1)


def test_two_threads_drive_two_axes_at_once(sim, controller):
    reached = {}

    def drive(axis, pulses):
        reached[axis] = controller.axis(axis).step(pulses)

    threads = [threading.Thread(target=drive, args=(n, 1500 * n)) for n in (1, 2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(60)
    assert reached == {1: 1500, 2: 3000}
    # Both waits polled between each other's polls: they ran at once.
    polls = [c for c in sim.traffic.commands() if c.endswith("?IA")]
    assert any({a, b} == {"A1?IA", "A2?IA"} for a, b in zip(polls, polls[1:]))


TWO_PROFILES = """[port1.axis1]
unit = mm
pulses_per_unit = 1000
soft_max = 10

[port1.axis2]
unit = deg
pulses_per_unit = 100
"""


def test_each_axis_has_its_own_profile(sim, controller, axis_profile):
    axis_profile(TWO_PROFILES)
    x, r = controller.axis(1), controller.axis(2)
    assert (x.unit, r.unit) == ("mm", "deg")
    assert (x.limits, r.limits) == ((None, 10.0), (None, None))
    assert x.move_to(2.5) == 2500
    assert r.move_to(2.5) == 250
    with pytest.raises(vantik.SoftLimit):
        x.move_to(12)
    assert r.move_to(12) == 1200
    assert (x.position_units(), r.position_units()) == (2.5, 12.0)


def test_the_readme_s_xy_example_does_what_the_readme_says(sim):
    readme = (pathlib.Path(__file__).parents[2] / "README.md").read_text()
    section = readme.split("### From Python", 1)[1].split("\n### ", 1)[0]
    blocks = [block.split("```", 1)[0] for block in section.split("```python\n")[1:]]
    example = next(block for block in blocks if "vantik.Controller" in block)
    child = run_python(example)
    out, err = child.communicate(timeout=60)
    assert child.returncode == 0, err
    assert out.splitlines() == ["row 0: x 1000, y 500", "row 1: x 2000, y 1000"]
    after = section.split(example, 1)[1]
    said = " ".join(after.split("it prints", 1)[1].split(".\n", 1)[0].split())
    assert said == "`row 0: x 1000, y 500`, then `row 1: x 2000, y 1000`"
