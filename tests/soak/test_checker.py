"""The chaos run's checker catches each kind of broken promise: a test double of a broken
caller takes the Python script's place, and the run must fail on that double's fault alone.
And it ties what the controller received to the caller that sent it: small records, each with
the situation a long run once misread."""

import json
import os
import pathlib
import subprocess
import sys

import pytest

CHAOS = os.environ["VANTIK_CHAOS"]
BUILD = os.environ["VANTIK_BUILD"]
sys.path.insert(0, str(pathlib.Path(CHAOS).parent))
import check_record  # noqa: E402
ONLY_REPOINT = ["--leave-out", "silence-short", "silence-long", "stray", "late", "late-beyond",
                "busy", "hangup", "--fault-ports", "3"]


@pytest.mark.parametrize("double, options, violation", [
    ("drops-stop", ["--no-faults"], "Stop answered but not sent"),
    ("invents-reading", ["--no-faults"], "reading not sent"),
    ("follows-repointed-link", ONLY_REPOINT, "line not its own"),
])
def test_the_checker_catches_a_broken_caller(tmp_path, double, options, violation):
    run = subprocess.run(
        ["/usr/bin/python3", CHAOS, "--build", BUILD, "--seconds", "12", "--seed", "3",
         "--callers", "python", "--broken", double, "--no-kills", "--out", str(tmp_path),
         *options], capture_output=True, text=True, timeout=300)
    assert run.returncode == 1, run.stdout + run.stderr
    assert f"violations: {violation} 1" in run.stdout, run.stdout
    assert f"FIRST VIOLATION" in run.stdout and "replay: " in run.stdout, run.stdout


def write_run(out, record, journal):
    """A chaos run's output in small: one controller p4's record and the run's journal."""
    (out / "p4.record").write_text("".join(f"{line}\n" for line in record))
    (out / "run.jsonl").write_text("".join(json.dumps(dict(e, kind=k)) + "\n"
                                           for k, e in journal))


def position_read(t, number, pulses):
    return [f"{t:.3f} in {number} {b'A1?S'.hex()} moving=-",
            f"{t + 0.005:.3f} out {number} {f'{pulses}'.encode().hex()}0d"]


LINK = ("link", {"t": 0.5, "port": 4, "sim": "p4", "device": "/dev/pts/1"})
MOVE = f"{b'A1#L500R20F20000P1000UG'.hex()}"

# The record as the controller keeps it: who holds the line, and when, is the controller's
# word; a caller that the system's next process number is given to is another caller.
SERVER_THEN_COMMAND_WITH_ITS_NUMBER = [
    "0.100 device /dev/pts/1", "1.100 holders 100", *position_read(1.2, 1, 123),
    "1.900 holders -"]
SERVER_THEN_COMMAND_JOURNAL = [
    LINK, ("start", {"t": 1.0, "caller": "tango", "pid": 100, "port": 4}),
    ("signal", {"t": 2.0, "caller": "tango", "pid": 100, "signal": 9}),
    ("exit", {"t": 2.0, "caller": "tango", "pid": 100, "code": -9, "expected": True}),
    ("start", {"t": 3.0, "caller": "vantik", "pid": 100, "port": 5}),
    ("exit", {"t": 3.1, "caller": "vantik", "pid": 100, "code": 0, "expected": False})]
# Stop on the way out, written just before the close: it comes in after it, as long as the
# wire takes, while a command run once on the same port could have sent it too.
LAST_WORDS = ["0.100 device /dev/pts/1", "1.100 holders 300", f"1.200 in 1 {MOVE} moving=1",
              "1.501 holders -", "1.503 in 2 45 moving=-"]
LAST_WORDS_JOURNAL = [
    LINK, ("start", {"t": 1.0, "caller": "shell", "pid": 300, "port": 4}),
    ("start", {"t": 1.4, "caller": "vantik", "pid": 301, "port": 4}),
    ("signal", {"t": 1.5, "caller": "shell", "pid": 300, "signal": 15}),
    ("exit", {"t": 1.51, "caller": "shell", "pid": 300, "code": 0, "expected": True}),
    ("exit", {"t": 1.6, "caller": "vantik", "pid": 301, "code": 0, "expected": False})]

