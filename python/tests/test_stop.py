"""Stop is never lost: Ctrl-C in a wait, stop() from another thread, and every way out of a
script while a movement started through the stage may still run."""

import gc
import signal
import threading
import time

import pytest

import vantik
from conftest import assert_nothing_sent, opened, run_python, settle, wait_until

JOG = "A1#L100R200F1000P8000000UG"
LONG_STEP = "A1#L100R200F1000P100000UG"


def read_line(process, expected):
    line = process.stdout.readline().strip()
    assert line == expected, line + process.stderr.read()


@pytest.mark.parametrize(
    "start, waiting, move",
    [
        pytest.param("stage.jog(+1)", "stage.wait()", JOG, id="jog, then wait"),
        pytest.param("pass", "stage.step(+100000)", LONG_STEP, id="waited step"),
        pytest.param("stage.step(+100000, wait=False)", "stage.wait(timeout=60)", LONG_STEP,
                     id="step, then wait"),
    ],
)
def test_ctrl_c_in_a_wait_sends_stop_then_raises(sim, start, waiting, move):
    child = run_python(
        "import os, vantik\n"
        "stage = vantik.open()\n"
        f"{start}\n"
        "print('ready', flush=True)\n"
        "try:\n"
        f"    {waiting}\n"
        "except KeyboardInterrupt:\n"
        "    print('interrupted', flush=True)\n"
        "    os._exit(0)\n"  # no close(): the Stop on the line is the wait's own
        "os._exit(1)\n"
    )
    try:
        read_line(child, "ready")
        sim.traffic.wait_for(move)
        moved = sim.traffic.commands().index(move)
        wait_until(lambda: len(sim.traffic.commands()) > moved + 5, what="the wait's polls")
        child.send_signal(signal.SIGINT)
        read_line(child, "interrupted")
        assert child.wait(30) == 0
    finally:
        child.kill()
        child.wait()
    sim.traffic.wait_for("E", after=moved)


def test_ctrl_c_left_to_python_still_stops_the_axis(sim):
    child = run_python("import vantik\nstage = vantik.open()\nstage.jog(-1)\nstage.wait()\n")
    try:
        sim.traffic.wait_for(JOG.replace("UG", "DG"))
        child.send_signal(signal.SIGINT)
        assert child.wait(30) != 0
        assert "KeyboardInterrupt" in child.stderr.read()
    finally:
        child.kill()
        child.wait()
    sim.traffic.wait_for("E")


def test_stop_from_another_thread_ends_a_waited_step_at_rest(sim):
    with vantik.open() as stage:

        def stop_soon():
            sim.traffic.wait_for(LONG_STEP)
            wait_until(lambda: stage_position[0] > 50, what="the step to get going")
            stage.stop()

        # Read from the traffic, not the stage: the stage is busy waiting.
        stage_position = [0]

        def follow():
            while not done.is_set():
                for command, reply in sim.traffic.exchanges()[::-1]:
                    if command == "A1?S":
                        stage_position[0] = int(reply.split('"')[1])
                        break
                time.sleep(0.01)

        done = threading.Event()
        threads = [threading.Thread(target=stop_soon), threading.Thread(target=follow)]
        for thread in threads:
            thread.start()
        try:
            with pytest.raises(vantik.Stopped) as raised:
                stage.step(+100000)
        finally:
            done.set()
            for thread in threads:
                thread.join(30)
        reached = raised.value.position
        assert 50 < reached < 100000
        assert raised.value.key == "stopped"
        assert not stage.is_moving() and stage.position() == reached
        assert sim.traffic.commands()[: settle(sim, stage)].count("E") == 1


