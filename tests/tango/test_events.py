"""One poller per line: events pushed to every subscriber, at no extra cost on the line."""

import subprocess
import threading
import time

import tango

from conftest import assert_events_last, wait_until


class Events:
    def __init__(self):
        self.received = []
        self.lock = threading.Lock()

    def push(self, event):
        if event.err:
            return
        with self.lock:
            self.received.append((event.attr_value.name.lower(), event.attr_value.value,
                                  event.attr_value.quality))

    def of(self, name):
        with self.lock:
            return [(value, quality) for n, value, quality in self.received if n == name]


def test_state_and_position_events_follow_a_move(sim, server):
    axis = server.proxy(1)
    events = Events()
    ids = [axis.subscribe_event(name, tango.EventType.CHANGE_EVENT, events.push)
           for name in ("State", "Position")]
    try:
        # Events go out on a channel of their own that may join a moment after the subscription
        # returns, and an event pushed before that is lost (late on a busy machine): presets of
        # 5 and 4 in turn until one comes through, then the move from there.
        def pushed(value):
            axis.DefinePosition(value)
            deadline = time.monotonic() + 1
            while time.monotonic() < deadline:
                if (value, tango.AttrQuality.ATTR_VALID) in events.of("position"):
                    return True
                time.sleep(0.01)
            return False

        tries = iter(range(60))
        wait_until(lambda: pushed(5 - next(tries) % 2), 70, "a first pushed event")
        start = events.of("position")[-1][0]
        axis.MoveRelative(1000 - start)
        wait_until(lambda: [s for s, _ in events.of("state")][-1:] == [tango.DevState.ON]
                   and tango.DevState.MOVING in [s for s, _ in events.of("state")],
                   what="MOVING then ON")
        # One last value at rest, valid (events of two attributes need not arrive in order).
        wait_until(lambda: events.of("position")[-1:] == [(1000, tango.AttrQuality.ATTR_VALID)],
                   what="the position at rest")
        moving = [value for value, quality in events.of("position")
                  if quality == tango.AttrQuality.ATTR_CHANGING]
        assert len(moving) >= 2  # a value each poll while it moves
    finally:
        for event_id in ids:
            axis.unsubscribe_event(event_id)


def test_events_last_as_long_as_the_session_through_the_address_without_a_database(server):
    assert_events_last(server.proxy(1))


WATCHERS = """
import sys, time, tango
axes = [tango.DeviceProxy(sys.argv[1]) for _ in range(int(sys.argv[2]))]
for axis in axes:
    for name in ("State", "Position", "Limit_switches"):
        axis.subscribe_event(name, tango.EventType.CHANGE_EVENT, lambda event: None)
print("subscribed", flush=True)
end = time.monotonic() + float(sys.argv[3])
while time.monotonic() < end:
    for axis in axes:
        axis.Position, axis.state()
    time.sleep(0.05)
"""


def queries_while_watched(sim, server, clients, seconds):
    watchers = subprocess.Popen(["/usr/bin/python3", "-c", WATCHERS, server.url(1), str(clients),
                                 str(seconds)], stdout=subprocess.PIPE, text=True)
    try:
        assert watchers.stdout.readline().strip() == "subscribed"
        mark = sim.traffic.mark()
        started = time.monotonic()
        assert watchers.wait(seconds + 30) == 0
        return len(sim.traffic.since(mark)) / (time.monotonic() - started)
    finally:
        watchers.kill()
        watchers.wait()


def test_twenty_watching_clients_cost_the_line_no_more_than_one(sim, server):
    one = queries_while_watched(sim, server, 1, 3)
    twenty = queries_while_watched(sim, server, 20, 3)
    # Two axes at rest, polled once a second: six queries a second, however many watch.
    assert twenty <= one * 1.5 + 1 and twenty <= 10, (one, twenty)
