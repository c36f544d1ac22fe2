"""Failures as exceptions: each class with the command's key and message, and
numbers refused before anything is sent."""

import json
import os
import pathlib

import pytest

import vantik
from conftest import RUNTIME_DIR, assert_nothing_sent, opened, run_command


def controller(check=b"\x80\r", status=b"\x00\r", position=b"0\r"):
    """A scripted controller's answers: None for a reply that never comes."""

    def answer(command):
        if command.endswith("?IB"):
            return check
        if command.endswith("?IA"):
            return status
        if command.endswith("?S"):
            return position
        return None

    return answer


def falling_silent(answers):
    """Answers while connecting, then nothing."""
    count = {"queries": 0}
    talking = controller()

    def answer(command):
        if "?" in command:
            count["queries"] += 1
        return talking(command) if count["queries"] <= answers else None

    return answer


class Provoke:
    """Gives each row the controllers it needs and closes what it opened."""

    def __init__(self, simulated, scripted):
        self.simulated = simulated
        self.scripted = scripted
        self.opened = []

    def open(self, **arguments):
        stage = vantik.open(**arguments)
        self.opened.append(stage)
        return stage


def port_absent(p):
    return lambda: vantik.open(port=2), ["--port", "2", "status"]


def device_absent(p):
    missing = str(RUNTIME_DIR / "no-such-device")
    return lambda: vantik.open(device=missing), ["--device", missing, "status"]


def port_in_use(p):
    p.simulated(1)
    p.open(port=1)
    return lambda: vantik.open(port=1), ["status"]


def axis_not_selectable(p):
    p.simulated(1, "--absent-axes", "2")
    return lambda: vantik.open(axis=2), ["--axis", "2", "status"]


def axis_busy(p):
    p.simulated(1)
    stage = p.open()
    stage.jog(+1)
    return lambda: stage.step(+100), None


def timeout(p):
    p.simulated(1)
    stage = p.open()
    return lambda: stage.step(+100000, timeout=0.3), None


def scripted(answer):
    def provoke(p):
        p.scripted(answer)
        return lambda: vantik.open(), ["status"]

    return provoke


def line_gone(p):
    line = p.scripted(controller())
    stage = p.open()
    line.hang_up()
    return stage.status, None


def link_failed_before(p):
    p.scripted(falling_silent(3))
    stage = p.open()
    with pytest.raises(vantik.NoReply):
        stage.position()
    return stage.position, None


STATUS_BOX = "RS232C communication error: binary data receiving"
TEXT_BOX = "RS232C communication error: message receiving"

ROWS = [
    (port_absent, vantik.PortError, "port-absent", "Commport cannot be opened"),
    (device_absent, vantik.PortError, "port-absent", "Commport cannot be opened"),
    (port_in_use, vantik.PortError, "port-in-use", "Commport cannot be opened"),
    (axis_not_selectable, vantik.AxisNotSelectable, "axis-not-selectable",
     "Axis selection is impossible"),
    (axis_busy, vantik.AxisBusy, "axis-busy", "the axis is busy: nothing was sent"),
    (timeout, vantik.Timeout, "timeout", "the axis did not stop in time: Stop sent"),
    (scripted(controller(status=None)), vantik.NoReply, "no-status-reply", STATUS_BOX),
    (scripted(controller(position=None)), vantik.NoReply, "no-text-reply", TEXT_BOX),
    (scripted(controller(status=b"\x00\x00\r")), vantik.BadReply, "bad-status-reply",
     STATUS_BOX),
    (scripted(controller(position=b"none\r")), vantik.BadReply, "bad-text-reply", TEXT_BOX),
    (line_gone, vantik.LinkBroken, "no-status-reply", STATUS_BOX),
    (link_failed_before, vantik.LinkBroken, "link-not-ready",
     "Commport transmission error has occured"),
]
IDS = [
    "port absent", "device absent", "port in use", "axis not selectable", "axis busy",
    "timeout", "no status reply", "no position reply", "stray status bytes",
    "position no number", "line gone", "link failed before",
]


@pytest.mark.parametrize("provoke, error, key, message", ROWS, ids=IDS)
def test_a_failure_raises_its_class_with_the_command_s_key(
    simulated, scripted, provoke, error, key, message
):
    p = Provoke(simulated, scripted)
    try:
        fail, command = provoke(p)
        with pytest.raises(error) as raised:
            fail()
        assert isinstance(raised.value, vantik.Error)
        assert (raised.value.key, raised.value.message) == (key, message)
        if command:
            answer = json.loads(run_command("--json", *command).stdout)
            assert (answer["error"], answer["message"]) == (key, message)
    finally:
        for stage in p.opened:
            stage.close()


def test_a_port_error_says_which_device_and_why(sim):
    with vantik.open():
        with pytest.raises(vantik.PortError) as raised:
            vantik.open()
    assert raised.value.device == sim.device
    assert raised.value.reason == "Device or resource busy"
    # The holder is this very process, which opened the port first.
    assert str(raised.value) == (f"Commport cannot be opened: {sim.device}: Device or resource "
                                 f"busy; held by {pathlib.Path('/proc/self/comm').read_text().strip()} "
                                 f"(process {os.getpid()})")


