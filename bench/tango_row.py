"""The Tango side of row 9, against port 1 (the benchmark's simulated controller):

  watch N T0 T1   N clients in processes of their own, each subscribed to State, Position and
                  Limit_switches and reading Position every 50 ms, from T0 to T1 (monotonic ns),
                  while the axis moves
  stop T          the Stop command called at T, a move under way
  read NS         one Position read through Tango
  status NS       one stage.status() in this process, the server ended

Usage: PYTHONPATH=<build>/python /usr/bin/python3 tango_row.py SERVER CALLS ROUNDS SECONDS
"""
import socket
import subprocess
import sys
import time

import tango
import vantik

WATCHER = """
import sys, time, tango
axis = tango.DeviceProxy(sys.argv[1])
for name in ("State", "Position", "Limit_switches"):
    axis.subscribe_event(name, tango.EventType.CHANGE_EVENT, lambda event: None)
print("subscribed", flush=True)
sys.stdin.readline()
end = time.monotonic() + float(sys.argv[2])
while time.monotonic() < end:
    axis.Position
    time.sleep(0.05)
"""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Server:
    def __init__(self, path):
        listen = free_port()
        self.process = subprocess.Popen([path, "--port", "1", "--listen", f"127.0.0.1:{listen}"],
                                        stdout=subprocess.PIPE, text=True)
        for line in self.process.stdout:
            if line.strip() == "ready":
                break
        self.url = f"tango://127.0.0.1:{listen}/vantik/port1/axis1#dbase=no"

    def end(self):
        self.process.terminate()
        self.process.wait(20)


def watch(axis, url, clients, seconds):
    """The axis moves meanwhile, so that the line is polled at its busiest."""
    axis.MoveRelative(1000000)
    watchers = [subprocess.Popen([sys.executable, "-c", WATCHER, url, str(seconds)],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
                for _ in range(clients)]
    for watcher in watchers:
        assert watcher.stdout.readline().strip() == "subscribed"
    start = time.monotonic_ns()
    for watcher in watchers:
        watcher.stdin.write("\n")
        watcher.stdin.flush()
    for watcher in watchers:
        if watcher.wait(seconds + 30) != 0:
            raise RuntimeError("a watching client failed: " + watcher.stderr.read()[-400:])
    print("watch", clients, start, time.monotonic_ns())
    axis.Stop()
    while axis.state() != tango.DevState.ON:
        time.sleep(0.01)


def main():
    server_path, calls, rounds, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    for _ in range(rounds):
        server = Server(server_path)
        try:
            axis = tango.DeviceProxy(server.url)
            for clients in (1, 20):
                watch(axis, server.url, clients, seconds)
            for _ in range(calls):
                start = time.perf_counter_ns()
                axis.Position
                print("read", time.perf_counter_ns() - start)
            for _ in range(max(1, calls // 100)):
                axis.MoveRelative(100000)
                time.sleep(0.05)
                at = time.monotonic_ns()
                axis.Stop()
                print("stop", at)
                while axis.state() != tango.DevState.ON:
                    time.sleep(0.01)
        finally:
            server.end()
        with vantik.open(port=1) as stage:
            for _ in range(calls):
                start = time.perf_counter_ns()
                stage.status()
                print("status", time.perf_counter_ns() - start)


if __name__ == "__main__":
    main()
