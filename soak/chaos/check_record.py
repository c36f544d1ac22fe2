#!/usr/bin/python3
"""Judges a chaos run from what the simulated controllers recorded (every byte in and out with
its time, who held each line, every fault switched) and what the callers answered, as the run
noted it. It believes nothing a caller says of itself but its answers, and it reads the
controller's language on its own: nothing here comes from the programs it checks.

    check_record.py OUT [--replay COMMAND]

Exit status 0 when no promise was broken, 1 otherwise: the first violation, the traffic around
it, a count of each kind and the command that replays the run.
"""

import argparse
import bisect
import collections
import json
import pathlib
import re
import statistics
import sys

REPLY_LIMIT = 2.0      # the callers' limit for a reply
STOP_AFTER = 0.3       # from a failure, signal or end of input to E
STOP_DELIVERED = 0.05  # from a Stop answered as delivered to E
WIRE = 0.1             # a command written is on the wire a little longer at 9600 baud
BYTE = 10 / 9600       # one byte on the wire
TERMINAL = 0.02        # bytes written before a close may come in after it, behind others
MOVE = re.compile(rb"^A([1-6])(#L.*[UD]G|#L.*OG)$")
QUERY = re.compile(rb"^A([1-6])\?(IA|IB|S)$")
BUSY = 0x80             # of a status byte: the axis moves
NUMBER = re.compile(rb"-?[0-9]+")
LONG_LIVED = {"window", "shell", "python", "tango", "tango-client", "tango-watcher"}
STOP_ANSWERED = {"stop-unconfirmed"}
WINDOW_READ = {"Stoppage", "In operation", "Origin detection", "CW limit detection",
               "CCW limit detection", "The stage has not been connected"}  # Stop went out; only the reading after it failed


def taken(query, reply, window=False):
    """What a caller takes from a reply to query (b"S", b"IA", b"IB"), or None when it is not
    of the query's form: the number of its first line, or its first byte before a carriage
    return. The window takes the first byte of any two, as it is specified to. A stray line
    of the right form just before the reply is taken so: it came from the controller."""
    reply = reply.lstrip(b"\n")  # after the carriage return of the reply before
    if query == b"S":
        line, end, _ = reply.partition(b"\r")
        return int(line) if end and NUMBER.fullmatch(line) else None
    return reply[0] if len(reply) >= 2 and (window or reply[1:2] == b"\r") else None


class Command:
    def __init__(self, device, t, text, moving, holder):
        self.device = device
        self.t = t
        self.text = text
        self.moving = moving
        self.holder = holder
        self.reply = None
        self.t_out = None

    def describe(self):
        reply = "(no reply)" if self.reply is None else self.reply.hex(" ")
        return (f"{self.t:.3f}  {self.device.name}  pid {self.holder}  "
                f"{self.text.decode('latin-1')!r} moving={self.moving or '-'} -> {reply}")


class Device:
    """One line of one controller: a vantik-sim's device from plug-in to hang-up."""

    def __init__(self, sim, path, t):
        self.sim = sim
        self.name = f"{sim}:{path}"
        self.opened = t
        self.hung_up = None
        self.commands = []
        self.holders = {}  # pid -> since when, in the order they came
        self.ever_held = set()
        self.held = []  # (since when, the pids that held it), in time order

    def holder(self):
        return next(iter(self.holders), None)

    def held_at(self, t):
        before = [pids for at, pids in self.held if at <= t]
        return before[-1] if before else ()


