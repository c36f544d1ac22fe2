"""Moves in the profile's unit, and soft limits that no step, jog or move gets past."""

import pytest

import vantik
from conftest import OPENING, REFRESH, assert_nothing_sent, opened, settle

MM = "[port1.axis1]\nunit = mm\npulses_per_unit = 1000\n"
LIMITED = MM + "soft_min = 0\nsoft_max = 50\nposition/load = 12.5\n"


def logged_mark(sim, stage):
    """Where the controller's log stands once it holds everything sent so far."""
    end = settle(sim, stage) + 2 * len(OPENING)
    sim.traffic.wait_count(end)
    return end


def test_unit_and_limits_come_from_the_profile(sim, axis_profile):
    axis_profile(LIMITED)
    with opened(sim) as stage:
        assert (stage.unit, stage.limits) == ("mm", (0.0, 50.0))
        stage.set_position(12345)
        assert stage.position_units() == pytest.approx(12.345)


def test_without_a_profile_nothing_is_set(sim):
    with opened(sim) as stage:
        assert (stage.unit, stage.limits) == (None, (None, None))


@pytest.mark.parametrize(
    "start, move, end",
    [
        pytest.param(0, lambda s: s.move_to(12.5), 12500, id="move_to"),
        pytest.param(1000, lambda s: s.move_by(-0.25), 750, id="move_by"),
        pytest.param(0, lambda s: s.goto("load"), 12500, id="goto"),
        pytest.param(49000, lambda s: (s.jog(+1), s.wait())[1], 50000, id="jog to the limit"),
        pytest.param(1000, lambda s: (s.jog(-1), s.wait())[1], 0, id="jog to the low limit"),
    ],
)
def test_moves_in_the_unit(sim, axis_profile, start, move, end):
    axis_profile(LIMITED)
    with opened(sim) as stage:
        stage.set_position(start)
        assert move(stage) == end == stage.position()


@pytest.mark.parametrize(
    "start, move, error, key, reads",
    [
        # A target fixed wherever the axis is needs no reading to be refused.
        pytest.param(0, lambda s: s.move_to(60), vantik.SoftLimit, "soft-limit", 0, id="move_to"),
        pytest.param(49000, lambda s: s.move_by(2), vantik.SoftLimit, "soft-limit", 1,
                     id="move_by"),
        pytest.param(49000, lambda s: s.step(+1001), vantik.SoftLimit, "soft-limit", 1, id="step"),
        pytest.param(50000, lambda s: s.jog(+1), vantik.SoftLimit, "soft-limit", 1,
                     id="jog at limit"),
        pytest.param(60000, lambda s: s.jog(+1), vantik.SoftLimit, "soft-limit", 1,
                     id="jog outside"),
        pytest.param(0, lambda s: s.goto("nowhere"), vantik.Error, "unknown-position", 0,
                     id="unknown position"),
    ],
)
def test_refused_with_no_move_sent(sim, axis_profile, start, move, error, key, reads):
    axis_profile(LIMITED)
    with opened(sim) as stage:
        stage.set_position(start)
        mark = logged_mark(sim, stage)
        with pytest.raises(error) as raised:
            move(stage)
        assert raised.value.key == key
        # The reading planned from, if any, and the one made now: no move between them.
        assert stage.position() == start
        sim.traffic.wait_count(mark + (reads + 1) * len(REFRESH))
        assert sim.traffic.since(mark) == (reads + 1) * REFRESH


@pytest.mark.parametrize(
    "profile, move, key",
    [
        pytest.param(None, lambda s: s.move_to(1), "no-profile", id="no profile"),
        pytest.param("[port1.axis1]\nsoft_max = 5\n", lambda s: s.position_units(),
                     "no-profile", id="no scale"),
        pytest.param("[port1.axis1]\npulses_per_unit = none\n", lambda s: s.step(+10), "bad-profile",
                     id="bad profile"),
    ],
)
def test_profile_errors(sim, axis_profile, profile, move, key):
    if profile:
        axis_profile(profile)
    with opened(sim) as stage:
        mark = logged_mark(sim, stage)
        with pytest.raises(vantik.Error) as raised:
            move(stage)
        assert raised.value.key == key
        assert_nothing_sent(sim, stage, mark)


def no_pulse_count(what, units):
    return (f"{what} {units} mm comes to no pulse count that one move can go "
            "(8000000 pulses at most)")


