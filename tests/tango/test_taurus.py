"""Taurus, the usual Tango GUI toolkit, as the README shows it without a database: its own
tango-nodb:// scheme, attribute by attribute."""

import threading
import time

import pytest

from conftest import wait_until

taurus = pytest.importorskip("taurus")
from taurus.core import TaurusEventType  # noqa: E402


def test_a_taurus_attribute_gets_events_for_as_long_as_a_session(server):
    name = f"tango-nodb://127.0.0.1:{server.listen}/vantik/port1/axis1/Position"
    values, errors = [], []
    lock = threading.Lock()

    def listen(source, kind, value):
        with lock:
            if kind == TaurusEventType.Error:
                errors.append(str(value))
            elif kind == TaurusEventType.Change and value is not None:
                values.append(value.rvalue.magnitude)

    position = taurus.Attribute(name)
    position.addListener(listen)
    try:
        assert position.isUsingEvents()  # not Taurus's fallback of polling
        wait_until(lambda: values, what="the first value")
        held = time.monotonic() + 62
        wait_until(lambda: errors or time.monotonic() > held, 72, "the held time")
        server.proxy(1).MoveRelative(1000)
        wait_until(lambda: values[-1] == 1000, what="an event of Position 1000")
        assert errors == []
    finally:
        position.removeListener(listen)
