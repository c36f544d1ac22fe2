"""--listen: the addresses the server takes, the ones it serves, and what it says of its reach.
Clients connect through the loopback address only."""

import ipaddress
import socket
import subprocess
import urllib.parse

import pytest
import tango

from conftest import SERVER, free_port, wait_until


def has_ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6) as probe:
            probe.bind(("::1", 0))
        return True
    except OSError:
        return False


IPV6 = pytest.mark.skipif(not has_ipv6_loopback(), reason="no IPv6 loopback here")


@pytest.mark.parametrize(
    "listen, device_host, every",
    [
        pytest.param("{}", "127.0.0.1", False, id="port alone"),
        pytest.param("127.0.0.1:{}", "127.0.0.1", False, id="IPv4"),
        pytest.param("localhost:{}", "localhost", False, id="host name"),
        pytest.param("[::1]:{}", "[::1]", False, id="IPv6", marks=IPV6),
        pytest.param("0.0.0.0:{}", "127.0.0.1", True, id="every IPv4 address"),
        pytest.param("[::]:{}", "127.0.0.1", True, id="every address", marks=IPV6),
    ],
)
def test_each_form_serves_the_devices_and_says_when_others_reach_them(sim, serve, listen,
                                                                      device_host, every):
    server = serve(listen=listen)
    assert server.devices == [f"tango://{device_host}:{server.listen}/vantik/port1/axis{n}#dbase=no"
                              for n in (1, 2)]
    axis = tango.DeviceProxy(server.devices[0])
    assert axis.state() == tango.DevState.ON
    if every:
        assert f"tango://127.0.0.1:{server.listen}" in server.addresses
    else:
        # Events come through too (their channel is on the loopback address as well).
        values = []
        axis.subscribe_event("Position", tango.EventType.CHANGE_EVENT,
                             lambda event: values.append(event.err))
        wait_until(lambda: values, what="an event")
        assert values[0] is False
        assert server.addresses == []
    server.end()
    warned = "anyone who reaches" in server.process.stderr.read()
    assert warned == every


def test_on_every_address_the_event_channel_is_named_by_addresses_a_client_can_reach(sim, serve):
    server = serve(listen="0.0.0.0:{}")
    admin = tango.DeviceProxy(f"tango://127.0.0.1:{server.listen}/dserver/vantik-tango/nodb"
                              "#dbase=no")
    answer = admin.command_inout("ZmqEventSubscriptionChange",
                                 ["vantik/port1/axis1", "position", "subscribe", "change", "5"])
    endpoints = answer[1][:-2]
    assert endpoints and len(endpoints) % 2 == 0
    for endpoint in endpoints:
        host = urllib.parse.urlsplit(endpoint).hostname
        assert not ipaddress.ip_address(host).is_unspecified, endpoint
        # An address of this machine: binding it connects to nothing.
        with socket.socket() as probe:
            probe.bind((host, 0))


@pytest.mark.parametrize(
    "listen, why",
    [
        pytest.param("[::1:{}", "--listen takes PORT", id="unclosed bracket"),
        pytest.param("1.2.3:{}", "not an IPv4 address", id="three numbers"),
        pytest.param("nosuch.invalid:{}", "does not resolve", id="unknown host name"),
        pytest.param("127.0.0.1:70000", "--listen takes PORT", id="port beyond 65535"),
    ],
)
def test_an_address_that_cannot_be_served_is_refused(listen, why):
    refused = subprocess.run([SERVER, "--port", "1", "--listen", listen.format(free_port())],
                             capture_output=True, text=True, timeout=60)
    assert refused.returncode == 2
    assert why in refused.stderr
