"""A client of vantik-tango at the chaos run: it subscribes to the Position events of two axes
and takes one request a line on standard input ("ID write AXIS VALUE", "ID stop AXIS",
"ID read AXIS",
"ID init AXIS"), each answered with one JSON line; every event is a line of its own.
"""

import json
import os
import signal
import sys
import threading
import time

import tango

BASE = sys.argv[1]  # tango://127.0.0.1:PORT/vantik/portN
out = threading.Lock()


def say(**fields):
    with out:
        print(json.dumps(fields), flush=True)


def on_event(axis):
    def push(event):
        if event.err:
            say(event="error", axis=axis, reason=event.errors[0].reason)
        else:
            say(event="Position", axis=axis, value=event.attr_value.value)
    return push


def connect(axis):
    """A proxy of the axis, once the server answers: it may be starting again."""
    deadline = time.monotonic() + 30
    while True:
        try:
            return tango.DeviceProxy(f"{BASE}/axis{axis}#dbase=no")
        except tango.DevFailed:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def main():
    # Ctrl-C ends it at once: PyTango 9.3 aborts (SIGABRT) when the interpreter winds down
    # while an event thread of its own still calls back.
    signal.signal(signal.SIGINT, lambda number, _: os._exit(128 + number))
    proxies = {a: connect(a) for a in (1, 2)}
    for axis, proxy in proxies.items():
        try:
            proxy.subscribe_event("Position", tango.EventType.CHANGE_EVENT, on_event(axis))
        except tango.DevFailed as failed:
            say(event="error", axis=axis, reason=failed.args[0].reason)
    say(event="ready")
    for line in sys.stdin:
        request_id, what, axis, *rest = line.split()
        proxy = proxies[int(axis)]
        try:
            if what == "write":
                proxy.write_attribute("Position", float(rest[0]))
                say(id=request_id, ok=True)
            # By name: PyTango finds proxy.Stop through the server's command list, and a server
            # that is starting again makes that an AttributeError instead of a DevFailed.
            elif what == "stop":
                proxy.command_inout("Stop")
                say(id=request_id, ok=True)
            elif what == "init":
                proxy.command_inout("Init")
                say(id=request_id, ok=True)
            elif what == "read":
                position = proxy.read_attribute("DialPosition")
                say(id=request_id, ok=True, axis=int(axis), position=position.value,
                    quality=str(position.quality))
        except tango.DevFailed as failed:
            say(id=request_id, ok=False, error=failed.args[0].reason)
        except TypeError as failed:
            # PyTango's own, on a proxy whose server has started again meanwhile.
            say(id=request_id, ok=False, error=f"client: {failed}")


main()