def read_record(path):
    sim = path.stem
    devices = []
    device = None
    faults = []
    numbered = {}
    left = None  # when the last holder closed the line, and who
    # Who holds the line is written down a little after the change it names.
    lines = sorted((float(line.partition(" ")[0]), i, line.partition(" ")[2])
                   for i, line in enumerate(path.read_text().splitlines()))
    for t, _, event in lines:
        kind, _, rest = event.partition(" ")
        if kind == "device":
            device = Device(sim, rest, t)
            devices.append(device)
        elif kind == "hung-up" and device:
            device.hung_up = t
        elif kind == "fault":
            faults.append((t, rest))
        elif kind == "holders" and device:
            now = [] if rest == "-" else [int(p) for p in rest.split(",")]
            if not now and device.holders:
                left = (t, device.holder())
            since = {p: device.holders.get(p, t) for p in now}
            # The longest there first: a program that opens the line after another finds it
            # locked and closes it again.
            device.holders = dict(sorted(since.items(), key=lambda item: item[1]))
            device.ever_held.update(now)
            device.held.append((t, tuple(now)))
        elif kind == "in" and device:
            number, text, moving = rest.split(" ")
            text = bytes.fromhex(text)
            holder = device.holder()
            # The last words of a program that closed the line at once (Stop on its way out)
            # come in after its close, as long as the wire takes to carry them.
            if holder is None and left and t - left[0] <= (len(text) + 1) * BYTE + TERMINAL:
                holder = left[1]
            command = Command(device, t, text, moving.split("=")[1].strip("-"), holder)
            device.commands.append(command)
            numbered[(device, number)] = command
        elif kind == "out" and device:
            number, reply = rest.split(" ")
            command = numbered.pop((device, number), None)
            if command is None:
                continue
            command.reply = bytes.fromhex(reply)
            command.t_out = t
    return devices, faults


