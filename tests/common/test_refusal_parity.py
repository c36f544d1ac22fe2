"""One refusal, one wording: each row is refused through `vantik --json`, the module and a
Tango client, and all three give the same key and message, naming the value and the range."""

import json
import math
import os
import pathlib
import re
import subprocess
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tango"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from simulated_line import PROGRAM_ENV, SimulatedController, axis_profile  # noqa: E402,F401
from conftest import TangoServer  # noqa: E402

import tango  # noqa: E402
import vantik  # noqa: E402  only once every port leads into the private directory

COMMAND = os.environ.get("VANTIK_COMMAND", "vantik")
# The module and the command on port 1, the server on port 2: the same profile on both.
PROFILE = "unit = mm\npulses_per_unit = 1000\nsoft_min = -5\nsoft_max = 50\nposition/load = 12.5\n"


def set_speed(stage, **profile):
    stage.speed = vantik.SpeedProfile(**profile)


ROWS = [
    pytest.param(["origin", "9"], lambda s: s.origin(9), lambda a: a.Home(9),
                 "invalid-number", "origin type 9: origin types are 1 to 5", id="origin type"),
    pytest.param(["--speed", "0", "step", "+1"], lambda s: set_speed(s, speed=0) or s.step(1),
                 lambda a: a.write_attribute("Velocity", 0),
                 "invalid-number", "driving speed 0: driving speeds are 1 to 999999",
                 id="driving speed"),
    pytest.param(["--initial-speed", "9", "step", "+1"],
                 lambda s: set_speed(s, initial=9) or s.step(1),
                 lambda a: a.write_attribute("Base_rate", 9),
                 "invalid-number", "initial speed 9: initial speeds are 10 to 9999",
                 id="initial speed"),
    # Without a scale the server's value counts pulses, as the others' always do.
    pytest.param(["set-position", "8000001"], lambda s: s.set_position(8000001),
                 lambda a: a.DefinePosition(8000001), "invalid-number",
                 "position 8000001: positions are -8000000 to 8000000 pulses", id="preset",
                 marks=pytest.mark.unscaled),
    pytest.param(["move-by", "1e999"], lambda s: s.move_by(math.inf),
                 lambda a: a.MoveRelative(math.inf), "invalid-number",
                 "distance inf: a distance is a finite number in the axis's unit",
                 id="no finite distance"),
    # As a script's language writes them: the command reads them as the others' doubles.
    pytest.param(["move-by", "nan"], lambda s: s.move_by(math.nan),
                 lambda a: a.MoveRelative(math.nan), "invalid-number",
                 "distance nan: a distance is a finite number in the axis's unit",
                 id="a distance that is no number"),
    pytest.param(["move-to", "--", "-inf"], lambda s: s.move_to(-math.inf),
                 lambda a: a.write_attribute("Position", -math.inf), "invalid-number",
                 "target -inf: a target is a finite number in the axis's unit",
                 id="an infinite place"),
    pytest.param(["move-by", "60"], lambda s: s.move_by(60), lambda a: a.MoveRelative(60),
                 "soft-limit", "target 60 mm (60000 pulses) lies beyond soft_max 50 mm",
                 id="beyond a soft limit"),
    # Refused before Tango's own check of max_value, in the same words.
    pytest.param(["move-to", "60"], lambda s: s.move_to(60),
                 lambda a: a.write_attribute("Position", 60), "soft-limit",
                 "target 60 mm (60000 pulses) lies beyond soft_max 50 mm",
                 id="a place beyond a soft limit"),
    pytest.param(["goto", "nowhere"], lambda s: s.goto("nowhere"),
                 lambda a: a.GoTo("nowhere"), "unknown-position",
                 'no position "nowhere" in [port{port}.axis1]', id="unknown position"),
]


def refused_by_command(arguments):
    done = subprocess.run([COMMAND, "--json", "--port", "1", *arguments], env=PROGRAM_ENV,
                          capture_output=True, text=True, timeout=30)
    answer = json.loads(done.stdout.splitlines()[-1])
    return answer["error"], answer["message"]


def refused_by_module(act):
    with vantik.open(port=1) as stage:
        with pytest.raises(vantik.Error) as raised:
            act(stage)
    return raised.value.key, raised.value.message


def refused_by_server(act, axis):
    with pytest.raises(tango.DevFailed) as raised:
        act(axis)
    error = raised.value.args[0]
    # The description names the argument after the message, as the command's text does.
    return error.reason, re.sub(r" \([A-Za-z_]+\)$", "", error.desc)


@pytest.fixture
def lines(axis_profile):
    """lines(scaled): port 1 for the command and the module, port 2 for the server, the same
    profile on both when scaled; the server's axis."""
    started = []

    def start(scaled):
        if scaled:
            axis_profile("".join(f"[port{port}.axis1]\n{PROFILE}" for port in (1, 2)))
        started.extend([SimulatedController(1), SimulatedController(2)])
        server = TangoServer(port=2, axes="1")
        started.append(server)
        return server.proxy(1)

    yield start
    for each in reversed(started):
        each.end() if isinstance(each, TangoServer) else each.stop()


@pytest.mark.parametrize("command, module, client, key, message", ROWS)
def test_each_refusal_has_one_key_and_one_message(request, lines, command, module, client,
                                                  key, message):
    axis = lines(scaled=not request.node.get_closest_marker("unscaled"))
    assert refused_by_command(command) == (key, message.format(port=1))
    assert refused_by_module(module) == (key, message.format(port=1))
    assert refused_by_server(client, axis) == (key, message.format(port=2))
