#!/usr/bin/python3
"""vantik-chaos: every caller at once on simulated controllers, for a given time and seed, with
faults switched and callers killed at random; then check_record.py judges the run from the
controllers' records and the callers' answers alone.

    vantik_chaos.py --build build --seconds 60 --seed 30

Port 1 is the window's, 2 a long vantik shell's, 3 a Python script's with a vantik.Controller
on two axes, 4 vantik-tango's with clients that write, stop and subscribe, 5 that of vantik
run once a command; vantik stop comes from other processes to ports 1 to 4. A sixth controller,
the decoy, is where a port's link is re-pointed for a while. Everything the run does and every
answer goes into run.jsonl, each controller's record into NAME.record, both in --out.
"""

import argparse
import json
import os
import pathlib
import random
import shlex
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
PYTHON = "/usr/bin/python3"
CALLER_PORTS = {"window": 1, "shell": 2, "python": 3, "tango": 4}
ONE_SHOT_PORT = 5
FAULT_KINDS = ["silence-short", "silence-long", "stray", "late", "late-beyond", "busy",
               "hangup", "repoint"]
KILLABLE = ["window", "shell", "python", "tango", "tango-client"]
BROKEN_CALLERS = ["drops-stop", "invents-reading", "follows-repointed-link"]


def as_from_a_terminal():
    """In a caller: the signals a terminal sends do what they do there, also when the run
    itself was started in the background with them ignored."""
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        signal.signal(number, signal.SIG_DFL)


def ahead_of_the_callers():
    """In a simulated controller: ahead of every caller on a busy machine, where allowed, so
    that its record's times are those at which the bytes came."""
    try:
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(10))
    except OSError:
        pass


class Journal:
    """run.jsonl: one JSON object a line, each with its monotonic time."""

    def __init__(self, path):
        self._file = open(path, "w", buffering=1)
        self._lock = threading.Lock()

    def write(self, kind, **fields):
        with self._lock:
            self._file.write(json.dumps({"t": time.monotonic(), "kind": kind, **fields}) + "\n")

    def close(self):
        with self._lock:
            self._file.close()