class HeldExchange:
    """A controller that holds back the reply to one exchange during a move until another
    thread is inside stop(): the next thing on the line must be that Stop."""

    def __init__(self, held):
        self.held = held
        self.moving = False
        self.seen_moving = 0
        self.holding = threading.Event()
        self.stopping = threading.Event()

    def answer(self, command):
        if command == "E":
            self.moving = False
            return None
        if command.endswith("G"):
            self.moving = True
            return None
        if self.moving and command.endswith(self.held):
            self.seen_moving += 1
            if self.seen_moving == 2:
                self.holding.set()
                self.stopping.wait(10)
                time.sleep(0.5)  # the other thread is now waiting inside stop()
        if command.endswith("?IB"):
            return b"\x80\r"
        if command.endswith("?IA"):
            return b"\x80\r" if self.moving else b"\x00\r"
        return b"0\r" if command.endswith("?S") else None


@pytest.mark.parametrize(
    "held",
    [
        pytest.param("?IA", id="during a poll"),
        pytest.param("?IB", id="during a refresh's axis check"),
        pytest.param("?S", id="during a refresh's position query"),
    ],
)
def test_stop_from_another_thread_goes_out_right_after_the_exchange_in_flight(scripted, held):
    controller = HeldExchange(held)
    line = scripted(controller.answer)
    with vantik.open() as stage:

        def stop_while_held():
            controller.holding.wait(10)
            controller.stopping.set()
            stage.stop()

        stopper = threading.Thread(target=stop_while_held)
        stopper.start()
        with pytest.raises(vantik.Stopped):
            stage.step(+500000)
        stopper.join(10)
    commands = line.traffic.commands()
    moved = commands.index("A1#L100R200F1000P500000UG")
    held_at = [i for i, c in enumerate(commands) if i > moved and c.endswith(held)][1]
    assert commands[held_at + 1] == "E"
    assert commands.count("E") == 1


def leave_with_by_exception(stage):
    with stage:
        stage.jog(+1)
        raise RuntimeError("the script failed")


def close_with_a_step_running(stage):
    stage.step(+100000, wait=False)
    stage.close()


def collect(stage):
    stage.jog(-1)
    del stage
    gc.collect()


@pytest.mark.parametrize(
    "leave, stops",
    [
        pytest.param(leave_with_by_exception, True, id="exception in with, during a jog"),
        pytest.param(lambda s: (s.jog(+1), s.close()), True, id="close during a jog"),
        pytest.param(close_with_a_step_running, True, id="close during a step"),
        pytest.param(collect, True, id="collected during a jog"),
        pytest.param(lambda s: s.close(), False, id="close at rest"),
        pytest.param(lambda s: (s.step(+200), s.close()), False, id="close after a waited step"),
        pytest.param(lambda s: (s.jog(+1), s.stop(), s.wait(), s.close()), False,
                     id="close after a jog came to rest"),
    ],
)
def test_leaving_a_stage_stops_what_may_still_move(sim, leave, stops):
    try:
        leave(vantik.open())
    except RuntimeError:
        pass
    # Let go of: the port is free again.
    with vantik.open() as again:
        again.status()
    # The second open, then its status: seven commands. Just before them: how it was left.
    def reopened():
        selects = [i for i, command in enumerate(sim.traffic.commands()) if command == "A1"]
        return len(selects) == 2 and len(sim.traffic.commands()) == selects[1] + 7

    wait_until(reopened, what="the second open and its status")
    assert (sim.traffic.commands()[-8] == "E") == stops


def test_the_end_of_the_program_stops_a_jog(sim):
    child = run_python("import vantik\nstage = vantik.open()\nstage.jog(+1)\nprint('jogging')\n")
    assert child.wait(30) == 0, child.stderr.read()
    assert child.stdout.read() == "jogging\n"
    sim.traffic.wait_for(JOG)
    sim.traffic.wait_for("E", after=sim.traffic.commands().index(JOG))


def test_stop_at_rest_goes_out_alone(sim):
    with opened(sim) as stage:
        mark = sim.traffic.mark()
        stage.stop()
        assert_nothing_sent(sim, stage, mark + 1)
        assert sim.traffic.since(mark)[0] == "E"


