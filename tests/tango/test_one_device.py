"""A line keeps the device it was opened on: an automatic reopen reaches only that one, Init
opens what the port leads to now, and a second server on a held port says who holds it."""

import signal
import subprocess

import pytest
import tango

from conftest import SERVER, SimulatedController, failure_reason, free_port, wait_state
from simulated_line import link_port, port_link


def silent_then_repointed(first, second):
    first.signal(signal.SIGUSR1)
    link_port(1, second.device)


def hung_up_moving_then_repointed(first, second, axis):
    axis.MoveRelative(200000)
    first.signal(signal.SIGUSR2)  # E cannot reach the line: our move may run on there
    link_port(1, second.device)


def ended_moving_and_fallen_through(first, second, axis):
    axis.MoveRelative(200000)
    first.stop()
    port_link(1).unlink()  # no link: port 1 is the machine's own /dev/ttyS0, masked by second


MASK_TTYS0 = ["unshare", "-m", "--", "sh", "-c",
              'set -e; mount --bind "$0" /dev/ttyS0; exec "$@"']


@pytest.mark.parametrize("change", ["silent, re-pointed", "hung up moving, re-pointed",
                                    "ended, fallen through"])
def test_a_changed_port_is_a_fault_until_init_opens_what_it_leads_to(serve, change):
    first = SimulatedController(1)
    second = SimulatedController(2)
    try:
        within = ()
        if change == "ended, fallen through":
            # Only the server's own mount namespace sees the second controller as /dev/ttyS0;
            # without the mask the server does not start.
            within = [*MASK_TTYS0, second.device]
        server = serve(axes="1", within=within)
        axis = server.proxy(1)
        axis.DefinePosition(777)
        now_at = second.device if not within else "/dev/ttyS0"
        if change.startswith("silent"):
            silent_then_repointed(first, second)
        elif change.startswith("hung up"):
            hung_up_moving_then_repointed(first, second, axis)
        else:
            ended_moving_and_fallen_through(first, second, axis)
        wait_state(axis, tango.DevState.FAULT)
        if change.startswith("silent"):
            assert axis.status().startswith(
                f"port 1 now leads to {now_at}, not {first.device}: Init opens it\n")
        else:
            assert "hung up" in axis.status()
        assert axis.Device == first.device
        assert failure_reason(lambda: axis.MoveRelative(10)) != ""
        assert second.traffic.commands() == []  # the other controller heard nothing

        axis.Init()
        assert (axis.state(), axis.Device, axis.Position) == (tango.DevState.ON, now_at, 0)
        # Nothing of the first carries over: no Stop for its move, the set-point read anew.
        assert "E" not in second.traffic.commands()
        assert axis.read_attribute("Position").w_value == 0
    finally:
        first.stop()
        second.stop()


def test_a_second_server_on_a_held_port_names_the_holder_and_ends(sim, server):
    second = subprocess.run([SERVER, "--port", "1", "--axes", "1", "--listen",
                             f"127.0.0.1:{free_port()}"],
                            capture_output=True, text=True, timeout=60)
    assert second.returncode == 3
    assert "ready" not in second.stdout
    assert "port-in-use" not in second.stderr  # the message, as the command words it
    assert f"held by vantik-tango (process {server.process.pid})" in second.stderr
    assert second.stderr.startswith("vantik-tango: Commport cannot be opened: ")
    assert server.proxy(1).state() == tango.DevState.ON
