"""Each attribute and command of a motor device, with what it puts on the line."""

import math

import pytest
import tango

from conftest import failure_reason, wait_state, wait_until

OPENING = ["A1", "A1?IB", "A1?IA", "A1?S", "A2", "A2?IB", "A2?IA", "A2?S"]


def test_the_server_connects_each_axis_and_nothing_else(sim, server):
    sim.traffic.index_of("A2?S")
    assert sim.traffic.commands()[: len(OPENING)] == OPENING
    axis = server.proxy(1)
    assert axis.state() == tango.DevState.ON
    assert axis.status() == f"Stoppage\ndevice {sim.device}"
    assert axis.Device == sim.device
    assert (axis.Position, axis.DialPosition) == (0, 0)
    assert list(axis.Limit_switches) == [False, False, False]
    assert (axis.Velocity, axis.Base_rate, axis.Acceleration, axis.Step_per_unit) == (
        1000, 100, 200, 1)
    assert axis.get_attribute_config("Position").unit == "count"


@pytest.mark.parametrize(
    "act, sent",
    [
        pytest.param(lambda a: a.write_attribute("Position", 500), "A1#L100R200F1000P500UG",
                     id="Position write"),
        pytest.param(lambda a: a.MoveRelative(-300), "A1#L100R200F1000P300DG", id="MoveRelative"),
        pytest.param(lambda a: (a.DefinePosition(500), a.Home(3)), "A1*M13", id="Home"),
    ],
)
def test_a_move_returns_once_on_the_line_with_the_state_moving(sim, server, act, sent):
    axis = server.proxy(1)
    mark = sim.traffic.mark()
    act(axis)
    # The refresh after the move has shown it moving before the call returned.
    assert axis.state() == tango.DevState.MOVING
    sim.traffic.index_of(sent, after=mark)
    wait_state(axis, tango.DevState.ON)


def test_a_position_write_ends_at_the_place_written(sim, server):
    axis = server.proxy(1)
    axis.Position = 1500
    wait_state(axis, tango.DevState.ON)
    assert (axis.Position, axis.DialPosition) == (1500, 1500)


def test_home_ends_at_the_origin_with_its_switch_shown(sim, server):
    axis = server.proxy(1)
    axis.DefinePosition(2000)
    mark = sim.traffic.index_of("A1#S2000") + 1
    axis.Home(1)
    assert sim.traffic.moves_since(mark) == ["A1*M11", "A1#L100R200F1000OG"]
    wait_state(axis, tango.DevState.ON)
    assert axis.Position == 0
    assert list(axis.Limit_switches) == [True, False, False]


def test_define_position_presets_the_counter(sim, server):
    axis = server.proxy(1)
    mark = sim.traffic.mark()
    axis.DefinePosition(-250)
    sim.traffic.index_of("A1#S-250", after=mark)
    assert axis.Position == -250  # read again before the command returned


def test_the_speed_profile_goes_into_the_next_move(sim, server):
    axis = server.proxy(1)
    axis.Velocity, axis.Base_rate, axis.Acceleration = 2000, 150, 300
    mark = sim.traffic.mark()
    axis.MoveRelative(10)
    assert sim.traffic.moves_since(mark) == ["A1#L150R300F2000P10UG"]


@pytest.mark.parametrize(
    "act, reason",
    [
        pytest.param(lambda a: a.write_attribute("Velocity", 0), "invalid-number", id="Velocity 0"),
        pytest.param(lambda a: a.write_attribute("Base_rate", 9), "invalid-number",
                     id="Base_rate 9"),
        pytest.param(lambda a: a.write_attribute("Acceleration", 10000), "invalid-number",
                     id="Acceleration 10000"),
        pytest.param(lambda a: a.MoveRelative(math.nan), "invalid-number", id="MoveRelative nan"),
        pytest.param(lambda a: a.MoveRelative(-math.inf), "invalid-number", id="MoveRelative -inf"),
        pytest.param(lambda a: a.MoveRelative(0.5), "invalid-number", id="half a pulse"),
        pytest.param(lambda a: a.MoveRelative(8000001), "too-far", id="MoveRelative too far"),
        pytest.param(lambda a: a.MoveRelative(1e300), "too-far", id="MoveRelative 1e300"),
        pytest.param(lambda a: a.write_attribute("Position", 0.25), "invalid-number",
                     id="Position a fraction"),
        pytest.param(lambda a: a.write_attribute("Position", math.inf), "invalid-number",
                     id="Position inf"),
        pytest.param(lambda a: a.Home(0), "invalid-number", id="Home 0"),
        pytest.param(lambda a: a.Home(6), "invalid-number", id="Home 6"),
        pytest.param(lambda a: a.DefinePosition(8000001), "invalid-number", id="preset too big"),
        pytest.param(lambda a: a.DefinePosition(math.nan), "invalid-number", id="preset nan"),
        pytest.param(lambda a: a.GoTo("load"), "unknown-position", id="GoTo without profile"),
    ],
)
def test_a_bad_write_is_refused_with_its_key_and_sends_nothing(sim, server, act, reason):
    axis = server.proxy(1)
    mark = sim.traffic.mark()
    assert failure_reason(lambda: act(axis)) == reason
    assert sim.traffic.moves_since(mark) == []
    assert (axis.Velocity, axis.Base_rate, axis.Acceleration) == (1000, 100, 200)


