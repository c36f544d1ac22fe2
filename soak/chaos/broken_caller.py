"""Test doubles of a broken caller, for showing that the chaos run's checker catches each kind
of broken promise. Each takes the Python caller's place and requests ("ID step AXIS PULSES",
"ID wait", "ID position AXIS", "ID status AXIS", "ID stop", "ID reconnect") and talks to the
controller itself, over the port's link, correctly but for one fault of its kind:

    drops-stop              answers its first stop as delivered without sending E
    invents-reading         answers its first reading with a position it never read
    follows-repointed-link  opens the port's link afresh for every request, wherever it leads

    broken_caller.py KIND PORT
"""

import json
import os
import pathlib
import select
import sys
import termios
import time
import tty

KIND, PORT = sys.argv[1], int(sys.argv[2])
LINK = pathlib.Path(os.environ["XDG_RUNTIME_DIR"]) / "vantik" / f"port{PORT}"
MOVE = "#L500R20F20000P{pulses}{direction}G"


class Line:
    def __init__(self):
        self.fd = os.open(LINK, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        self.checked = set()

    def close(self):
        os.close(self.fd)

    def send(self, command):
        os.write(self.fd, command.encode() + b"\r")

    def ask(self, command):
        termios.tcflush(self.fd, termios.TCIFLUSH)
        self.send(command)
        reply = b""
        deadline = time.monotonic() + 2
        while not reply.endswith(b"\r"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise Failure("no-reply")
            piece = os.read(self.fd, 64)
            if not piece:
                raise Failure("link-broken")
            reply += piece
        return reply[:-1]

    def status(self, axis):
        self.check(axis)
        reply = self.ask(f"A{axis}?IA")
        if len(reply) != 1:
            raise Failure("bad-reply")
        return reply[0]

    def position(self, axis):
        self.check(axis)
        reply = self.ask(f"A{axis}?S")
        try:
            return int(reply)
        except ValueError:
            raise Failure("bad-reply") from None

    def check(self, axis):
        if axis not in self.checked:
            self.send(f"A{axis}")
            if len(self.ask(f"A{axis}?IB")) != 1:
                raise Failure("bad-reply")
            self.checked.add(axis)


class Failure(Exception):
    def __init__(self, key):
        super().__init__(key)
        self.key = key


def answer(request_id, **fields):
    print(json.dumps({"id": request_id, **fields}), flush=True)


def main():
    line = Line()
    moved = set()
    faulted = False

    def reported(at):
        nonlocal faulted
        if KIND == "invents-reading" and not faulted:
            faulted = True
            return at + 7
        return at

    print("ready", flush=True)
    for text in sys.stdin:
        request_id, what, *args = text.split()
        try:
            if KIND == "follows-repointed-link":
                line.close()
                line = Line()
            if what == "step":
                axis, pulses = int(args[0]), int(args[1])
                if line.status(axis) & 0x80:
                    raise Failure("axis-busy")
                direction = "U" if pulses > 0 else "D"
                line.send(f"A{axis}" + MOVE.format(pulses=abs(pulses), direction=direction))
                moved.add(axis)
                answer(request_id, ok=True)
            elif what == "wait":
                while any(line.status(axis) & 0x80 for axis in moved):
                    time.sleep(0.02)
                answer(request_id, ok=True,
                       positions={str(a): reported(line.position(a)) for a in sorted(moved)})
                moved.clear()
            elif what == "position":
                axis = int(args[0])
                answer(request_id, ok=True, axis=axis, position=reported(line.position(axis)))
            elif what == "status":
                axis = int(args[0])
                answer(request_id, ok=True, axis=axis, statusByte=line.status(axis),
                       position=reported(line.position(axis)))
            elif what == "stop":
                if KIND == "drops-stop" and not faulted:
                    faulted = True
                else:
                    line.send("E")
                answer(request_id, ok=True)
            elif what == "reconnect":
                line.close()
                line = Line()
                answer(request_id, ok=True)
        except (Failure, OSError) as failure:
            try:
                line.send("E")
            except OSError:
                pass
            answer(request_id, ok=False, error=getattr(failure, "key", "link-broken"))


main()
