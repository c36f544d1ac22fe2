"""Position in the axis profile's unit, its soft limits on the attribute, named positions; what
clients are shown of the profile, and when it changes."""

import time

import pint
import pytest
import tango

from conftest import failure_reason, wait_state, wait_until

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


@pytest.mark.parametrize(
    "profile, unit, display",
    [
        pytest.param("", "count", "%.0f", id="pulses"),
        pytest.param(MM, "mm", "%.3f", id="1000 pulses per mm"),
        pytest.param("[port1.axis1]\nunit = deg\npulses_per_unit = 400\n", "deg", "%.3f",
                     id="400 pulses per degree"),
        pytest.param("[port1.axis1]\nunit = um\npulses_per_unit = 0.5\n", "um", "%.0f",
                     id="2 um a pulse"),
    ],
)
def test_position_shows_as_many_decimals_as_one_pulse_needs(axis_profile, sim, serve, profile,
                                                            unit, display):
    if profile:
        axis_profile(profile)
    config = serve().proxy(1).get_attribute_config("Position")
    assert (config.unit, config.format) == (unit, display)


def test_every_unit_is_one_that_taurus_reads(sim, server):
    # Taurus reads units through pint's own registry, and warns of any it does not know.
    registry = pint.UnitRegistry()
    axis = server.proxy(1)
    for name in ("Position", "DialPosition", "Velocity", "Base_rate", "Acceleration"):
        unit = axis.get_attribute_config(name).unit
        assert unit and registry.parse_units(unit) is not None, name
    assert axis.get_attribute_config("DialPosition").format == "%.0f"


def test_init_announces_what_a_changed_profile_changes(axis_profile, sim, serve):
    axis_profile(LIMITED)
    axis = serve().proxy(1)
    shown = []
    axis.subscribe_event("Position", tango.EventType.ATTR_CONF_EVENT,
                         lambda event: event.err or shown.append(event.attr_conf))
    wait_until(lambda: shown, what="the configuration on subscribing")
    assert (shown[0].unit, shown[0].format, shown[0].max_value) == ("mm", "%.3f", "50")
    # An event pushed before the server has taken the subscription is lost, and under load that
    # takes a while: a State event, subscribed to after it, shows both taken. Init pushes the
    # state afresh; with nothing changed it announces nothing, so the next event is the new look.
    states = []
    axis.subscribe_event("State", tango.EventType.CHANGE_EVENT, states.append)

    def pushed_afresh():
        before = len(states)
        axis.Init()
        deadline = time.monotonic() + 1
        while len(states) == before and time.monotonic() < deadline:
            time.sleep(0.005)
        return len(states) > before

    wait_until(pushed_afresh, 60, "a State event after Init")
    axis_profile("[port1.axis1]\nunit = um\npulses_per_unit = 1\nsoft_max = 50000\n")
    axis.Init()
    wait_until(lambda: len(shown) > 1, what="the configuration after Init")
    assert (shown[1].unit, shown[1].format, shown[1].min_value, shown[1].max_value) == (
        "um", "%.0f", "Not specified", "50000")
    assert {config.unit for config in shown[1:]} == {"um"}  # Tango may send an event twice


def test_a_profile_changed_without_init_moves_nothing_until_init(sim, axis_profile, serve):
    axis_profile(LIMITED)
    axis = serve().proxy(1)
    # The scale goes from 1000 to 100 pulses per mm, behind the clients' backs.
    axis_profile(LIMITED.replace("pulses_per_unit = 1000", "pulses_per_unit = 100"))
    mark = sim.traffic.mark()
    for act in (lambda: axis.write_attribute("Position", 40), lambda: axis.MoveRelative(1),
                lambda: axis.GoTo("load"), lambda: axis.DefinePosition(1)):
        with pytest.raises(tango.DevFailed) as refused:
            act()
        assert refused.value.args[0].reason == "bad-profile"
        assert "Init reads it again" in refused.value.args[0].desc
    assert sim.traffic.moves_since(mark) == []
    axis.Init()
    mark = sim.traffic.mark()
    axis.Position = 40
    assert sim.traffic.moves_since(mark) == ["A1#L100R200F1000P4000UG"]
