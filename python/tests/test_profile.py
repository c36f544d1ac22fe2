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
    "start, move, error, key",
    [
        pytest.param(0, lambda s: s.move_to(60), vantik.SoftLimit, "soft-limit", id="move_to"),
        pytest.param(49000, lambda s: s.move_by(2), vantik.SoftLimit, "soft-limit", id="move_by"),
        pytest.param(49000, lambda s: s.step(+1001), vantik.SoftLimit, "soft-limit", id="step"),
        pytest.param(50000, lambda s: s.jog(+1), vantik.SoftLimit, "soft-limit", id="jog at limit"),
        pytest.param(60000, lambda s: s.jog(+1), vantik.SoftLimit, "soft-limit", id="jog outside"),
        pytest.param(0, lambda s: s.goto("nowhere"), vantik.Error, "unknown-position",
                     id="unknown position"),
    ],
)
def test_refused_with_no_move_sent(sim, axis_profile, start, move, error, key):
    axis_profile(LIMITED)
    with opened(sim) as stage:
        stage.set_position(start)
        mark = logged_mark(sim, stage)
        with pytest.raises(error) as raised:
            move(stage)
        assert raised.value.key == key
        # The reading planned from, and the one made now: no move between them.
        assert stage.position() == start
        sim.traffic.wait_count(mark + 2 * len(REFRESH))
        assert sim.traffic.since(mark) == 2 * REFRESH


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