def test_a_timeout_stops_the_axis_and_says_where_it_was(sim):
    with vantik.open() as stage:
        with pytest.raises(vantik.Timeout) as raised:
            stage.step(+100000, timeout=0.3)
        sim.traffic.wait_for("E")
        assert 0 < raised.value.position < 100000
        stage.wait()


def set_speed(**profile):
    def action(stage):
        stage.speed = vantik.SpeedProfile(**profile)

    return action


NUMBER_ROWS = [
    pytest.param([lambda s: s.step(8000001)], "pulses", "step 8000001: steps are 0 to 8000000 pulses",
                 ["step", "+8000001"], id="step too far"),
    pytest.param([lambda s: s.step(-8000001)], "pulses", "step -8000001: steps are 0 to 8000000 pulses",
                 ["step", "-8000001"], id="step too far back"),
    pytest.param([set_speed(initial=9), lambda s: s.step(1)], "initial",
                 "initial speed 9: initial speeds are 10 to 9999",
                 ["--initial-speed", "9", "step", "+1"],
                 id="initial speed, step"),
    pytest.param([set_speed(initial=9), lambda s: s.jog(+1)], "initial",
                 "initial speed 9: initial speeds are 10 to 9999",
                 ["--initial-speed", "9", "jog", "+"],
                 id="initial speed, jog"),
    pytest.param([set_speed(rate=0), lambda s: s.jog(-1)], "rate",
                 "acceleration rate 0: acceleration rates are 1 to 9999", ["--rate", "0", "jog", "-"],
                 id="rate, jog"),
    pytest.param([set_speed(rate=10000), lambda s: s.origin(1)], "rate",
                 "acceleration rate 10000: acceleration rates are 1 to 9999",
                 ["--rate", "10000", "origin", "1"],
                 id="rate, origin"),
    pytest.param([set_speed(speed=10**30), lambda s: s.step(1)], "speed",
                 "driving speed 1" + "0" * 30 + ": driving speeds are 1 to 999999",
                 ["--speed", "1" + "0" * 30, "step", "+1"],
                 id="speed far beyond"),
    pytest.param([set_speed(initial=9, speed=0), lambda s: s.step(9000000)], "initial",
                 "initial speed 9: initial speeds are 10 to 9999",
                 ["--initial-speed", "9", "--speed", "0", "step", "+9000000"],
                 id="the first field refused"),
    pytest.param([lambda s: s.set_position(8000001)], "position",
                 "position 8000001: positions are -8000000 to 8000000 pulses",
                 ["set-position", "8000001"],
                 id="position"),
    pytest.param([lambda s: s.origin(6)], "origin", "origin type 6: origin types are 1 to 5",
                 ["origin", "6"], id="origin type"),
    pytest.param([lambda s: s.select_axis(0)], "axis", "axis 0: axes are 1 to 6",
                 None, id="axis"),
    pytest.param([lambda s: s.jog(0)], "direction", "jog takes +1 or -1", None,
                 id="jog direction"),
    pytest.param([lambda s: s.wait(timeout=0)], "timeout",
                 "timeout 0: timeouts are more than 0 and at most 1000000 seconds", None,
                 id="timeout"),
    pytest.param([lambda s: vantik.open(port=6)], "port", "port 6: ports are 1 to 5",
                 None, id="port"),
]


@pytest.mark.parametrize("actions, field, message, command", NUMBER_ROWS)
def test_a_number_out_of_range_is_refused_before_anything_is_sent(
    sim, actions, field, message, command
):
    with opened(sim) as stage:
        mark = sim.traffic.mark()
        *setup, refused = actions
        for action in setup:
            action(stage)
        with pytest.raises(vantik.InvalidNumber) as raised:
            refused(stage)
        assert_nothing_sent(sim, stage, mark)
    assert isinstance(raised.value, ValueError)
    assert (raised.value.key, raised.value.message, raised.value.field) == (
        "invalid-number",
        message,
        field,
    )
    if command:
        answer = json.loads(run_command("--json", *command).stdout)
        assert (answer["error"], answer["message"]) == ("invalid-number", message)


@pytest.mark.parametrize(
    "refused",
    [
        pytest.param(lambda s: s.step(2.5), id="step by a float"),
        pytest.param(lambda s: s.step("500"), id="step by a text"),
        pytest.param(lambda s: s.set_position(1e3), id="position as a float"),
        pytest.param(lambda s: vantik.SpeedProfile(speed=1500.0), id="speed as a float"),
    ],
)
def test_only_whole_numbers_are_taken(sim, refused):
    with opened(sim) as stage:
        mark = sim.traffic.mark()
        with pytest.raises(TypeError):
            refused(stage)
        assert_nothing_sent(sim, stage, mark)
