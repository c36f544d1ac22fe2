"""Drive a pulse-motor stage through its controller on a serial port.

    import vantik
    with vantik.open(port=1, axis=1) as stage:
        stage.step(+500)          # waits until the axis stops; returns the position
        print(stage.status().text, stage.position())

Several axes of one controller at once: vantik.Controller(port=1), its axis(n), and its wait()
for all of them. Failures raise vantik.Error and its subclasses. Stop always reaches the stage: Ctrl-C in a wait
sends it before KeyboardInterrupt, and so does leaving the with block, close() or the end of
the program while a movement started here may still run.
"""

from types import TracebackType
from typing import Dict, Literal, Optional, Self, SupportsIndex, Type, Union

__version__: str

class Error(Exception):
    """Something the controller, the line or the stage refused."""

    key: str
    """The vantik command's stable key for the failure, such as "no-status-reply"."""
    message: str
    """The window's text for it."""

class PortError(Error):
    """The port cannot be opened: absent, held by another program, or not allowed."""

    reason: str
    """The system's reason, as the window's box shows it; empty for a port that is absent."""
    device: str
    """The device that could not be opened."""

class NoReply(Error):
    """The controller did not answer within two seconds."""

class LinkBroken(Error):
    """The line is gone, or the link had failed before: reconnect() or open the stage again."""

class AxisNotSelectable(Error):
    """The controller cannot select this axis."""

class AxisBusy(Error):
    """The axis is moving: the movement was not sent."""

class BadReply(Error):
    """A reply without the form of its query: stray bytes, a position that is no number."""

class Timeout(Error):
    """An axis did not stop in time: Stop was sent."""

    position: Optional[int]
    """The position read after Stop, when it could be read."""
    positions: dict[int, int]
    """Each axis of the wait, by number: where it came to rest, or was read after Stop."""

class Stopped(Error):
    """A waited move ended by stop() from another thread."""

    position: Optional[int]
    """Where the axis came to rest, when it could be read."""
    positions: dict[int, int]
    """Each axis of the wait, by number: where it came to rest, when it could be read."""

class SoftLimit(Error):
    """The target lies outside the axis's soft limits: nothing was sent."""

class InvalidNumber(Error, ValueError):
    """A number outside its range; nothing was sent."""

    field: str
    """The argument refused: "pulses", "initial", "rate", "speed", "position", "axis", ..."""

class SpeedProfile:
    """The speed profile of a movement; the defaults are the window's.

    Each movement checks the numbers as the window checks its fields and raises InvalidNumber,
    naming the value and the range, for the first one out of range.
    """

    def __init__(
        self, initial: SupportsIndex = 100, rate: SupportsIndex = 200, speed: SupportsIndex = 1000
    ) -> None: ...
    @property
    def initial(self) -> int:
        """Initial speed, pulses per second, 10 to 9999."""
    @property
    def rate(self) -> int:
        """Acceleration rate, 1 to 9999."""
    @property
    def speed(self) -> int:
        """Driving speed, pulses per second, 1 to 999999."""

class Status:
    """The axis status and position, as one refresh read them."""

    @property
    def text(self) -> str:
        """The window's status text: "Stoppage", "In operation", "Origin detection", ..."""
    @property
    def byte(self) -> int:
        """The status byte as the controller sent it."""
    @property
    def busy(self) -> bool:
        """The axis is moving."""
    @property
    def origin(self) -> bool:
        """The origin has been detected."""
    @property
    def cw_limit(self) -> bool:
        """The CW limit switch is on (with ccw_limit: no stage connected)."""
    @property
    def ccw_limit(self) -> bool:
        """The CCW limit switch is on."""
    @property
    def position(self) -> int:
        """The position read with the status, in pulses."""