@pytest.mark.parametrize(
    "move, message",
    [
        # Once a step of 0 pulses that answered as done.
        pytest.param(lambda s: s.move_by(1e16), no_pulse_count("distance", "1e+16"), id="by 1e16"),
        pytest.param(lambda s: s.move_by(-9.3e15), no_pulse_count("distance", "-9.3e+15"),
                     id="by -9.3e15"),
        # Once a target of -9223372036854775808 pulses.
        pytest.param(lambda s: s.move_to(1e308), no_pulse_count("target", "1e+308"),
                     id="to 1e308"),
        pytest.param(lambda s: s.move_by(8000.001),
                     "target 8000.001 mm (8000001 pulses) is 8000001 pulses away; one move goes "
                     "8000000 at most", id="a pulse beyond one move"),
    ],
)
def test_numbers_beyond_one_move_are_too_far(sim, axis_profile, move, message):
    axis_profile(MM)
    with opened(sim) as stage:
        mark = logged_mark(sim, stage)
        with pytest.raises(vantik.Error) as raised:
            move(stage)
        assert (raised.value.key, raised.value.message) == ("too-far", message)
        # The reading planned from, and the one made now: no move between them.
        assert stage.position() == 0
        sim.traffic.wait_count(mark + 2 * len(REFRESH))
        assert sim.traffic.since(mark) == 2 * REFRESH


@pytest.mark.parametrize("units", [float("nan"), float("inf"), float("-inf")])
def test_a_unit_that_is_no_number_is_refused(sim, axis_profile, units):
    axis_profile(MM)
    with opened(sim) as stage:
        mark = logged_mark(sim, stage)
        with pytest.raises(vantik.InvalidNumber):
            stage.move_to(units)
        assert_nothing_sent(sim, stage, mark)


def test_halves_go_to_the_even_pulse_and_limits_read_as_obeyed(sim, axis_profile):
    axis_profile(MM + "soft_min = -0.0005\nsoft_max = 50.0005\n")
    with opened(sim) as stage:
        assert stage.move_to(0.0025) == 2
        assert stage.move_to(0.0035) == 4
        assert stage.move_to(50.0005) == 50000
        with pytest.raises(vantik.SoftLimit) as raised:
            stage.move_to(50.0006)
        assert raised.value.message == (
            "target 50.001 mm (50001 pulses) lies beyond soft_max 50 mm")


UTF16 = "[port1.axis1]\nsoft_max = 5\n".encode("utf-16")


@pytest.mark.parametrize(
    "text, message",
    [
        pytest.param("[port1.axis1]\nsoft_max 5\n",
                     ':2: [port1.axis1] "soft_max 5" is not a group header, key = value, a '
                     "comment or a blank line", id="no equals sign"),
        pytest.param("[port1.axis1]\nsoft_max = 5\nsoft_max = 50\n",
                     ":3: [port1.axis1] soft_max is set again (first on line 2)",
                     id="a repeated key"),
        pytest.param("[port1.axis1]\n[port1.axis1]\n",
                     ":2: [port1.axis1] the group appears again (first on line 1)",
                     id="a repeated group"),
        pytest.param(UTF16, ":1: is UTF-16 text: a profile is UTF-8", id="UTF-16"),
        pytest.param("[port1.axis1]\nunit = " + "m" * 300 + "\n",
                     ":2: [port1.axis1] unit is longer than 256 characters", id="a long value"),
        pytest.param(MM + "soft_min = 0.0003\nsoft_max = 0.0007\n",
                     ":5: [port1.axis1] soft_max 0.0007 and soft_min 0.0003 leave no whole pulse "
                     "between them (1 to 0 pulses)", id="limits that cross once rounded"),
    ],
)
def test_a_profile_line_that_does_not_count_keeps_the_axis_still(sim, axis_profile, text,
                                                                   message):
    path = axis_profile(text)
    with opened(sim) as stage:
        mark = logged_mark(sim, stage)
        for move in (lambda: stage.step(+10), lambda: stage.move_by(1), lambda: stage.jog(+1)):
            with pytest.raises(vantik.Error) as raised:
                move()
            assert (raised.value.key, raised.value.message) == ("bad-profile", f"{path}{message}")
        assert_nothing_sent(sim, stage, mark)


def test_a_link_to_nothing_keeps_the_axis_still(sim, axis_profile):
    path = axis_profile(MM)
    path.unlink()
    path.symlink_to(path.parent / "gone.conf")
    with opened(sim) as stage:
        with pytest.raises(vantik.Error) as raised:
            stage.step(+10)
        assert raised.value.key == "bad-profile"
        assert raised.value.message == (
            f"{path} is a link to {path.parent}/gone.conf, which does not exist")
