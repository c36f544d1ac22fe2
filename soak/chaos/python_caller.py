"""The chaos run's Python caller: a vantik.Controller on axes 1 and 2 of one port, driven one
request a line on standard input ("ID step AXIS PULSES", "ID wait", "ID position AXIS",
"ID status AXIS", "ID stop", "ID reconnect"), each answered with one JSON line. A stop is
made from the reading thread while the main thread may be waiting, as a second thread of a
script would. SIGTERM ends it through an exception, as a careful script has it, so that the
controller's way out runs; end of input ends it the same way. A port it cannot open ends it
with status 3, as it ends the command.
"""

import json
import queue
import signal
import sys
import threading

import vantik

PORT = int(sys.argv[1])
out = threading.Lock()


def answer(request_id, **fields):
    with out:
        print(json.dumps({"id": request_id, **fields}), flush=True)


def failure(request_id, error):
    positions = getattr(error, "positions", None)
    answer(request_id, ok=False, error=error.key,
           positions={str(a): p for a, p in (positions or {}).items()})


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    requests = queue.Queue()
    with vantik.Controller(port=PORT) as controller:
        axes = {1: controller.axis(1), 2: controller.axis(2)}
        for axis in axes.values():
            axis.speed = vantik.SpeedProfile(initial=500, rate=20, speed=20000)

        def read():
            for line in sys.stdin:
                words = line.split()
                if len(words) >= 2 and words[1] == "stop":
                    try:
                        controller.stop()
                        answer(words[0], ok=True)
                    except vantik.Error as error:
                        failure(words[0], error)
                else:
                    requests.put(words)
            requests.put(None)

        threading.Thread(target=read, daemon=True).start()
        print("ready", flush=True)
        while (words := requests.get()) is not None:
            request_id, what, args = words[0], words[1], words[2:]
            try:
                if what == "step":
                    axes[int(args[0])].step(int(args[1]), wait=False)
                    answer(request_id, ok=True)
                elif what == "wait":
                    at = controller.wait()
                    answer(request_id, ok=True, positions={str(a): p for a, p in at.items()})
                elif what == "position":
                    answer(request_id, ok=True, axis=int(args[0]),
                           position=axes[int(args[0])].position())
                elif what == "status":
                    status = axes[int(args[0])].status()
                    answer(request_id, ok=True, axis=int(args[0]), statusByte=status.byte,
                           position=status.position)
                elif what == "reconnect":
                    controller.reconnect()
                    answer(request_id, ok=True)
            except vantik.Error as error:
                failure(request_id, error)


try:
    main()
except KeyboardInterrupt:
    sys.exit(130)
except vantik.PortError as error:
    # As the command ends when it cannot open its port.
    print(f"python_caller.py: {error}", file=sys.stderr)
    sys.exit(3)