class _OneAxis:
    """What an Axis and a Stage share: the operations on one axis of a controller."""

    speed: SpeedProfile
    """The speed profile of this axis's movements that follow."""
    def status(self) -> Status:
        """Reads the axis status and position."""
    def position(self) -> int:
        """Reads the position, in pulses."""
    def is_moving(self) -> bool:
        """Reads the status: whether the axis is busy."""
    def step(
        self, pulses: SupportsIndex, *, wait: bool = True, timeout: Optional[float] = None
    ) -> Optional[int]:
        """Moves by pulses (the sign is the direction, up to 8000000 either way).

        With wait, waits until the axis stops and returns the position; the wait ends with Stop
        and Timeout after timeout seconds, or by default after a bound computed from the pulses
        and the speed profile. Raises AxisBusy, sending nothing, while the axis moves, and
        SoftLimit for a target outside the profile's soft limits.
        """
    def origin(
        self, type: SupportsIndex, *, wait: bool = True, timeout: Optional[float] = None
    ) -> Optional[int]:
        """Returns to the origin by origin type 1 to 5, with the window's 0.1 s pause."""
    def jog(self, direction: Literal[1, -1]) -> None:
        """Starts a continuous movement and returns once it is sent; stop() ends it.

        Toward a soft limit it goes out as the step to that limit, where the controller stops
        by itself; at or beyond a limit it may only go back.
        """
    @property
    def unit(self) -> Optional[str]:
        """The unit of the axis's profile ("mm", "deg", ...), or None."""
    @property
    def limits(self) -> tuple[Optional[float], Optional[float]]:
        """The soft limits (min, max) in the unit, each None when unset."""
    def position_units(self) -> float:
        """Reads the position, in the profile's unit."""
    def move_to(
        self, x: float, *, wait: bool = True, timeout: Optional[float] = None
    ) -> Optional[int]:
        """Moves to x in the profile's unit, rounded to the nearest pulse; waits as step() does.

        Raises SoftLimit for a target outside the limits, Error with the key no-profile on an
        axis without pulses_per_unit, bad-profile when the profile cannot be trusted.
        """
    def move_by(
        self, dx: float, *, wait: bool = True, timeout: Optional[float] = None
    ) -> Optional[int]:
        """Moves by dx in the profile's unit from where the axis is; otherwise as move_to()."""
    def goto(
        self, name: str, *, wait: bool = True, timeout: Optional[float] = None
    ) -> Optional[int]:
        """Moves to the profile's named position (key unknown-position for another name)."""
    def wait(self, timeout: Optional[float] = None) -> int:
        """Waits until the axis is no longer busy and returns the position.

        After timeout seconds (by default the bound of the step or origin return that started
        it; none for a jog) it sends Stop and raises Timeout. Ctrl-C sends Stop, then raises
        KeyboardInterrupt; stop() from another thread ends it with Stopped.
        """
    def stop(self) -> None:
        """Sends Stop, which halts every axis of the controller (Stop carries no axis).

        From any thread; raises LinkBroken when the line is gone.
        """
    def set_position(self, position: SupportsIndex) -> int:
        """Presets the position counter (-8000000 to 8000000); returns the position read back."""

class _HeldPort:
    """What a Controller and a Stage share: the port, held until close()."""

    @property
    def device(self) -> str:
        """The device the port opened, links followed."""
    @property
    def closed(self) -> bool:
        """Whether close() has run."""
    def close(self) -> None:
        """Sends Stop when a movement started here may still run, then lets the port go."""
    def __enter__(self) -> Self: ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> Literal[False]: ...

class Controller(_HeldPort):
    """A controller's port held open for its axes until close().

    axis(n) gives each axis, checked on its first use, with a speed profile of its own. Moves
    on several axes run at once and wait() waits for all of them; threads may use different
    axes at once, their exchanges taking turns. Stop carries no axis: stop(), and each axis's
    stop(), halt every axis.
    """

    def __init__(
        self, port: Optional[SupportsIndex] = None, *, device: Optional[str] = None
    ) -> None:
        """Opens the port (1 to 5, default 1) or the device by its path; sends nothing."""
    def axis(self, n: SupportsIndex) -> Axis:
        """Axis n, 1 to 6, checked as the window checks an axis on its first use."""
    def wait(
        self, *axes: Union[SupportsIndex, Axis], timeout: Optional[float] = None
    ) -> dict[int, int]:
        """Waits until every one of axes is at rest and returns {axis: position}.

        By default every axis moved through this controller. Each round polls every axis still
        moving. Without a timeout each axis has the bound of its own move (none for a jog). The
        timeout, a failure on any axis or Ctrl-C send Stop, which halts every axis.
        """
    def stop(self) -> None:
        """Sends Stop, which halts every axis; from any thread."""
    def reconnect(self) -> None:
        """Opens the port afresh after a failure broke the link; axes are checked again."""

class Axis(_OneAxis):
    """One axis of a Controller, made by its axis(n); the port stays the controller's."""

    @property
    def axis(self) -> int:
        """The axis, 1 to 6."""

class Stage(_OneAxis, _HeldPort):
    """One axis of a controller, its port held open until close().

    Operations from several threads take turns; stop() goes out between two exchanges of
    whatever runs.
    """

    @property
    def axis(self) -> int:
        """The selected axis, 1 to 6."""
    def select_axis(self, axis: SupportsIndex) -> None:
        """Selects another axis and checks it as the window does; the speed profile stays."""
    def reconnect(self) -> None:
        """Opens the port afresh and connects the axis again, after a failure broke the link."""

def open(
    port: Optional[SupportsIndex] = None, axis: SupportsIndex = 1, *, device: Optional[str] = None
) -> Stage:
    """Opens a controller's port and connects to an axis, as the window does.

    port: 1 to 5 (default 1), as the window numbers them; or device: a serial device by its
    path. Raises PortError when the port cannot be opened, NoReply, AxisNotSelectable and the
    like when connecting fails.
    """

def stop(
    port: Optional[SupportsIndex] = None, *, device: Optional[str] = None
) -> Optional[Dict[str, Union[str, int]]]:
    """Sends Stop on a port (1 to 5, default 1) or a device, whichever program holds it.

    A free port is opened, gets Stop and is let go: returns None. A port that another program
    of yours or root's holds is asked to send Stop between two of its exchanges: returns
    {'program': name, 'pid': process id} of the holder once it has. Raises PortError (key
    port-in-use) when the holder does not answer within 0.5 s or none can be asked, and
    LinkBroken (key stop-not-delivered) when the holder could not write Stop to the line.
    """
