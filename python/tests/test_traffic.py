"""Each operation puts on the line what the vantik command sends for the same action."""

import pytest

import vantik
from conftest import SimulatedController, run_command


def busy(reply):
    return reply.startswith("0x") and int(reply.split()[0], 16) & 0x80 != 0


def shape(exchanges):
    """The commands with what timing decides folded away: a run of one poll becomes one, and
    a refresh among the busy polls of a wait goes."""
    lines = [
        (command + (" busy" if command.endswith("?IA") and busy(reply) else ""), command)
        for command, reply in exchanges
    ]
    changed = True
    while changed:
        changed = False
        for i in range(len(lines) - 3):
            refresh = [command.split("?")[-1] for _, command in lines[i : i + 3]]
            if refresh == ["IB", "IA", "S"] and lines[i + 1][0].endswith(" busy") and \
                    lines[i + 3][1].endswith("?IA"):
                del lines[i : i + 3]
                changed = True
                break
        folded = [line for j, line in enumerate(lines) if j == 0 or line != lines[j - 1]]
        changed |= len(folded) != len(lines)
        lines = folded
    return [text for text, _ in lines]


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


@pytest.mark.parametrize("action, shell_lines", ROWS)
def test_traffic_is_the_command_s(action, shell_lines):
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
