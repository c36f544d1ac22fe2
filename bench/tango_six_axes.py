"""The Python side of the six-axes row, against port 1 (the benchmark's controller, paced at
9600 baud): vantik-tango serving axes 1 to 6, twenty clients subscribed to the Position events
of all six, every axis moving.

  window T0 T1          the measured window (monotonic ns), all six axes moving throughout
  events CLIENT AXIS N  Position events client CLIENT received of AXIS in the window
  stop T                a client's Stop command called at T, the six axes moving

Usage: /usr/bin/python3 tango_six_axes.py SERVER CLIENTS SECONDS STOPS
"""
import socket
import subprocess
import sys
import time

import tango

AXES = range(1, 7)

WATCHER = """
import os, sys, threading, time, tango
base = sys.argv[1]
counts = {axis: 0 for axis in range(1, 7)}
window = [None, None]
lock = threading.Lock()
def counter(axis):
    def push(event):
        now = time.monotonic_ns()
        with lock:
            if not event.err and window[0] is not None and window[0] <= now < window[1]:
                counts[axis] += 1
    return push
proxies = [tango.DeviceProxy(f"{base}/axis{axis}#dbase=no") for axis in range(1, 7)]
for axis, proxy in zip(range(1, 7), proxies):
    proxy.subscribe_event("Position", tango.EventType.CHANGE_EVENT, counter(axis))
print("subscribed", flush=True)
start, end = (int(word) for word in sys.stdin.readline().split())
with lock:
    window[:] = [start, end]
while time.monotonic_ns() < end + 200_000_000:
    time.sleep(0.05)
with lock:
    print(" ".join(str(counts[axis]) for axis in range(1, 7)), flush=True)
# The client library's teardown with subscriptions open may fail; the counts are out.
os._exit(0)
"""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_moves(proxies):
    for proxy in proxies:
        proxy.MoveRelative(1000000)


def wait_state(proxies, state):
    deadline = time.monotonic() + 30
    while any(proxy.state() != state for proxy in proxies):
        if time.monotonic() > deadline:
            raise RuntimeError(f"the axes did not reach {state}")
        time.sleep(0.02)


def main():
    server_path, clients, seconds, stops = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
    listen = free_port()
    server = subprocess.Popen([server_path, "--port", "1", "--axes", "1,2,3,4,5,6",
                               "--listen", f"127.0.0.1:{listen}"], stdout=subprocess.PIPE, text=True)
    try:
        for line in server.stdout:
            if line.strip() == "ready":
                break
        base = f"tango://127.0.0.1:{listen}/vantik/port1"
        proxies = [tango.DeviceProxy(f"{base}/axis{axis}#dbase=no") for axis in AXES]
        watchers = [subprocess.Popen([sys.executable, "-c", WATCHER, base], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                    for _ in range(clients)]
        for watcher in watchers:
            if watcher.stdout.readline().strip() != "subscribed":
                raise RuntimeError("a watching client did not subscribe")
        start_moves(proxies)
        wait_state(proxies, tango.DevState.MOVING)
        # The window opens once every client has heard of the moves, and the poll is at its pace.
        time.sleep(1)
        start = time.monotonic_ns()
        end = start + int(seconds * 1e9)
        for watcher in watchers:
            watcher.stdin.write(f"{start} {end}\n")
            watcher.stdin.flush()
        for client, watcher in enumerate(watchers):
            counts = watcher.stdout.readline().split()
            if len(counts) != 6 or watcher.wait(30) != 0:
                raise RuntimeError(f"a watching client failed ({watcher.returncode}): "
                                   + watcher.stderr.read()[-300:])
            for axis, count in zip(AXES, counts):
                print("events", client, axis, count)
        print("window", start, end)
        if any(proxy.state() != tango.DevState.MOVING for proxy in proxies):
            raise RuntimeError("an axis stopped within the window")
        proxies[0].Stop()
        wait_state(proxies, tango.DevState.ON)
        for _ in range(stops):
            start_moves(proxies)
            wait_state(proxies, tango.DevState.MOVING)
            time.sleep(0.3)
            at = time.monotonic_ns()
            proxies[0].Stop()
            print("stop", at, flush=True)
            wait_state(proxies, tango.DevState.ON)
    finally:
        server.terminate()
        server.wait(20)


if __name__ == "__main__":
    main()
