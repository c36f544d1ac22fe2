"""Each operation puts on the line what the vantik command sends for the same action."""

import pytest

import vantik
from conftest import SimulatedController, run_command


def shape(exchanges):
    """The commands with what timing decides folded away: a run of polls becomes one, and a
    refresh just before a poll goes (one among the polls of a wait, or the one before it)."""
    commands = [command for command, _ in exchanges]
    changed = True
    while changed:
        folded = [c for i, c in enumerate(commands) if i == 0 or c != commands[i - 1]]
        changed = len(folded) != len(commands)
        commands = folded
        for i in range(len(commands) - 3):
            if [c.split("?")[-1] for c in commands[i : i + 4]] == ["IB", "IA", "S", "IA"]:
                del commands[i : i + 3]
                changed = True
                break
    return commands


def with_profile(stage):
    stage.speed = vantik.SpeedProfile(initial=150, rate=300, speed=2000)
    stage.step(-300)


def jog_stop_wait(stage):
    stage.jog(+1)
    stage.stop()
    stage.status()
    stage.wait()


ROWS = [
    pytest.param(lambda s: None, [], id="open"),
    pytest.param(lambda s: s.status(), ["status"], id="status"),
    pytest.param(lambda s: s.position(), ["position"], id="position"),
    pytest.param(lambda s: s.step(+500), ["step +500"], id="step"),
    pytest.param(
        with_profile, ["step -300 --initial-speed 150 --rate 300 --speed 2000"], id="profile"
    ),
    pytest.param(
        lambda s: (s.step(+400, wait=False), s.wait()), ["step +400"], id="step then wait"
    ),
    pytest.param(lambda s: s.origin(3), ["origin 3"], id="origin"),
    pytest.param(jog_stop_wait, ["jog +", "stop", "wait"], id="jog stop wait"),
    pytest.param(lambda s: s.set_position(-250), ["set-position -250"], id="set position"),
    pytest.param(lambda s: s.select_axis(2), ["axis 2"], id="select axis"),
    pytest.param(lambda s: s.wait(), ["wait"], id="wait at rest"),
]


LIMITED_MM = """[port1.axis1]
unit = mm
pulses_per_unit = 1000
soft_min = 0
soft_max = 50
position/load = 12.5
"""

PROFILE_ROWS = [
    pytest.param(lambda s: s.move_to(12.5), ["move-to 12.5"], id="move_to"),
    pytest.param(lambda s: s.move_by(0.5), ["move-by 0.5"], id="move_by"),
    pytest.param(lambda s: s.goto("load"), ["goto load"], id="goto"),
    pytest.param(lambda s: s.step(+500), ["step +500"], id="step within limits"),
]


@pytest.mark.parametrize("action, shell_lines", ROWS)
def test_traffic_is_the_command_s(action, shell_lines):
    assert_same_traffic(action, shell_lines)


@pytest.mark.parametrize("action, shell_lines", PROFILE_ROWS)
def test_traffic_with_a_profile_is_the_command_s(axis_profile, action, shell_lines):
    axis_profile(LIMITED_MM)
    assert_same_traffic(action, shell_lines)


def assert_same_traffic(action, shell_lines):
    ours = SimulatedController(1)
    try:
        with vantik.open(port=1, axis=1) as stage:
            action(stage)
    finally:
        ours.stop()

    theirs = SimulatedController(1)
    try:
        # It connects as it starts, as opening does.
        done = run_command("shell", input="".join(line + "\n" for line in shell_lines))
        assert done.returncode == 0, done.stdout + done.stderr
    finally:
        theirs.stop()

    assert shape(ours.traffic.exchanges()) == shape(theirs.traffic.exchanges())
    assert ours.traffic.commands()[:4] == ["A1", "A1?IB", "A1?IA", "A1?S"]