class FallsSilent:
    """A controller that answers the first queries (all of them up to a move, with queries
    None) and then never again."""

    def __init__(self, queries):
        self.queries = queries
        self.moving = False

    def answer(self, command):
        if command.endswith("G"):
            self.moving = True
        if "?" not in command:
            return None
        if self.queries is not None:
            self.queries -= 1
        if self.moving or (self.queries is not None and self.queries < 0):
            return None
        if command.endswith("?IB"):
            return b"\x80\r"
        if command.endswith("?IA"):
            return b"\x00\r"
        return b"0\r"


@pytest.mark.parametrize(
    "before, call, queries, checks, stops",
    [
        pytest.param("", "vantik.open()", 0, 1, False, id="open()"),
        pytest.param("stage = vantik.open()", "stage.status()", 3, 2, False, id="status()"),
        pytest.param("stage = vantik.open(); stage.step(+100000, wait=False)", "stage.status()",
                     None, 3, True, id="status() while a step may run"),
    ],
)
def test_ctrl_c_on_a_silent_controller_is_one_keyboard_interrupt_at_once(
    scripted, before, call, queries, checks, stops
):
    """checks: the axis checks on the line once the call waits for its first reply."""
    controller = FallsSilent(queries)
    line = scripted(controller.answer)
    child = run_python(
        "import os, vantik\n"
        f"{before}\n"
        "print('ready', flush=True)\n"
        "try:\n"
        f"    {call}\n"
        "except BaseException as e:\n"
        # Raised alone: no other exception under it, as a second traceback would show.
        "    print(type(e).__name__, e.__context__ is None, flush=True)\n"
        "    os._exit(0)\n"  # no close(): a Stop on the line is the call's own
        "os._exit(1)\n"
    )
    try:
        read_line(child, "ready")
        wait_until(lambda: line.traffic.commands().count("A1?IB") == checks,
                   what="the call's first query")
        interrupted = time.monotonic()
        child.send_signal(signal.SIGINT)
        read_line(child, "KeyboardInterrupt True")
        took = time.monotonic() - interrupted
        assert child.wait(30) == 0
    finally:
        child.kill()
        child.wait()
    print(f"KeyboardInterrupt {took * 1000:.0f} ms after SIGINT")
    assert took < 1.0  # 0.3 s is the promise; room for a busy machine, well short of 2 s
    if stops:
        line.traffic.wait_for("E")
    else:
        assert "E" not in line.traffic.commands()


@pytest.mark.parametrize("stop", ["SIGINT", "SIGTERM", "stop() from another thread"])
def test_a_stop_during_a_waited_step_reaches_a_silent_controller_at_once(scripted, stop):
    """Pins the promise for the module's callers: Stop does not wait for the reply in flight,
    which a silent controller gives up only at the 2 s limit."""
    line = scripted(FallsSilent(None).answer)
    child = run_python(
        "import sys, threading, vantik\n"
        "stage = vantik.open()\n"
        "def stop_on_a_line():\n"
        "    sys.stdin.readline()\n"
        "    stage.stop()\n"
        "threading.Thread(target=stop_on_a_line, daemon=True).start()\n"
        "stage.step(+100000)\n"
    )
    try:
        moved = line.traffic.index_of(LONG_STEP)
        wait_until(lambda: any("?" in c for c in line.traffic.since(moved + 1)),
                   what="the first query that gets no reply")
        asked = time.monotonic()
        if stop == "SIGINT":
            child.send_signal(signal.SIGINT)
        elif stop == "SIGTERM":
            child.send_signal(signal.SIGTERM)
        else:
            child.stdin.write("\n")
            child.stdin.flush()
        stopped = line.traffic.index_of("E", after=moved)
        took = line.traffic.time_of(stopped) - asked
    finally:
        child.kill()
        child.wait()
    print(f"E {took * 1000:.0f} ms after the {stop}")
    assert took < 1.0  # 0.3 s is the promise; room for a busy machine, well short of 2 s