class Checker:
    def __init__(self, out, bound_usage=True):
        self.bound_usage = bound_usage
        self.devices = []
        self.faults = []
        for record in sorted(out.glob("*.record")):
            devices, faults = read_record(record)
            self.devices += devices
            self.faults += [(t, record.stem, f) for t, f in faults]
        self.journal = [json.loads(line) for line in (out / "run.jsonl").read_text().splitlines()
                        if line.strip()]
        self.violations = []
        self.commands = sorted((c for d in self.devices for c in d.commands), key=lambda c: c.t)
        self.command_times = [c.t for c in self.commands]
        self.attribute_unnamed()
        self.by_holder = collections.defaultdict(list)
        for c in self.commands:
            self.by_holder[c.holder].append(c)
        # A number the system gives out again is another caller: a caller is one life, its
        # number and when it started.
        self.starts = collections.defaultdict(list)
        self.exits = collections.defaultdict(list)
        for e in self.journal:
            if e["kind"] in ("start", "exit"):
                (self.starts if e["kind"] == "start" else self.exits)[e["pid"]].append(e["t"])
        self.callers = {(e["pid"], e["t"]): e["caller"] for e in self.journal
                        if e["kind"] == "start"}
        self.ports = {(e["pid"], e["t"]): e["port"] for e in self.journal if e["kind"] == "start"}
        self.tango_lives = {life for life, caller in self.callers.items() if caller == "tango"}

    def attribute_unnamed(self):
        """A command sent while the record names nobody on the line (a program that ran one
        command and was gone before the controller looked) is the one caller the run had
        started on a port leading to that controller then, if there was exactly one."""
        ends = {}
        for e in self.journal:
            if e["kind"] == "exit":
                ends.setdefault(e["pid"], []).append(e["t"])
        lives = []
        for e in self.journal:
            if e["kind"] == "start":
                end = min((t for t in ends.get(e["pid"], []) if t >= e["t"]), default=float("inf"))
                lives.append((e["pid"], e["port"], e["t"], end))
        links = collections.defaultdict(list)
        for e in self.journal:
            if e["kind"] == "link":
                links[e["port"]].append((e["t"], e["sim"]))

        def sim_of(port, t):
            before = [sim for at, sim in links[port] if at <= t]
            return before[-1] if before else f"p{port}"

        for c in self.commands:
            if c.holder is not None:
                continue
            who = [pid for pid, port, start, end in lives
                   if start <= c.t <= end and sim_of(port, c.t) == c.device.sim]
            if len(who) == 1:
                c.holder = who[0]
                c.device.ever_held.add(who[0])

    def violation(self, kind, t, what, device=None):
        self.violations.append((t, kind, what, device))

    def commands_between(self, start, end):
        return self.commands[bisect.bisect_left(self.command_times, start):
                             bisect.bisect_right(self.command_times, end)]

    def events(self, kind):
        return [e for e in self.journal if e["kind"] == kind]

    def stops_on(self, device, start, end, holder=None):
        return [c for c in device.commands
                if c.text == b"E" and start <= c.t <= end and (holder is None or c.holder == holder)]

    def moved_by(self, device, holder, t):
        """Axes in motion at t by the controller's own account, after a move of holder that
        no Stop has followed yet."""
        before = [c for c in device.commands if c.t <= t]
        if not before or not before[-1].moving:
            return ""
        moves = [i for i, c in enumerate(before) if MOVE.match(c.text)]
        if not moves or before[moves[-1]].holder != holder or \
                any(c.text == b"E" for c in before[moves[-1]:]):
            return ""
        return before[-1].moving

    def came_to_rest(self, device, start, end):
        """Whether the controller's own account has every axis at rest by end, with no move
        started since start: nothing was left for a Stop to halt."""
        for c in device.commands:
            if start <= c.t <= end:
                if MOVE.match(c.text):
                    return False
                if not c.moving:
                    return True
        return False

    def answers(self):
        return self.events("answer")

    def answered_not_delivered(self, pid, start, end):
        return any(a["answer"].get("error") == "stop-not-delivered" and
                   start <= a["t"] <= end and pid in (a["holder"], a["pid"])
                   for a in self.answers())

    def holders_of(self, e):
        """The lives whose traffic may carry e's answer: any server's for a Tango client (one
        may answer from a reading its predecessor made), else the holder's then; vantik stop
        reads through the holder, or itself once no program holds the line."""
        if e["caller"].startswith("tango"):
            return self.tango_lives
        return {self.life(e["holder"], e["t"]), self.life(e["pid"], e["t"])}

    # Every reading is one the controller sent for that axis, to that caller.
    def check_readings(self):
        sent = collections.defaultdict(list)  # (holder's life, axis, value) -> times
        for c in self.commands:
            m = QUERY.match(c.text)
            if m and m.group(2) != b"IB" and c.reply is not None and c.holder is not None:
                value = taken(m.group(2), c.reply)
                what = "position" if m.group(2) == b"S" else "status"
                if value is not None:
                    sent[(self.life(c.holder, c.t), int(m.group(1)), what, value)].append(c.t_out)

        def given(holders, axis, what, value, t):
            return any(tt <= t + 0.01 for h in holders for tt in sent.get((h, axis, what, value), []))

        for e in self.journal:
            if e["kind"] not in ("answer", "event"):
                continue
            holders = self.holders_of(e)
            for axis, what, value in readings_of(e):
                if not given(holders, axis, what, value, e["t"]):
                    self.violation("reading not sent", e["t"],
                                   f"{e['caller']} (pid {e['pid']}) reported {what} {value} of "
                                   f"axis {axis}, which the controller never sent it: "
                                   f"{json.dumps(e.get('answer', e))}")

    # A move answered as started went to the controller.
    def check_moves_answered(self):
        for a in self.answers():
            request = a["request"].split()
            if not a["answer"].get("ok") or not request:
                continue
            if a["caller"] == "python" and request[0] == "step":
                axis = int(request[1])
            elif a["caller"] in ("shell", "vantik") and request[0] == "step":
                axis = 1
            elif a["caller"].startswith("tango") and request[0] == "write":
                axis = int(request[1])
            else:
                continue
            holders = self.holders_of(a)
            if not any((m := MOVE.match(c.text)) and int(m.group(1)) == axis and
                       self.life(c.holder, c.t) in holders
                       for c in self.commands_between(a["t0"], a["t"] + WIRE)):
                self.violation("success not given", a["t"],
                               f"{a['caller']} (pid {a['pid']}) answered {a['request']!r} as "
                               "started, but no such move reached the controller")

    # A move goes only to an axis that the caller's last status read said was not busy. Not
    # the window's: its press and release send at once, as they are specified to, and an
    # operator may press again while the axis still slows down after a Stop.
    def check_moves_to_busy_axes(self):
        for d in self.devices:
            last = {}  # (life, axis) -> the status byte of its last read
            for c in d.commands:
                life = self.life(c.holder, c.t)
                m = QUERY.match(c.text)
                if m and m.group(2) == b"IA" and c.reply is not None and \
                        taken(b"IA", c.reply) is not None:
                    last[(life, int(m.group(1)))] = taken(b"IA", c.reply)
                m = MOVE.match(c.text)
                if not m or self.callers.get(life) in (None, "window"):
                    continue
                status = last.get((life, int(m.group(1))))
                if status is not None and status & BUSY:
                    self.violation("move to a busy axis", c.t,
                                   f"{self.who(c.holder, c.t)} sent "
                                   f"{c.text.decode('latin-1')!r} though its last status read "
                                   f"of axis {m.group(1).decode()} said busy ({status:#04x})", d)

    # From a failed exchange during a move: E within 0.3 s, or "Stop could not be sent".
    def check_stop_after_failures(self):
        for d in self.devices:
            for c in d.commands:
                m = QUERY.match(c.text)
                if not m or c.holder is None:
                    continue
                reply = None if c.reply is None or c.t_out > c.t + REPLY_LIMIT else c.reply
                if reply is None:
                    failed_at = c.t + REPLY_LIMIT
                else:
                    window = self.callers.get(self.life(c.holder, c.t)) == "window"
                    if taken(m.group(2), reply, window) is not None:
                        continue
                    failed_at = c.t_out
                if d.hung_up is not None and d.hung_up <= failed_at + STOP_AFTER:
                    continue  # the line went: see the hang-up check
                moving = self.moved_by(d, c.holder, c.t)
                if not moving or self.ended_between(c.holder, c.t, failed_at + STOP_AFTER):
                    continue  # a caller killed meanwhile: see the signals
                if self.stops_on(d, c.t, failed_at + STOP_AFTER, c.holder) or \
                        self.came_to_rest(d, c.t, failed_at + STOP_AFTER):
                    continue
                if self.answered_not_delivered(c.holder, c.t, failed_at + 5):
                    continue
                why = "no reply" if reply is None else f"reply {c.reply.hex(' ')}"
                self.violation("no Stop after a failure", failed_at,
                               f"{self.who(c.holder, c.t)}: {c.text.decode('latin-1')} failed ({why}) "
                               f"while axes {moving} moved; no E within {STOP_AFTER} s", d)

    # A signal or end of input during a move: E within 0.3 s.
    def check_stop_on_the_way_out(self):
        for e in self.journal:
            if e["kind"] == "signal" and e["signal"] in (2, 15) or e["kind"] == "end-of-input":
                pid = e["pid"]
                for d in self.devices:
                    if pid not in d.holders and not any(
                            c.holder == pid for c in d.commands if c.t <= e["t"]):
                        continue
                    if d.hung_up is not None and d.hung_up <= e["t"] + STOP_AFTER:
                        continue
                    moving = self.moved_by(d, pid, e["t"])
                    if not moving or (d.commands and d.commands[-1].t < e["t"] and
                                      d.commands[-1].holder != pid):
                        continue
                    if self.stops_on(d, e["t"] - 0.01, e["t"] + STOP_AFTER, pid) or \
                            self.came_to_rest(d, e["t"], e["t"] + STOP_AFTER) or \
                            self.answered_not_delivered(pid, e["t"], e["t"] + 5):
                        continue
                    what = "end of input" if e["kind"] == "end-of-input" else \
                        f"signal {e['signal']}"
                    self.violation("no Stop on the way out", e["t"],
                                   f"{self.who(pid, e['t'])}: {what} while axes {moving} moved; no E "
                                   f"within {STOP_AFTER} s", d)

    # A request in flight when its line hung up during a move says Stop could not be sent.
    def check_hang_ups(self):
        for d in self.devices:
            if d.hung_up is None:
                continue
            for a in self.answers():
                if not (a["t0"] < d.hung_up < a["t"]) or a["caller"] not in ("python", "shell",
                                                                             "vantik"):
                    continue
                holder = a["holder"]
                moving = self.moved_by(d, holder, d.hung_up)
                if not moving or a["answer"].get("error") == "stop-not-delivered" or \
                        self.stops_on(d, d.hung_up - STOP_AFTER, d.hung_up, holder):
                    continue
                if a["answer"].get("ok"):
                    self.violation("hang-up answered as success", a["t"],
                                   f"{a['caller']} (pid {a['pid']}) answered {a['request']!r} "
                                   f"with success though its line hung up while axes {moving} "
                                   "moved", d)

    # A Stop answered as delivered is followed by E within 50 ms.
    def check_stops_delivered(self):
        links = [e for e in self.journal if e["kind"] == "link"]
        for a in self.answers():
            request = a["request"].split()
            if not request or request[0] != "stop":
                continue
            answer = a["answer"]
            if not (answer.get("ok") or answer.get("error") in STOP_ANSWERED):
                continue
            port = a["port"]
            sims = {e["sim"] for e in links if e["port"] == port and e["t"] <= a["t"]
                    and e["t"] >= a["t0"]}
            earlier = [e["sim"] for e in links if e["port"] == port and e["t"] <= a["t0"]]
            if earlier:
                sims.add(earlier[-1])
            # The line the holder has, or the one a program without a holder opened.
            if any(self.stops_on(d, a["t0"], a["t"] + STOP_DELIVERED)
                   for d in self.devices if d.sim in sims or a["holder"] in d.ever_held):
                continue
            self.violation("Stop answered but not sent", a["t"],
                           f"{a['caller']} (pid {a['pid']}) answered {a['request']!r} on port "
                           f"{port} as delivered; no E within {STOP_DELIVERED * 1000:.0f} ms")

    def ended_between(self, pid, start, end):
        return any(start <= t <= end for t in self.exits.get(pid, []))

    def life(self, pid, t):
        """(pid, when it started) of the process that had pid at t."""
        return pid, max((s for s in self.starts.get(pid, []) if s <= t), default=None)

    # Nothing goes to a line the caller had not opened and checked itself.
    def check_lines_of_their_own(self):
        reconnects = collections.defaultdict(list)
        for e in self.events("reconnect"):
            reconnects[self.life(e["pid"], e["t"])].append(e["t"])
        lives = collections.defaultdict(list)
        for pid, sent in self.by_holder.items():
            for c in sent:
                lives[self.life(pid, c.t)].append(c)
        for (pid, started), sent in lives.items():
            if pid is None:
                continue
            first = {}
            for c in sent:
                first.setdefault(c.device.name, c)
            order = sorted(first.values(), key=lambda c: c.t)
            for before, after in zip(order, order[1:]):
                if any(before.t < t <= after.t for t in reconnects[(pid, started)]):
                    continue
                self.violation("line not its own", after.t,
                               f"{self.who(pid, after.t)} sent {after.text.decode('latin-1')!r} to "
                               f"{after.device.name} without being asked to reconnect, after "
                               f"its line had been {before.device.name}", after.device)

    # No caller dies but by the run's own signals.
    def check_deaths(self):
        sent = collections.defaultdict(set)
        for e in self.events("signal"):
            sent[self.life(e["pid"], e["t"])].add(e["signal"])
        for e in self.events("exit"):
            code = e["code"]
            if code < 0 and -code in sent[self.life(e["pid"], e["t"])]:
                continue
            # The command's own statuses: done, failed, refused, port not opened (a shell that
            # cannot connect ends with one too).
            if code >= 0 and (e.get("expected") or
                              (e["caller"] in ("vantik", "shell") and code in (0, 1, 2, 3))):
                continue
            # The script and the server end with "port not opened" too, when it could not be.
            if code == 3 and e["caller"] in ("python", "tango") and \
                    self.not_openable(self.life(e["pid"], e["t"]), e["t"]):
                continue
            how = f"signal {-code}" if code < 0 else f"exit status {code}"
            self.violation("death", e["t"], f"{e['caller']} (pid {e['pid']}) ended by {how}")

    def not_openable(self, life, end):
        """Whether, by the record, the port of life led nowhere, to a line that hung up, or to
        one another process held, at its start or its end."""
        pid, start = life
        port = self.ports.get(life)
        for t in (start, end):
            if port is None or t is None:
                continue
            links = [e for e in self.events("link") if e["port"] == port and e["t"] <= t]
            if not links or not links[-1]["device"].startswith("/dev/"):
                return True
            name = f"{links[-1]['sim']}:{links[-1]['device']}"
            for d in self.devices:
                if d.name == name and d.opened <= t and (
                        d.hung_up is not None and d.hung_up <= t or
                        any(p != pid for p in d.held_at(t))):
                    return True
        return False

    # Memory and open files of each long-lived caller stay bounded.
    def check_usage(self):
        lives = collections.defaultdict(list)
        for e in self.events("usage"):
            lives[(e["caller"], e["pid"])].append(e)
        self.growth = {}
        for (caller, pid), samples in lives.items():
            samples = [s for s in samples if s["t"] >= samples[0]["t"] + 10]
            if len(samples) < 12 or samples[-1]["t"] - samples[0]["t"] < 30:
                continue
            third = len(samples) // 3
            early, late = samples[:third], samples[-third:]
            rss = (statistics.median(s["rss_kib"] for s in late) -
                   statistics.median(s["rss_kib"] for s in early)) / 1024
            # Against all before the last third: a port closed for a while at the start (a
            # failed open, a hang-up) is not growth once it is open again.
            fds = max(s["fds"] for s in late) - max(s["fds"] for s in samples[:-third])
            self.growth[(caller, pid)] = (rss, fds, samples[-1]["t"] - samples[0]["t"])
            if self.bound_usage and (rss > 8 or fds > 3):
                self.violation("unbounded use", samples[-1]["t"],
                               f"{caller} (pid {pid}) grew by {rss:.1f} MiB resident and {fds} "
                               "open files from the first third of its life to the last")

    def who(self, pid, t):
        return f"{self.callers.get(self.life(pid, t), 'a process')} (pid {pid})"

    def run(self):
        self.check_readings()
        self.check_moves_answered()
        self.check_moves_to_busy_axes()
        self.check_stop_after_failures()
        self.check_stop_on_the_way_out()
        self.check_hang_ups()
        self.check_stops_delivered()
        self.check_lines_of_their_own()
        self.check_deaths()
        self.check_usage()
        self.violations.sort(key=lambda v: v[0])

    def figures(self):
        moves = sum(1 for c in self.commands if MOVE.match(c.text))
        stops = sum(1 for c in self.commands if c.text == b"E")
        begin = next((e for e in self.journal if e["kind"] == "begin"), {})
        kills = collections.Counter(e["signal"] for e in self.events("signal"))
        faults = collections.Counter(e["fault"] for e in self.events("fault"))
        lines = [
            f"seed {begin.get('seed')}, {begin.get('seconds')} s",
            f"faults injected: {sum(faults.values())} ("
            + ", ".join(f"{k} {n}" for k, n in sorted(faults.items())) + ")",
            f"signals to callers: {sum(kills.values())} ("
            + ", ".join(f"{ {9: 'SIGKILL', 15: 'SIGTERM', 2: 'SIGINT'}.get(k, k)} {n}"
                        for k, n in sorted(kills.items())) + ")",
            f"commands at the controllers: {len(self.commands)}, moves {moves}, Stops {stops}",
            f"answers checked: {len(self.answers())}, events {len(self.events('event'))}",
        ]
        for (caller, pid), (rss, fds, span) in sorted(self.growth.items()):
            lines.append(f"  {caller} pid {pid}: {rss:+.2f} MiB resident, {fds:+d} open files "
                         f"over {span:.0f} s")
        return lines