class Sim:
    """One vantik-sim with its record and its fault switches on standard input."""

    def __init__(self, run, name):
        self.run = run
        self.name = name
        self.device = None
        self.published = threading.Event()
        runtime = run.out / "sims" / name
        runtime.mkdir(parents=True)
        os.chmod(runtime, 0o700)
        env = dict(run.env, XDG_RUNTIME_DIR=str(runtime))
        self.process = subprocess.Popen(
            [run.program("sim/vantik-sim"), "--port", "1", "--paced", "--control",
             "--record", str(run.out / f"{name}.record")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            env=env, preexec_fn=ahead_of_the_callers)
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        if not self.published.wait(15):
            raise RuntimeError(f"vantik-sim {name} did not publish its line")
        run.journal.write("sim", name=name, pid=self.process.pid)

    def _read(self):
        for line in self.process.stdout:
            if line.startswith("device "):
                self.device = line.split(" ", 1)[1].strip()
            elif line.startswith("link "):
                self.run.device_changed(self.name)
                self.published.set()
            elif line.strip() == "hung up":
                self.device = None
                self.run.device_changed(self.name)

    def switch(self, line):
        with self._lock:
            if self.process.poll() is None:
                self.process.stdin.write(line + "\n")
                self.process.stdin.flush()

    def end(self):
        self.process.terminate()
        self.process.wait(20)


class Caller:
    """A long-lived caller process: requests out on its standard input, answers back as JSON
    lines that name their request; started again after the run kills it."""

    def __init__(self, run, name, port):
        self.run = run
        self.name = name
        self.port = port
        self.process = None
        self.alive = threading.Event()
        self._pending = {}
        self._lock = threading.Lock()
        self._ids = 0
        self.expected_end = False

    def command(self):
        raise NotImplementedError

    def holder(self):
        return self.process.pid

    def start(self):
        self.expected_end = False
        self.process = subprocess.Popen(
            self.command(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=open(self.run.out / f"{self.name}.stderr", "a"), text=True,
            env=self.run.caller_env(module=isinstance(self, PythonCaller)),
            start_new_session=True, preexec_fn=as_from_a_terminal)
        self.run.journal.write("start", caller=self.name, pid=self.process.pid, port=self.port)
        ready = threading.Event()
        threading.Thread(target=self._read, args=(self.process, ready), daemon=True).start()
        ready.wait(30)
        self.alive.set()

    def _read(self, process, ready):
        for line in process.stdout:
            line = line.strip()
            if line == "ready" or line == '{"event": "ready"}':
                ready.set()
                continue
            try:
                answer = json.loads(line)
            except ValueError:
                continue
            self.on_line(process, answer)
        ready.set()
        code = process.wait()
        self.alive.clear()
        with self._lock:
            pending, self._pending = self._pending, {}
        for waiter in pending.values():
            waiter["done"].set()
        self.run.journal.write("exit", caller=self.name, pid=process.pid, code=code,
                               expected=self.expected_end)
        if not self.expected_end and not self.run.ending.is_set():
            threading.Timer(1.0, self.restart, args=(process,)).start()

    def restart(self, ended):
        # Unless the run's own kill has started another meanwhile.
        if self.process is ended and not self.run.ending.is_set():
            self.start()

    def on_line(self, process, answer):
        with self._lock:
            waiter = self._pending.pop(str(answer.get("id")), None)
        if waiter is None:
            if "event" in answer:
                self.run.journal.write("event", caller=self.name, pid=process.pid,
                                       holder=self.holder(), port=self.port, **answer)
            return
        self.run.journal.write("answer", caller=self.name, pid=process.pid, port=self.port,
                               holder=waiter["holder"], request=waiter["request"],
                               t0=waiter["t0"], answer=answer)
        waiter["answer"] = answer
        waiter["done"].set()

    def send(self, request):
        """Sends request; a waiter whose "done" is set on its answer or the caller's end."""
        with self._lock:
            self._ids += 1
            request_id = str(self._ids)
            waiter = {"request": request, "done": threading.Event(), "answer": None,
                      "t0": time.monotonic(), "holder": self.holder()}
            self._pending[request_id] = waiter
        try:
            self.process.stdin.write(f"{request_id} {request}\n")
            self.process.stdin.flush()
        except (BrokenPipeError, ValueError, OSError):
            with self._lock:
                self._pending.pop(request_id, None)
            waiter["done"].set()
        return waiter

    def ask(self, request, timeout=60):
        waiter = self.send(request)
        waiter["done"].wait(timeout)
        return waiter["answer"]

    def ask_cut_in_now_and_then(self, rnd, request):
        """Asks request; three times in ten a stop goes in while it is answered."""
        waiter = self.send(request)
        if rnd.random() < 0.3:
            time.sleep(rnd.uniform(0.05, 0.5))
            self.ask("stop")
        waiter["done"].wait(60)
        return waiter["answer"]

    def signal(self, number):
        self.expected_end = True
        self.run.journal.write("signal", caller=self.name, pid=self.process.pid,
                               signal=int(number))
        try:
            os.kill(self.process.pid, number)
        except ProcessLookupError:
            pass

    def end(self):
        """At the end of the run: as its user would end it."""
        if self.process.poll() is None:
            self.signal(signal.SIGTERM)
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.signal(signal.SIGKILL)
            self.process.wait()


class WindowCaller(Caller):
    def command(self):
        return [self.run.program("soak/vantik-chaos-window")]

    def act(self, rnd):
        answer = None
        choice = rnd.random()
        if choice < 0.45:
            pulses = rnd.choice([-1, 1]) * rnd.randint(100, 40000)
            answer = self.ask_cut_in_now_and_then(rnd, f"step {pulses:+d}")
        elif choice < 0.7:
            answer = self.ask(f"jog {rnd.choice('+-')} {rnd.randint(100, 1500)}")
        elif choice < 0.8:
            answer = self.ask("show")
        else:
            self.run.journal.write("reconnect", caller=self.name, pid=self.process.pid)
            answer = self.ask("reconnect")
        # An operator mends a broken link by choosing the port again.
        if answer and answer.get("boxes") and rnd.random() < 0.7:
            self.run.journal.write("reconnect", caller=self.name, pid=self.process.pid)
            self.ask("reconnect")


class ShellCaller(Caller):
    """vantik --json shell: one answer a line, in order; the ids are the run's own."""

    def command(self):
        return [self.run.program("cli/vantik"), "--json", "--port", str(self.port), "shell"]

    def _read(self, process, ready):
        ready.set()
        super()._read(process, threading.Event())

    def on_line(self, process, answer):
        with self._lock:
            first = min(self._pending, key=int, default=None)
        if first is not None:
            answer["id"] = first
        super().on_line(process, answer)

    def act(self, rnd):
        choice = rnd.random()
        pulses = rnd.choice([-1, 1]) * rnd.randint(100, 40000)
        speed = "--initial-speed 500 --rate 20 --speed 20000"
        if choice < 0.35:
            self.ask_cut_in_now_and_then(rnd, f"step {pulses:+d} {speed}")
        elif choice < 0.5:
            self.ask(f"step {pulses:+d} {speed} --no-wait")
            if rnd.random() < 0.5:
                self.ask("wait --timeout 20")
        elif choice < 0.6:
            self.ask(f"jog {rnd.choice('+-')} {speed}")
            time.sleep(rnd.uniform(0.1, 1.0))
            self.ask("stop")
        elif choice < 0.8:
            self.ask(rnd.choice(["status", "position"]))
        else:
            self.ask("stop")

    def end(self):
        # The end of its input: Stop if a move may run, then the shell ends.
        self.expected_end = True
        self.run.journal.write("end-of-input", caller=self.name, pid=self.process.pid)
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            super().end()


class PythonCaller(Caller):
    def __init__(self, run, name, port, broken=None):
        super().__init__(run, name, port)
        self.broken = broken

    def command(self):
        if self.broken:
            return [PYTHON, str(HERE / "broken_caller.py"), self.broken, str(self.port)]
        return [PYTHON, str(HERE / "python_caller.py"), str(self.port)]

    def act(self, rnd):
        choice = rnd.random()
        if choice < 0.45:
            for axis in rnd.sample([1, 2], rnd.randint(1, 2)):
                self.ask(f"step {axis} {rnd.choice([-1, 1]) * rnd.randint(100, 40000)}")
            answer = self.ask_cut_in_now_and_then(rnd, "wait")
        elif choice < 0.8:
            answer = self.ask(f"{rnd.choice(['position', 'status'])} {rnd.choice([1, 2])}")
        else:
            answer = self.ask("stop")
        if answer and not answer.get("ok") and answer.get("error") not in ("stopped", "axis-busy"):
            self.run.journal.write("reconnect", caller=self.name, pid=self.process.pid)
            self.ask("reconnect")


class TangoServer(Caller):
    def __init__(self, run, name, port):
        super().__init__(run, name, port)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.listen = probe.getsockname()[1]

    def command(self):
        return [self.run.program("tango/vantik-tango"), "--port", str(self.port), "--axes", "1,2",
                "--listen", f"127.0.0.1:{self.listen}"]

    def act(self, rnd):
        time.sleep(1)


class TangoClient(Caller):
    def __init__(self, run, name, server):
        super().__init__(run, name, server.port)
        self.server = server

    def holder(self):
        return self.server.process.pid

    def command(self):
        return [PYTHON, str(HERE / "tango_client.py"),
                f"tango://127.0.0.1:{self.server.listen}/vantik/port{self.port}"]

    def act(self, rnd):
        if not self.server.alive.wait(1):
            return
        axis = rnd.choice([1, 2])
        choice = rnd.random()
        if choice < 0.4:
            self.ask(f"write {axis} {rnd.randint(-40000, 40000)}")
            if rnd.random() < 0.4:
                time.sleep(rnd.uniform(0.05, 0.5))
                self.ask(f"stop {axis}")
        elif choice < 0.8:
            self.ask(f"read {axis}")
        elif choice < 0.9:
            self.ask(f"stop {axis}")
        else:
            self.run.journal.write("reconnect", caller=self.server.name,
                                   pid=self.server.process.pid)
            self.ask(f"init {axis}")


class Run:
    def __init__(self, args):
        self.args = args
        self.build = pathlib.Path(args.build).resolve()
        self.out = pathlib.Path(args.out or tempfile.mkdtemp(prefix="vantik-chaos-")).resolve()
        self.out.mkdir(parents=True, exist_ok=True)
        self.journal = Journal(self.out / "run.jsonl")
        self.runtime = self.out / "callers"
        (self.runtime / "vantik").mkdir(parents=True, mode=0o700)
        os.chmod(self.runtime, 0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("LD_PRELOAD", "QT_QPA_PLATFORMTHEME", "TANGO_HOST")}
        self.env["XDG_CONFIG_HOME"] = str(self.out / "config")
        self.sims = {}
        self.links = {}  # port -> the sim its link leads to
        self.link_lock = threading.Lock()
        self.ending = threading.Event()
        self.rnd = random.Random(args.seed)
        self.faults = [k for k in FAULT_KINDS if k not in (args.leave_out or [])]
        self.callers = {}
        self.threads = []

    def program(self, relative):
        return str(self.build / relative)

    def caller_env(self, module=False):
        env = dict(self.env, XDG_RUNTIME_DIR=str(self.runtime), QT_QPA_PLATFORM="offscreen",
                   PYTHONPATH=str(self.build / "python"))
        # A module built with the sanitizers needs their runtime loaded before Python.
        if module and os.environ.get("VANTIK_MODULE_PRELOAD"):
            env["LD_PRELOAD"] = os.environ["VANTIK_MODULE_PRELOAD"]
        return env

    def port_link(self, port):
        return self.runtime / "vantik" / f"port{port}"

    def device_changed(self, name):
        with self.link_lock:
            for port, sim in self.links.items():
                if sim == name:
                    self._point(port)

    def _point(self, port):
        sim = self.sims.get(self.links[port])
        device = sim.device if sim and sim.device else str(self.runtime / f"nothing-{port}")
        link = self.port_link(port)
        temporary = link.with_name(link.name + ".new")
        temporary.unlink(missing_ok=True)
        temporary.symlink_to(device)
        temporary.rename(link)
        self.journal.write("link", port=port, sim=self.links[port], device=device)

    def point(self, port, name):
        with self.link_lock:
            self.links[port] = name
            self._point(port)

    # The schedule: every decision below comes from the seed, in the order it is drawn.
    def fault(self, rnd):
        kind = rnd.choice(self.faults)
        port = rnd.choice(self.args.fault_ports)
        sim = self.sims[f"p{port}"]
        self.journal.write("fault", fault=kind, port=port)
        print(f"{time.monotonic() - self.started:7.2f} s  fault {kind} on port {port}",
              flush=True)
        if kind.startswith("silence"):
            sim.switch("silent on")
            self.ending.wait(rnd.uniform(0.3, 1.5) if kind == "silence-short"
                             else rnd.uniform(2.5, 4.0))
            sim.switch("silent off")
        elif kind == "stray":
            sim.switch("stray " + "".join(rnd.choice(["55", "0d", "80", "31", "0a"])
                                          for _ in range(rnd.randint(1, 3))))
        elif kind.startswith("late"):
            late = rnd.randint(2300, 3000) if kind == "late-beyond" else rnd.randint(200, 1500)
            sim.switch(f"late {late}")
            self.ending.wait(rnd.uniform(1.0, 3.0))
            sim.switch("late 0")
        elif kind == "busy":
            axis = rnd.choice([1, 2])
            sim.switch(f"busy {axis} on")
            self.ending.wait(rnd.uniform(1.0, 4.0))
            sim.switch(f"busy {axis} off")
        elif kind == "hangup":
            sim.switch("line")
            self.ending.wait(rnd.uniform(0.5, 3.0))
            sim.switch("line")
        elif kind == "repoint":
            self.point(port, "decoy")
            self.ending.wait(rnd.uniform(2.0, 6.0))
            self.point(port, f"p{port}")

    def one_shot(self, rnd):
        """vantik run once on port 5, or vantik stop to a port another program holds."""
        if rnd.random() < 0.4:
            port = rnd.randint(1, 4)
            words = ["stop"]
        else:
            port = ONE_SHOT_PORT
            words = rnd.choice([["status"], ["position"], ["stop"], ["wait", "--timeout", "10"],
                                ["step", f"{rnd.choice([-1, 1]) * rnd.randint(100, 40000):+d}",
                                 "--initial-speed", "500", "--rate", "20", "--speed", "20000"]])
        interrupt = rnd.choice([None, None, signal.SIGTERM, signal.SIGINT]) \
            if words[0] == "step" else None
        delay = rnd.uniform(0.2, 1.5)
        holder = None
        if port != ONE_SHOT_PORT:
            holder_caller = self.callers[{1: "window", 2: "shell", 3: "python", 4: "tango"}[port]]
            holder = holder_caller.process.pid if holder_caller.process else None
        t0 = time.monotonic()
        process = subprocess.Popen([self.program("cli/vantik"), "--json", "--port", str(port),
                                    *words], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   env=self.caller_env(), text=True,
                                   preexec_fn=as_from_a_terminal)
        self.journal.write("start", caller="vantik", pid=process.pid, port=port)
        if interrupt:
            try:
                process.wait(delay)
            except subprocess.TimeoutExpired:
                self.journal.write("signal", caller="vantik", pid=process.pid,
                                   signal=int(interrupt))
                process.send_signal(interrupt)
        try:
            output, _ = process.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            self.journal.write("signal", caller="vantik", pid=process.pid, signal=9)
            process.kill()
            output, _ = process.communicate()
        lines = [line for line in output.splitlines() if line.startswith("{")]
        answer = json.loads(lines[-1]) if lines else {}
        self.journal.write("answer", caller="vantik", pid=process.pid, port=port,
                           holder=process.pid if holder is None else holder,
                           request=" ".join(words), t0=t0, answer=answer,
                           code=process.returncode)
        self.journal.write("exit", caller="vantik", pid=process.pid, code=process.returncode,
                           expected=interrupt is not None)

    def usage(self):
        while not self.ending.wait(2):
            for name, caller in self.callers.items():
                if name == "tango-client" or not caller.alive.is_set():
                    continue
                pid = caller.process.pid
                try:
                    status = pathlib.Path(f"/proc/{pid}/status").read_text()
                    fds = len(os.listdir(f"/proc/{pid}/fd"))
                except OSError:
                    continue
                rss = next((int(line.split()[1]) for line in status.splitlines()
                            if line.startswith("VmRSS:")), None)
                if rss is not None:  # none once it has ended and waits to be reaped
                    self.journal.write("usage", caller=name, pid=pid, rss_kib=rss, fds=fds)

    def loop(self, name, step, rnd, pause):
        while not self.ending.is_set():
            try:
                step(rnd)
            except Exception as error:  # a caller that died under a request: go on
                self.journal.write("driver", caller=name, error=repr(error))
            self.ending.wait(rnd.uniform(*pause))

    def drive(self, caller):
        def act(rnd):
            if caller.alive.wait(1) and not self.ending.is_set():
                caller.act(rnd)
        return act

    def main(self):
        args = self.args
        print(f"vantik-chaos: seed {args.seed}, {args.seconds} s, record in {self.out}",
              flush=True)
        print(f"faults: {' '.join(self.faults)}", flush=True)
        for port in range(1, 6):
            self.links[port] = f"p{port}"
        for name in [f"p{n}" for n in range(1, 6)] + ["decoy"]:
            self.sims[name] = Sim(self, name)
        with self.link_lock:
            for port in range(1, 6):
                self._point(port)
        only = set(args.callers or ["window", "shell", "python", "tango", "vantik"])
        self.callers = {
            "window": WindowCaller(self, "window", 1),
            "shell": ShellCaller(self, "shell", 2),
            "python": PythonCaller(self, "python", 3, args.broken),
            "tango": TangoServer(self, "tango", 4),
        }
        self.callers["tango-client"] = TangoClient(self, "tango-client", self.callers["tango"])
        self.callers["tango-watcher"] = TangoClient(self, "tango-watcher", self.callers["tango"])
        for name in list(self.callers):
            if name.split("-")[0] not in only:
                del self.callers[name]
        for caller in self.callers.values():
            caller.start()
        self.started = time.monotonic()
        self.journal.write("begin", seed=args.seed, seconds=args.seconds, faults=self.faults)
        # One stream of decisions per activity, each from the seed.
        streams = {name: random.Random(f"{args.seed}/{name}") for name in
                   ["fault", "kill", "vantik", *self.callers]}
        jobs = [(f"drive {name}", self.drive(caller), streams[name], (0.05, 0.6))
                for name, caller in self.callers.items()]
        if self.faults and not args.no_faults:
            jobs.append(("faults", self.fault, streams["fault"], (0.5, 3.0)))
        if not args.no_kills:
            killable = [k for k in KILLABLE if k in self.callers]
            if killable:
                jobs.append(("kills", lambda rnd: self.kill_one(rnd, killable), streams["kill"],
                             (3.0, 9.0)))
        if "vantik" in only:
            jobs.append(("vantik", self.one_shot, streams["vantik"], (0.3, 1.5)))
        for name, step, rnd, pause in jobs:
            thread = threading.Thread(target=self.loop, args=(name, step, rnd, pause),
                                      daemon=True)
            thread.start()
            self.threads.append(thread)
        usage = threading.Thread(target=self.usage, daemon=True)
        usage.start()
        self.ending.wait(args.seconds)
        self.ending.set()
        for thread in self.threads:
            thread.join(90)
        self.journal.write("end")
        for caller in self.callers.values():
            caller.end()
        for sim in self.sims.values():
            sim.end()
        self.journal.close()

    def kill_one(self, rnd, killable):
        name = rnd.choice(killable)
        number = rnd.choice([signal.SIGKILL, signal.SIGTERM, signal.SIGINT])
        caller = self.callers[name]
        if not caller.alive.is_set():
            return
        print(f"{time.monotonic() - self.started:7.2f} s  {number.name} to {name}", flush=True)
        caller.signal(number)
        try:
            caller.process.wait(30)
        except subprocess.TimeoutExpired:
            caller.signal(signal.SIGKILL)
            caller.process.wait()
        self.ending.wait(rnd.uniform(0.5, 2.0))
        if not self.ending.is_set():
            caller.start()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=str(HERE.parents[1] / "build"))
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--out", help="where the records go (default: a new temporary folder)")
    parser.add_argument("--leave-out", nargs="*", choices=FAULT_KINDS, default=[],
                        help="fault kinds not switched")
    parser.add_argument("--callers", nargs="*", choices=["window", "shell", "python", "tango",
                                                         "vantik"])
    parser.add_argument("--broken", choices=BROKEN_CALLERS,
                        help="a test double of a broken caller in the Python script's place")
    parser.add_argument("--fault-ports", nargs="*", type=int, choices=range(1, 6),
                        default=[1, 2, 3, 4, 5], help="the ports whose controllers misbehave")
    parser.add_argument("--no-faults", action="store_true")
    parser.add_argument("--no-kills", action="store_true")
    parser.add_argument("--no-usage-bound", action="store_true",
                        help="report memory and open files without bounding them")
    args = parser.parse_args()
    if args.seed is None:
        args.seed = random.SystemRandom().randrange(1, 1 << 31)
    run = Run(args)
    try:
        run.main()
    finally:
        for sim in run.sims.values():
            if sim.process.poll() is None:
                sim.process.kill()
    replay = " ".join(shlex.quote(a) for a in [
        sys.argv[0], "--build", args.build, "--seconds", f"{args.seconds:g}", "--seed",
        str(args.seed), *(["--leave-out", *args.leave_out] if args.leave_out else []),
        *(["--callers", *args.callers] if args.callers else []),
        *(["--broken", args.broken] if args.broken else []),
        *(["--fault-ports", *map(str, args.fault_ports)] if args.fault_ports != [1, 2, 3, 4, 5]
          else []),
        *(["--no-faults"] if args.no_faults else []), *(["--no-kills"] if args.no_kills else []),
        *(["--no-usage-bound"] if args.no_usage_bound else [])])
    checked = subprocess.run([PYTHON, str(HERE / "check_record.py"), str(run.out),
                              "--replay", replay,
                              *(["--no-usage-bound"] if args.no_usage_bound else [])])
    sys.exit(checked.returncode)


if __name__ == "__main__":
    main()
