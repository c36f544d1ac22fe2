"""Stop reaches the line from any client and on every way out, and the server keeps serving
through a silent controller and a hang-up."""

import json
import os
import signal
import subprocess
import threading
import time

import pytest
import tango

from conftest import SimulatedController, failure_reason, wait_state, wait_until

LONG_MOVE = "A1#L100R200F1000P200000UG"


def moving(sim, server):
    axis = server.proxy(1)
    mark = sim.traffic.mark()
    axis.MoveRelative(200000)
    return axis, sim.traffic.index_of(LONG_MOVE, after=mark)


def test_stop_from_a_second_client_reaches_the_line_at_once(sim, server):
    axis, moved = moving(sim, server)
    other = subprocess.Popen(
        ["/usr/bin/python3", "-c",
         "import sys, tango\n"
         f"axis = tango.DeviceProxy({server.url(1)!r})\n"
         "axis.ping()\n"
         "print('ready', flush=True)\n"
         "sys.stdin.readline()\n"
         "axis.Stop()\n"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert other.stdout.readline().strip() == "ready"
        asked = time.monotonic()
        other.stdin.write("\n")
        other.stdin.flush()
        stopped = sim.traffic.index_of("E", after=moved)
        # 50 ms is the promise; the bound here leaves room for a busy machine.
        assert sim.traffic.time_of(stopped) - asked < 0.5
        assert other.wait(10) == 0
    finally:
        other.kill()
        other.wait()
    wait_state(axis, tango.DevState.ON)


@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGINT], ids=["SIGTERM", "SIGINT"])
def test_a_signal_during_a_move_sends_stop_then_ends_the_server(sim, server, number):
    _, moved = moving(sim, server)
    assert server.end(number) == 0
    sim.traffic.index_of("E", after=moved)


