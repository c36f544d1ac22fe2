"""--listen on one IPv6 address of the machine, in a network namespace of the test's own
(in-network-namespace.sh, with a database from with-database.sh): 2001:db8::5 on one end of a
virtual link, and a second namespace on its other end for a client elsewhere (2001:db8::6)."""

import json
import os
import struct
import subprocess
import textwrap

import pytest
import tango

from conftest import SERVER, assert_events_last, free_port, listening_sockets, wait_until

SERVED = "2001:db8::5"
ELSEWHERE = "2001:db8::6"


def ip(*arguments, within=()):
    subprocess.run([*within, "ip", *arguments], check=True, timeout=30)


@pytest.fixture(scope="module")
def elsewhere():
    """The nsenter prefix that runs a command on the other machine."""
    peer = subprocess.Popen(["unshare", "--net", "sleep", "infinity"])
    try:
        own = os.readlink("/proc/self/ns/net")
        wait_until(lambda: os.readlink(f"/proc/{peer.pid}/ns/net") != own, what="the other namespace")
        within = ["nsenter", "--target", str(peer.pid), "--net"]
        ip("link", "add", "vantik0", "type", "veth", "peer", "name", "vantik1")
        ip("link", "set", "vantik1", "netns", str(peer.pid))
        ip("address", "add", f"{SERVED}/64", "dev", "vantik0", "nodad")
        ip("link", "set", "vantik0", "up")
        ip("address", "add", f"{ELSEWHERE}/64", "dev", "vantik1", "nodad", within=within)
        ip("link", "set", "vantik1", "up", within=within)
        ip("link", "set", "lo", "up", within=within)
        yield within
    finally:
        peer.kill()
        peer.wait()


def test_a_client_on_this_machine_moves_and_watches_the_axis_through_the_address(
        sim, serve, elsewhere):
    server = serve(listen=f"[{SERVED}]:{{}}")
    assert server.devices[0] == (f"tango://[{SERVED}]:{server.listen}/vantik/port1/axis1"
                                 "#dbase=no")
    # The events' channel needs 127.0.0.1 besides (Tango 9.3 takes no IPv6 address for it), which
    # only this machine reaches: nothing else is served.
    assert server.addresses == [f"tango://[{SERVED}]:{server.listen}",
                                f"tango://127.0.0.1:{server.listen}"]
    assert {address for address, _ in listening_sockets(server.process.pid)} == {SERVED,
                                                                                "127.0.0.1"}
    axis = tango.DeviceProxy(server.devices[0])
    axis.Position = 1500
    wait_until(lambda: axis.state() == tango.DevState.ON and axis.Position == 1500,
               what="the axis at 1500")
    assert_events_last(axis)
    server.end()
    assert "anyone who reaches" in server.process.stderr.read()


ELSEWHERE_CLIENT = textwrap.dedent("""
    import json, sys, time, tango
    axis = tango.DeviceProxy(sys.argv[1])
    axis.MoveRelative(700)
    deadline = time.monotonic() + 20
    while axis.state() != tango.DevState.ON and time.monotonic() < deadline:
        time.sleep(0.05)
    try:
        axis.subscribe_event("Position", tango.EventType.CHANGE_EVENT, lambda event: None)
        refused = None
    except tango.DevFailed as failure:
        refused = [failure.args[0].reason, failure.args[0].desc]
    print(json.dumps({"position": axis.Position, "refused": refused}))
""")


def test_a_client_elsewhere_moves_the_axis_and_is_told_that_events_do_not_reach_it(
        sim, serve, elsewhere):
    server = serve(listen=f"[{SERVED}]:{{}}")
    client = subprocess.run([*elsewhere, "/usr/bin/python3", "-c", ELSEWHERE_CLIENT,
                             server.devices[0]],
                            capture_output=True, text=True, timeout=60)
    assert client.returncode == 0, client.stderr
    answer = json.loads(client.stdout)
    # Without the refusal its library would take the server for gone after 12 s, then crash.
    # Tango's reason for a channel that is not there, on which Taurus polls instead.
    assert answer["refused"][0] == "API_EventChannelNotExported"
    assert "only clients on this machine" in answer["refused"][1]
    assert answer["position"] == 700


def addresses_in(ior):
    """The (host, port) pairs that a stringified reference names: each IIOP profile's address
    and its alternate addresses."""

    def reader(block):
        """take(form) and octets() of a CDR encapsulation, past its byte order."""
        order = "<" if block[0] == 1 else ">"
        at = [1]

        def take(form):
            size = struct.calcsize(form)
            at[0] = (at[0] + size - 1) // size * size
            at[0] += size
            return struct.unpack_from(order + form, block, at[0] - size)[0]

        def octets():
            size = take("I")
            at[0] += size
            return block[at[0] - size:at[0]]

        return take, octets

    def address(take, octets):
        return octets()[:-1].decode(), take("H")

    take, octets = reader(bytes.fromhex(ior[len("IOR:"):]))
    octets()  # the type
    found = []
    for _ in range(take("I")):
        tag, body = take("I"), octets()
        if tag != 0:  # not IIOP
            continue
        take_body, octets_body = reader(body)
        take_body("B"), take_body("B")  # the version
        found.append(address(take_body, octets_body))
        octets_body()  # the object key
        for _ in range(take_body("I")):
            component, content = take_body("I"), octets_body()
            if component == 3:  # an alternate address
                found.append(address(*reader(content)))
    return found


def test_with_a_database_references_name_the_ipv6_address_alone(sim, elsewhere):
    """A client elsewhere takes a reference from the database: 127.0.0.1 there would be its own."""
    database = os.environ["VANTIK_TANGO_HOST"]
    environment = {**os.environ, "TANGO_HOST": database}
    subprocess.run(["tango_admin", "--add-server", "vantik-tango/v6", "VantikMotor", "lab/v6/x"],
                   check=True, env=environment)
    for key, value in (("Port", "1"), ("Axis", "1")):
        subprocess.run(["tango_admin", "--add-property", "lab/v6/x", key, value], check=True,
                       env=environment)
    port = free_port()
    server = subprocess.Popen([SERVER, "v6", "--listen", f"[{SERVED}]:{port}"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=environment)
    try:
        assert "ready\n" in iter(server.stdout.readline, ""), server.stderr.read()
        host, database_port = database.rsplit(":", 1)
        ior = tango.Database(host, int(database_port)).get_device_info("lab/v6/x").ior
        assert addresses_in(ior) == [(SERVED, port)]
        axis = tango.DeviceProxy(f"tango://{database}/lab/v6/x")
        assert axis.state() == tango.DevState.ON
    finally:
        server.terminate()
        assert server.wait(20) == 0