def test_another_threads_call_gets_its_turn_during_a_waited_step(sim):
    with opened(sim) as stage:
        answered = []

        def status_meanwhile():
            sim.traffic.wait_for("A1#L100R200F1000P1200UG")
            asked = time.monotonic()
            busy = stage.status().busy
            answered.append((time.monotonic() - asked, busy))

        other = threading.Thread(target=status_meanwhile)
        other.start()
        stage.step(+1200)  # 1.2 s at 1000 pulses a second
        other.join(30)
    assert answered, "status() did not come back"
    took, busy = answered[0]
    print(f"status() answered {took * 1000:.1f} ms after it was called")
    assert busy  # read while the step went on
    assert took < 0.5


@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT])
@pytest.mark.parametrize(
    "start, waiting",
    [
        pytest.param("pass", "stage.step(+100000)", id="in a waited step"),
        pytest.param("stage.step(+100000, wait=False)", "time.sleep(60)",
                     id="while the script does something else"),
    ],
)
def test_an_ending_signal_sends_stop_then_ends_the_process_by_it(sim, number, start, waiting):
    child = run_python(
        "import resource, time, vantik\n"
        "resource.setrlimit(resource.RLIMIT_CORE, (0, 0))\n"  # SIGQUIT dumps none here
        "stage = vantik.open()\n"
        f"{start}\n"
        "print('ready', flush=True)\n"
        f"{waiting}\n"
    )
    try:
        read_line(child, "ready")
        sim.traffic.wait_for(LONG_STEP)
        moved = sim.traffic.commands().index(LONG_STEP)
        child.send_signal(number)
        # As without the module: killed by that signal, with no traceback.
        assert child.wait(30) == -number
        assert child.stderr.read() == ""
    finally:
        child.kill()
        child.wait()
    sim.traffic.wait_for("E", after=moved)


def test_a_handler_of_the_program_s_own_is_left_alone(sim):
    child = run_python(
        "import os, signal, time, vantik\n"
        "signal.signal(signal.SIGTERM, lambda *_: os._exit(3))\n"
        "stage = vantik.open()\n"
        "stage.step(+100000, wait=False)\n"
        "print('ready', flush=True)\n"
        "time.sleep(60)\n"
    )
    try:
        read_line(child, "ready")
        sim.traffic.wait_for(LONG_STEP)
        child.send_signal(signal.SIGTERM)
        assert child.wait(30) == 3
    finally:
        child.kill()
        child.wait()
    with opened(sim) as stage:
        settle(sim, stage)
        assert "E" not in sim.traffic.commands()


def stop_here(stage):
    stage.stop()


def stop_from_another_program(stage):
    vantik.stop(port=1)


@pytest.mark.parametrize(
    "stop, message",
    [
        pytest.param(stop_here, "Stop sent by this program's stop()", id="this program's stop()"),
        pytest.param(stop_from_another_program, "Stop sent at another program's request",
                     id="another program's"),
    ],
)
def test_a_stop_before_the_wait_ends_it_as_stopped_saying_whose(sim, stop, message):
    with opened(sim) as stage:
        stage.step(+100000, wait=False)
        sim.traffic.wait_for(LONG_STEP)
        stop(stage)
        with pytest.raises(vantik.Stopped) as raised:
            stage.wait()
        assert raised.value.message == message
        assert raised.value.position == stage.position() < 100000
        # Reported once: the next wait finds the axis at rest.
        assert stage.wait() == raised.value.position


def test_a_timeout_is_an_int_a_float_or_none(sim):
    with vantik.Controller(port=1) as controller:
        axis = controller.axis(1)
        axis.step(+100, wait=False)
        assert controller.wait(timeout=30) == {1: 100}
        assert axis.step(+100, timeout=2.5) == 200
        assert axis.wait(timeout=None) == 200
        with pytest.raises(TypeError):
            axis.wait(timeout=True)  # not 1 s


def test_an_argument_refused_while_a_move_runs_says_which_axes_may_still_move(sim):
    with vantik.Controller(port=1) as controller:
        controller.axis(1).step(+100000, wait=False)
        with pytest.raises(vantik.InvalidNumber) as raised:
            controller.axis(2).step(9000000)
        assert raised.value.message == (
            "step 9000000: steps are 0 to 8000000 pulses; axis 1 may still move")
