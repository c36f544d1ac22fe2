"""vantik-tango INSTANCE on a real Tango database (run under with-database.sh): devices
registered with tango_admin, their port and axis as device properties."""

import os
import signal
import subprocess

import pytest
import tango

from conftest import (SERVER, SimulatedController, assert_events_last, listening_sockets,
                      wait_state)
from simulated_line import link_port, wait_until

os.environ["TANGO_HOST"] = os.environ["VANTIK_TANGO_HOST"]


def register(instance, name, **properties):
    """As the README does it, with tango_admin."""
    subprocess.run(["tango_admin", "--add-server", f"vantik-tango/{instance}", "VantikMotor",
                    name], check=True)
    for key, value in properties.items():
        subprocess.run(["tango_admin", "--add-property", name, key, str(value)], check=True)


def start(instance):
    """The server's process, with the addresses it lists as process.addresses."""
    process = subprocess.Popen([SERVER, instance], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    process.addresses = []
    for line in process.stdout:
        if line.startswith("address "):
            process.addresses.append(line.split()[1])
        if line.strip() == "ready":
            return process
    process.wait(10)
    raise AssertionError(process.stderr.read())


def test_devices_of_an_instance_share_one_line(sim):
    register("lab", "lab/stage/x", Port=1, Axis=1)
    register("lab", "lab/stage/y", Port="1e0", Axis="2e0")  # as vantik --port and --axis take them
    server = start("lab")
    try:
        x, y = tango.DeviceProxy("lab/stage/x"), tango.DeviceProxy("lab/stage/y")
        assert "E" not in sim.traffic.commands()  # no move of ours to stop at the open
        assert (x.state(), y.state()) == (tango.DevState.ON, tango.DevState.ON)
        mark = sim.traffic.mark()
        y.MoveRelative(100)
        assert sim.traffic.moves_since(mark) == ["A2#L100R200F1000P100UG"]
        wait_state(y, tango.DevState.ON)
        assert (x.Position, y.Position) == (0, 100)
        assert list(x.get_property("Axis")["Axis"]) == ["1"]
    finally:
        server.send_signal(signal.SIGTERM)
        assert server.wait(20) == 0


def test_without_listen_the_server_lists_the_addresses_tango_serves_and_warns(sim):
    register("open", "lab/open/x", Port=1, Axis=1)
    server = start("open")
    try:
        ports = {int(address.rsplit(":", 1)[1]) for address in server.addresses}
        assert len(ports) == 1
        port = ports.pop()
        assert f"tango://127.0.0.1:{port}" in server.addresses
        # What Tango binds there: every address of both families.
        assert ("*", port) in listening_sockets(server.pid)
        assert tango.DeviceProxy("lab/open/x").state() == tango.DevState.ON
    finally:
        server.send_signal(signal.SIGTERM)
        assert server.wait(20) == 0
    assert "anyone who reaches one of them can move the stage" in server.stderr.read()


def test_events_last_as_long_as_the_session_through_the_database(sim):
    register("watch", "lab/watch/x", Port=1, Axis=1)
    server = start("watch")
    try:
        assert_events_last(tango.DeviceProxy("lab/watch/x"))
    finally:
        server.send_signal(signal.SIGTERM)
        assert server.wait(20) == 0


@pytest.mark.parametrize(
    "properties",
    [pytest.param({"Port": 1}, id="no Axis"), pytest.param({"Axis": 1}, id="no Port or Device"),
     pytest.param({"Port": 7, "Axis": 1}, id="Port 7"),
     pytest.param({"Port": 1, "Axis": "1.5"}, id="Axis 1.5")],
)
def test_a_device_whose_properties_do_not_say_where_keeps_the_server_from_starting(sim, properties):
    register("odd", "lab/odd/axis", **properties)
    server = subprocess.run([SERVER, "odd"], capture_output=True, text=True, timeout=60)
    assert server.returncode != 0
    assert "bad-device-properties" in server.stdout + server.stderr
    assert sim.traffic.commands() == []
    tango.Database().delete_server("vantik-tango/odd")


def test_a_device_whose_port_is_held_is_a_fault_and_the_others_are_served(sim):
    other = SimulatedController(2)
    holder = subprocess.Popen([os.environ.get("VANTIK_COMMAND", "vantik"), "--port", "1", "shell"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        holder.stdin.write("status\n")
        holder.stdin.flush()
        assert holder.stdout.readline().startswith("axis 1:")  # it holds port 1 now
        register("held", "lab/held/x", Port=1, Axis=1)
        register("held", "lab/held/y", Port=2, Axis=1)
        server = start("held")
        try:
            x, y = tango.DeviceProxy("lab/held/x"), tango.DeviceProxy("lab/held/y")
            # The device may be served a moment before its line's open has failed.
            wait_until(lambda: f"held by vantik (process {holder.pid})" in x.status(),
                       what="the holder named")
            assert x.state() == tango.DevState.FAULT
            assert y.state() == tango.DevState.ON
            y.MoveRelative(100)
            wait_state(y, tango.DevState.ON)
            assert y.Position == 100
        finally:
            server.send_signal(signal.SIGTERM)
            assert server.wait(20) == 0
    finally:
        holder.kill()
        holder.wait()
        other.stop()


def test_a_re_pointed_port_is_a_fault_until_init(sim):
    other = SimulatedController(2)
    try:
        register("moved", "lab/moved/x", Port=1, Axis=1)
        server = start("moved")
        try:
            x = tango.DeviceProxy("lab/moved/x")
            x.DefinePosition(777)
            sim.signal(signal.SIGUSR1)  # silent, and then port 1 leads to the other controller
            link_port(1, other.device)
            # A missed reply (2 s), then the next round's reopen: slow under the sanitizers.
            wait_state(x, tango.DevState.FAULT, timeout=30)
            assert x.status().startswith(
                f"port 1 now leads to {other.device}, not {sim.device}: Init opens it\n")
            assert other.traffic.commands() == []
            x.Init()
            assert (x.state(), x.Device, x.Position) == (tango.DevState.ON, other.device, 0)
        finally:
            server.send_signal(signal.SIGTERM)
            assert server.wait(20) == 0
    finally:
        other.stop()