def readings_of(e):
    """(axis, "position" or "status", value) of every reading in an answer or event."""
    caller = e["caller"]
    if e["kind"] == "event":
        if e.get("event") == "Position" and isinstance(e.get("value"), (int, float)):
            yield e["axis"], "position", round(e["value"])
        return
    a = e["answer"]
    if caller == "window":
        # After a failure the window shows 0 beside the failure's text: no reading.
        text = a.get("position", "")
        if re.fullmatch(r"-?[0-9]+", text or "") and a.get("status") in WINDOW_READ:
            yield 1, "position", int(text)
        return
    if not a.get("ok") and caller.startswith("tango"):
        return
    for axis, position in (a.get("positions") or {}).items():
        yield int(axis), "position", position
    if isinstance(a.get("position"), (int, float)) and a.get("axis"):
        yield int(a["axis"]), "position", round(a["position"])
    if isinstance(a.get("statusByte"), int) and a.get("axis"):
        yield int(a["axis"]), "status", a["statusByte"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out")
    parser.add_argument("--replay", default=None)
    parser.add_argument("--no-usage-bound", action="store_true")
    args = parser.parse_args()
    checker = Checker(pathlib.Path(args.out), bound_usage=not args.no_usage_bound)
    checker.run()
    print("\n".join(checker.figures()))
    if not checker.violations:
        print("violations: 0")
        return 0
    t, kind, what, device = checker.violations[0]
    print(f"\nFIRST VIOLATION at {t:.3f}: {kind}: {what}")
    if device is not None:
        print(f"traffic of {device.name} around it:")
        for c in device.commands:
            if t - 2.5 <= c.t <= t + 0.5:
                print("  " + c.describe())
    counts = collections.Counter(v[1] for v in checker.violations)
    print("\nviolations: " + ", ".join(f"{k} {n}" for k, n in sorted(counts.items())))
    for v in checker.violations[1:20]:
        print(f"  {v[0]:.3f} {v[1]}: {v[2]}")
    if args.replay:
        print(f"\nreplay: {args.replay}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
