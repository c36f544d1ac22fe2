"""Position in the axis profile's unit, its soft limits on the attribute, named positions."""

import pytest
import tango

from conftest import failure_reason, wait_state

MM = "[port1.axis1]\nunit = mm\npulses_per_unit = 1000\n"
LIMITED = MM + "soft_min = -5\nsoft_max = 50\nposition/load = 12.5\n"


@pytest.fixture
def limited(axis_profile, sim, serve):
    axis_profile(LIMITED)
    axis = serve().proxy(1)
    axis.Velocity = 50000
    return axis


def test_the_unit_and_soft_limits_are_the_attributes_own(limited):
    config = limited.get_attribute_config("Position")
    assert (config.unit, float(config.min_value), float(config.max_value)) == ("mm", -5, 50)
    assert limited.Step_per_unit == 1000


@pytest.mark.parametrize(
    "act, sent, position",
    [
        pytest.param(lambda a: a.write_attribute("Position", 2.5), "A1#L100R200F50000P2500UG", 2.5,
                     id="Position write"),
        pytest.param(lambda a: a.MoveRelative(-0.75), "A1#L100R200F50000P750DG", -0.75,
                     id="MoveRelative"),
        pytest.param(lambda a: a.GoTo("load"), "A1#L100R200F50000P12500UG", 12.5, id="GoTo"),
    ],
)
def test_moves_in_the_unit(sim, limited, act, sent, position):
    mark = sim.traffic.mark()
    act(limited)
    assert sim.traffic.moves_since(mark) == [sent]
    wait_state(limited, tango.DevState.ON)
    assert limited.Position == pytest.approx(position)
    assert limited.DialPosition == round(position * 1000)


def test_define_position_is_in_the_unit_too(sim, limited):
    mark = sim.traffic.mark()
    limited.DefinePosition(1.25)
    assert sim.traffic.moves_since(mark) == ["A1#S1250"]


@pytest.mark.parametrize(
    "act, reason",
    [
        pytest.param(lambda a: a.MoveRelative(60), "soft-limit", id="MoveRelative past soft_max"),
        pytest.param(lambda a: a.MoveRelative(-5.001), "soft-limit", id="just below soft_min"),
        pytest.param(lambda a: a.GoTo("park"), "unknown-position", id="GoTo an unknown name"),
        # Refused in the command's words before Tango's own check of max_value.
        pytest.param(lambda a: a.write_attribute("Position", 50.5), "soft-limit",
                     id="Position past max_value"),
        pytest.param(lambda a: a.write_attribute("Position", -6), "soft-limit",
                     id="Position below min_value"),
    ],
)
def test_a_move_outside_the_limits_is_refused(sim, limited, act, reason):
    mark = sim.traffic.mark()
    assert failure_reason(lambda: act(limited)) == reason
    assert sim.traffic.moves_since(mark) == []


def test_a_profile_that_cannot_be_trusted_moves_nothing(sim, axis_profile, serve):
    axis_profile(MM + "soft_max = five\n")
    axis = serve().proxy(1)
    mark = sim.traffic.mark()
    assert failure_reason(lambda: axis.MoveRelative(1)) == "bad-profile"
    assert failure_reason(lambda: axis.Position) == "bad-profile"
    assert axis.DialPosition == 0
    assert sim.traffic.moves_since(mark) == []