@pytest.mark.parametrize("how", ["Stop", "vantik stop", "SIGTERM", "SIGINT"])
def test_a_stop_reaches_a_silent_controller_at_once(sim, server, how):
    """Pins the promise for each way the server is asked to Stop: none waits for the poll in
    flight, which a silent controller gives up only at the 2 s limit."""
    axis, moved = moving(sim, server)
    sim.traffic.wait_for_polls(2, after=moved)
    mark = sim.traffic.mark()
    sim.signal(signal.SIGUSR1)  # falls silent
    wait_until(lambda: "(no reply)" in [reply for _, reply in sim.traffic.exchanges()[mark:]],
               what="a poll that gets no reply")
    asked = time.monotonic()
    if how == "Stop":
        axis.Stop()
    elif how == "vantik stop":
        stopping = subprocess.Popen([os.environ.get("VANTIK_COMMAND", "vantik"), "stop"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        server.process.send_signal(getattr(signal, how))
    stopped = sim.traffic.index_of("E", after=mark)
    took = sim.traffic.time_of(stopped) - asked
    if how == "vantik stop":
        stopping.wait(10)
    print(f"E {took * 1000:.0f} ms after {how}")
    assert took < 1.0  # 0.3 s is the promise; room for a busy machine, well short of 2 s
    sim.signal(signal.SIGUSR1)
    # A signal now, while a signalled server is still ending, is dropped: a second end crashed it.
    assert server.end() == 0


def test_a_signal_at_rest_sends_nothing(sim, server):
    mark = sim.traffic.mark()
    server.proxy(1).ping()
    assert server.end(signal.SIGTERM) == 0
    assert "E" not in sim.traffic.since(mark)


def test_a_silent_controller_is_unknown_until_it_answers_again(sim, server):
    axis, moved = moving(sim, server)
    sim.signal(signal.SIGUSR1)
    # The poll that gets no reply while the axis may move is followed by Stop.
    sim.traffic.index_of("E", after=moved)
    wait_state(axis, tango.DevState.UNKNOWN)
    # What was read before is no longer served as current: stamped with its poll, not valid.
    for name in ("Position", "DialPosition", "Limit_switches"):
        assert axis.read_attribute(name).quality == tango.AttrQuality.ATTR_INVALID, name
    assert failure_reason(lambda: axis.MoveRelative(10)) == "no-status-reply"
    # In the command's words for the same silence.
    silent = SimulatedController(2, "--silent")
    try:
        said = json.loads(vantik("--json", "--port", "2", "status").stdout)
    finally:
        silent.stop()
    assert said["error"] == "no-status-reply"
    assert axis.status().split("\n")[0] == said["message"]
    sim.signal(signal.SIGUSR1)
    wait_state(axis, tango.DevState.ON)
    assert axis.Position > 0


def test_after_a_hang_up_the_device_is_a_fault_until_init(sim, server):
    axis = server.proxy(1)
    axis.Stop()  # at rest, on a line that takes it: no failure
    sim.signal(signal.SIGUSR2)  # the plug pulled
    wait_state(axis, tango.DevState.FAULT)
    assert "hung up" in axis.status()
    assert failure_reason(lambda: axis.MoveRelative(10)) in {"no-status-reply", "no-text-reply"}
    # E cannot be written: the client is told so, and that the axis may still move, in the words
    # that another program's Stop through the server gets (the port's node is gone with the
    # line here, so no other program reaches the server now).
    for stop in (axis.Stop, axis.Abort):
        with pytest.raises(tango.DevFailed) as raised:
            stop()
        assert raised.value.args[0].reason == "stop-not-delivered"
        assert raised.value.args[0].desc == (
            f"Stop not delivered: vantik-tango (process {server.process.pid}), which holds "
            f"{sim.device}, could not write it to the line: the axis may still move")
    mark = sim.traffic.mark()
    sim.signal(signal.SIGUSR2)  # a fresh line plugged in, published in a moment

    def initialised():
        axis.Init()
        return axis.state() == tango.DevState.ON

    wait_until(initialised, what="Init to open the fresh line")
    assert "E" not in sim.traffic.since(mark)  # nothing of ours moved: no Stop at the open


def vantik(*arguments):
    return subprocess.run([os.environ.get("VANTIK_COMMAND", "vantik"), *arguments],
                          capture_output=True, text=True, timeout=30)


def test_another_programs_stop_reaches_the_line_through_the_server(sim, server):
    _, moved = moving(sim, server)
    assert vantik("--port", "1", "status").returncode == 3  # port-in-use
    stopped = vantik("--json", "--port", "1", "stop")
    assert stopped.returncode == 0, stopped.stdout + stopped.stderr
    answer = json.loads(stopped.stdout)
    assert (answer["ok"], answer["holder"], answer["holderPid"]) == (
        True, "vantik-tango", server.process.pid)
    sim.traffic.index_of("E", after=moved)
    wait_state(server.proxy(1), tango.DevState.ON)


def test_the_port_is_held_while_the_server_runs(sim, server):
    held = subprocess.run([os.environ.get("VANTIK_COMMAND", "vantik"), "--json", "status"],
                          capture_output=True, text=True, timeout=30)
    assert '"port-in-use"' in held.stdout, held.stdout + held.stderr
    server.end()
    assert subprocess.run([os.environ.get("VANTIK_COMMAND", "vantik"), "status"],
                          capture_output=True, timeout=30).returncode == 0


def test_stop_goes_through_while_another_client_is_still_starting_a_move(serve):
    # Every reply a while late, so that starting an origin return takes a while: its reading,
    # the origin type, a pause, the origin return, the reading after it.
    controller = SimulatedController(1, "--late", "150")
    try:
        server = serve(axes="1")
        homing = server.proxy(1)
        homing.set_timeout_millis(10000)
        homing.DefinePosition(500)
        answer = []

        def home():
            try:
                homing.Home(1)
                answer.append("moved")
            except tango.DevFailed as failure:
                answer.append(failure.args[0].reason)

        mark = controller.traffic.mark()
        mover = threading.Thread(target=home)
        mover.start()
        controller.traffic.index_of("A1*M11", after=mark)  # the Home call is under way
        stopper = tango.DeviceProxy(server.url(1))  # another client of the same device
        stopper.Stop()
        mover.join(20)
        stopped = controller.traffic.index_of("E", after=mark)
        # The device's lock did not keep Stop waiting for the Home call to end: Home saw it come
        # (which of the two calls returns first is a race). In the pause it holds the origin
        # return back; later, it follows it at once.
        assert answer == ["stopped"]
        sent = controller.traffic.since(mark)
        if "A1#L100R200F1000OG" in sent:
            assert controller.traffic.commands()[stopped - 1] == "A1#L100R200F1000OG"
    finally:
        controller.stop()