# A server cannot open a line that another program holds: it says so and ends, as it should.
HELD_BY_ANOTHER = ["0.100 device /dev/pts/1", "0.800 holders 400"]
SERVER_ENDS_AS_NOT_OPENED = [
    LINK, ("start", {"t": 1.0, "caller": "tango", "pid": 100, "port": 4}),
    ("exit", {"t": 1.1, "caller": "tango", "pid": 100, "code": 3, "expected": False})]

# A move right after a status read that said busy: the command's core refuses it; the window's
# press sends at once, as specified.
def busy_then_move(caller):
    return (["0.100 device /dev/pts/1", "1.100 holders 500",
             f"1.200 in 1 {b'A1?IA'.hex()} moving=1", "1.203 out 1 800d",
             f"1.300 in 2 {MOVE} moving=1"],
            [LINK, ("start", {"t": 1.0, "caller": caller, "pid": 500, "port": 4})])

# Open files sampled every 2 s over a minute: a port closed for a while at the start is not
# growth; one more file at every sample is.
def open_files(counts):
    return (["0.100 device /dev/pts/1"],
            [LINK, ("start", {"t": 1.0, "caller": "window", "pid": 600, "port": 4})] +
            [("usage", {"t": 2.0 + 2 * i, "caller": "window", "pid": 600, "rss_kib": 30000,
                        "fds": n}) for i, n in enumerate(counts)])

# A stray line of a reply's form just before the reply is what a caller takes, and it came from
# the controller; a status reply that does not begin with its byte and a carriage return has
# failed for the command's core, not for the window, which takes the first of any two bytes.
STRAY_LINE = ["0.100 device /dev/pts/1", "1.100 holders 100",
              f"1.200 in 1 {b'A1?S'.hex()} moving=-", "1.205 out 1 " + b"11\r-843\r".hex()]


def status_during_move(caller, reply):
    return (["0.100 device /dev/pts/1", "1.100 holders 700", f"1.200 in 1 {MOVE} moving=1",
             f"1.300 in 2 {b'A1?IA'.hex()} moving=1", f"1.303 out 2 {reply.hex()}"],
            [LINK, ("start", {"t": 1.0, "caller": caller, "pid": 700, "port": 4})])


def read_answer(t, position):
    return ("answer", {"t": t, "caller": "tango-client", "pid": 200, "port": 4, "holder": 100,
                       "request": "read 1", "t0": t - 0.1,
                       "answer": {"ok": True, "axis": 1, "position": position}})


@pytest.mark.parametrize("record, journal, violation", [
    (SERVER_THEN_COMMAND_WITH_ITS_NUMBER,
     SERVER_THEN_COMMAND_JOURNAL + [read_answer(1.3, 123.0)], None),
    (SERVER_THEN_COMMAND_WITH_ITS_NUMBER,
     SERVER_THEN_COMMAND_JOURNAL + [read_answer(1.3, 124.0)], "reading not sent"),
    (LAST_WORDS, LAST_WORDS_JOURNAL, None),
    (LAST_WORDS[:-1], LAST_WORDS_JOURNAL, "no Stop on the way out"),
    (HELD_BY_ANOTHER, SERVER_ENDS_AS_NOT_OPENED, None),
    (HELD_BY_ANOTHER[:1], SERVER_ENDS_AS_NOT_OPENED, "death"),
    (*busy_then_move("shell"), "move to a busy axis"),
    (*busy_then_move("window"), None),
    (STRAY_LINE, SERVER_THEN_COMMAND_JOURNAL + [read_answer(1.3, 11.0)], None),
    (*status_during_move("window", b"1\r\x80\r"), None),
    (*status_during_move("shell", b"\x80\x00\r"), "no Stop after a failure"),
    (*open_files([13] * 5 + [9] * 8 + [13] * 17), None),
    (*open_files([13 + i for i in range(30)]), "unbounded use"),
], ids=["reused-number", "reused-number-invented", "last-words", "no-last-words",
        "port-held", "port-free", "busy-axis", "busy-axis-window", "stray-line", "status-window", "status-core",
        "port-closed-a-while",
        "files-leak"])
def test_the_checker_ties_traffic_and_ends_to_their_cause(tmp_path, record, journal,
                                                             violation):
    write_run(tmp_path, record, journal)
    checker = check_record.Checker(tmp_path)
    checker.run()
    assert [v[1] for v in checker.violations] == ([violation] if violation else []), \
        checker.violations
