"""Replies that come after the server gave up on them, while a client's Init runs on: each axis
still reads only what the controller said of that axis."""

import random
import threading
import time

import tango

from conftest import TangoServer, SimulatedController, wait_until

PLACES = {1: 1111, 2: -2222}


def test_late_replies_under_an_abandoned_init_leave_each_axis_its_own_reading(serve):
    sim = SimulatedController(1, "--control")
    try:
        server = serve()
        for axis, place in PLACES.items():
            server.proxy(axis).DefinePosition(place)
        readers = {axis: server.proxy(axis) for axis in PLACES}
        initer = server.proxy(1)
        ending = threading.Event()

        def keep_late():
            # Past the server's reply limit, by more or less each time.
            chance = random.Random(7)
            while not ending.wait(chance.uniform(0.2, 1.5)):
                sim.control(f"late {chance.randint(2300, 3000)}")

        def keep_initing():
            chance = random.Random(11)
            while not ending.is_set():
                initer.set_timeout_millis(chance.randint(1000, 3000))
                try:
                    initer.Init()
                except tango.DevFailed:
                    pass

        threads = [threading.Thread(target=keep_late), threading.Thread(target=keep_initing)]
        for thread in threads:
            thread.start()
        wrong = []
        reads = 0
        try:
            end = time.monotonic() + 40
            while time.monotonic() < end:
                for axis, reader in readers.items():
                    try:
                        value = reader.read_attribute("DialPosition").value
                    except tango.DevFailed:
                        continue
                    if value is None:  # no longer current: shown as invalid
                        continue
                    reads += 1
                    if value != PLACES[axis]:
                        wrong.append((axis, value))
                time.sleep(0.05)
        finally:
            ending.set()
            for thread in threads:
                thread.join(30)
        assert reads > 0
        assert wrong == []
        # In time again, each axis is read afresh, as its own.
        sim.control("late 0")

        def read_afresh():
            values = {axis: reader.read_attribute("DialPosition").value
                      for axis, reader in readers.items()}
            assert values[1] in (None, PLACES[1]) and values[2] in (None, PLACES[2]), values
            return values == PLACES

        wait_until(read_afresh, 20, "both axes read afresh")
    finally:
        sim.stop()
