"""What a client reads is what the controller said at a known time, and what a form's write field
holds is where the axis was sent or where it stopped, whoever moved it."""

import json
import os
import subprocess

import pytest
import tango

from conftest import wait_state, wait_until

LONG_MOVE = "A1#L100R200F1000P200000UG"


def set_point(axis, name="Position"):
    return axis.read_attribute(name).w_value


def test_set_points_start_as_the_axis_is(sim, serve):
    earlier = serve(axes="1")
    earlier.proxy(1).DefinePosition(777)
    earlier.end()
    axis = serve(axes="1").proxy(1)
    assert [set_point(axis, name) for name in ("Position", "Velocity", "Base_rate",
                                               "Acceleration")] == [777, 1000, 100, 200]


def stop_under_way(axis):
    axis.MoveRelative(200000)
    wait_until(lambda: axis.Position > 0, what="the move under way")
    axis.Stop()


@pytest.mark.parametrize(
    "act, sent_to, rests_at",
    [
        pytest.param(lambda a: a.write_attribute("Position", 1500), 1500, 1500,
                     id="Position write"),
        pytest.param(lambda a: a.MoveRelative(-300), -300, -300, id="MoveRelative"),
        pytest.param(lambda a: a.DefinePosition(-250), None, -250, id="DefinePosition"),
        pytest.param(lambda a: (a.DefinePosition(500), a.Home(1)), None, 0, id="Home"),
        pytest.param(stop_under_way, None, None, id="Stop"),
    ],
)
def test_the_set_point_follows_another_clients_moves(sim, server, act, sent_to, rests_at):
    mover, watcher = server.proxy(1), server.proxy(1)
    assert set_point(watcher) == 0
    act(mover)
    if sent_to is not None:
        wait_until(lambda: set_point(watcher) == sent_to, what=f"set-point {sent_to} while moving")
    wait_state(watcher, tango.DevState.ON)
    # Once at rest, where it came to rest: an Apply of the form sends nothing anywhere else.
    wait_until(lambda: set_point(watcher) == watcher.Position, what="set-point at rest")
    if rests_at is not None:
        assert watcher.Position == rests_at


def test_a_refused_speed_leaves_the_set_point_on_the_speed_in_use(sim, server):
    axis = server.proxy(1)
    with pytest.raises(tango.DevFailed):
        axis.Velocity = 0
    assert (axis.Velocity, set_point(axis, "Velocity")) == (1000, 1000)


def test_a_reading_carries_the_time_of_its_poll(sim, server):
    axis = server.proxy(1)
    # Reads between two polls at rest give the one poll's time, not their own.
    stamps = {axis.read_attribute(name).time.totime()
              for name in ("Position", "DialPosition", "Limit_switches", "Position")}
    assert len(stamps) == 1


def vantik(*arguments):
    return subprocess.run([os.environ.get("VANTIK_COMMAND", "vantik"), *arguments],
                          capture_output=True, text=True, timeout=30)


def polls_apart(sim, after, count):
    """The time from the first to the last of count status queries of axis 1 after index
    after."""
    sim.traffic.wait_for_polls(count, after)
    polls = [i for i, command in enumerate(sim.traffic.commands()) if i >= after
             and command == "A1?IA"][:count]
    return sim.traffic.time_of(polls[-1]) - sim.traffic.time_of(polls[0])


def test_an_axis_found_moving_is_polled_quickly(sim, serve):
    started = vantik("--json", "--port", "1", "step", "+200000", "--no-wait")
    assert json.loads(started.stdout)["moving"], started.stdout + started.stderr
    mark = sim.traffic.mark()
    axis = serve(axes="1").proxy(1)
    assert axis.state() == tango.DevState.MOVING
    # Six polls at 100 ms take half a second, at rest's pace five.
    assert polls_apart(sim, mark, 6) < 2.5
    axis.Stop()


@pytest.mark.parametrize("path", ["this server", "another program"])
def test_a_stop_is_followed_by_a_poll_within_100_ms(sim, server, path):
    axis = server.proxy(1)
    axis.MoveRelative(200000)
    moved = sim.traffic.index_of(LONG_MOVE)
    if path == "this server":
        axis.Stop()
    else:
        assert vantik("--port", "1", "stop").returncode == 0
    stopped = sim.traffic.index_of("E", after=moved)
    polled = sim.traffic.index_of("A1?IA", after=stopped)
    # The bound is 100 ms; a poll left at rest's pace would come up to a second later.
    assert sim.traffic.time_of(polled) - sim.traffic.time_of(stopped) < 0.5
    wait_state(axis, tango.DevState.ON)


def test_a_move_on_a_slow_line_still_has_its_target_as_set_point(serve):
    # Replies 300 ms late: the move goes out, too late for the reading that would show it.
    from conftest import SimulatedController

    controller = SimulatedController(1, "--late", "300")
    try:
        axis = serve(axes="1").proxy(1)
        axis.MoveRelative(200000)
        wait_until(lambda: axis.state() == tango.DevState.MOVING, what="the move under way")
        assert set_point(axis) == 200000
        axis.Stop()
    finally:
        controller.stop()