def test_a_move_is_refused_while_the_axis_moves(sim, server):
    axis = server.proxy(1)
    axis.MoveRelative(200000)
    mark = sim.traffic.index_of("A1#L100R200F1000P200000UG") + 1
    for act in (lambda: axis.write_attribute("Position", 5), lambda: axis.MoveRelative(5),
                lambda: axis.DefinePosition(5), lambda: axis.Home(1)):
        assert failure_reason(act) == "axis-busy"
    assert sim.traffic.moves_since(mark) == []
    axis.Stop()


def test_two_axes_move_at_once(sim, server):
    first, second = server.proxy(1), server.proxy(2)
    first.MoveRelative(100000)
    second.MoveRelative(-100000)
    assert (first.state(), second.state()) == (tango.DevState.MOVING, tango.DevState.MOVING)
    wait_until(lambda: first.Position > 0 > second.Position, what="both axes under way")
    # The controller's Stop halts every axis, whichever device is asked.
    second.Stop()
    wait_state(first, tango.DevState.ON)
    wait_state(second, tango.DevState.ON)
    assert first.Position < 100000 and second.Position > -100000


def test_an_absent_axis_is_a_fault_and_the_others_work(serve):
    from conftest import SimulatedController

    controller = SimulatedController(1, "--absent-axes", "2")
    try:
        server = serve()
        absent, present = server.proxy(2), server.proxy(1)
        assert absent.state() == tango.DevState.FAULT
        assert failure_reason(lambda: absent.Position) == "axis-not-selectable"
        present.MoveRelative(100)
        wait_state(present, tango.DevState.ON)
        assert present.Position == 100
    finally:
        controller.stop()


def test_a_limit_switch_is_an_alarm(sim, server):
    axis = server.proxy(1)
    axis.Velocity, axis.Acceleration = 999999, 1
    axis.DefinePosition(8000000)  # the simulated CW limit switch sits at 9000000
    axis.MoveRelative(1000005)
    wait_state(axis, tango.DevState.ALARM)
    assert axis.status().startswith("CW limit detection\n")
    assert list(axis.Limit_switches) == [False, True, False]


MOVES = [
    pytest.param(lambda a: a.write_attribute("Position", 500), id="Position write"),
    pytest.param(lambda a: a.MoveRelative(500), id="MoveRelative"),
    pytest.param(lambda a: a.Home(1), id="Home"),
]


@pytest.mark.parametrize("act", MOVES)
@pytest.mark.parametrize("late, moves", [(150, True), (1200, False)],
                         ids=["answers in 150 ms", "answers in 1.2 s"])
def test_a_move_goes_out_within_the_clients_timeout_or_not_at_all(serve, act, late, moves):
    from conftest import SimulatedController

    controller = SimulatedController(1, "--late", str(late))
    try:
        axis = serve(axes="1").proxy(1)
        assert axis.get_timeout_millis() == 3000  # Tango's default
        mark = controller.traffic.mark()
        if moves:
            act(axis)
        else:
            # Said before the client gives up: it does not retry a move that ran.
            with pytest.raises(tango.DevFailed) as raised:
                act(axis)
            assert raised.value.args[0].reason == "too-slow", raised.value
        # Whatever was under way has reached the log once two more polls have.
        controller.traffic.wait_for_polls(2, controller.traffic.mark(), timeout=30)
        sent = controller.traffic.moves_since(mark, last_axis=1)
        assert bool(sent) == moves, sent
    finally:
        controller.stop()
