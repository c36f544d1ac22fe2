"""What `vantik status` does, done with pyserial: select axis 1, then A1?IB, A1?IA and A1?S
with their replies; prints the status text and the position.

Usage: /usr/bin/python3 pyserial_status.py DEVICE (needs Debian's python3-serial)
"""
import sys

try:
    import serial
except ImportError:
    sys.exit("pyserial is missing: apt-get install python3-serial, run with /usr/bin/python3")

TEXTS = ((0x80, "In operation"), (0x40, "Origin detection"),
         (0x18, "The stage has not been connected"), (0x10, "CW limit detection"),
         (0x08, "CCW limit detection"))


def status_text(byte):
    for bits, text in TEXTS:
        if byte & bits == bits:
            return text
    return "Stoppage"


def connect(device):
    line = serial.Serial(device, 9600, timeout=2)
    line.reset_input_buffer()
    line.write(b"A1\r")
    return line


def refresh(line):
    """The axis check, the axis status and the position: the status text and the position."""
    line.write(b"A1?IB\r")
    check = line.read(2)
    if len(check) < 2 or not check[0] & 0x80:
        sys.exit("no axis check reply")
    line.write(b"A1?IA\r")
    status = line.read(2)
    if len(status) < 2:
        sys.exit("no axis status reply")
    line.write(b"A1?S\r")
    position = line.read_until(b"\r")
    if not position.endswith(b"\r"):
        sys.exit("no position reply")
    return status_text(status[0]), int(float(position[:-1]))


def main():
    with connect(sys.argv[1]) as line:
        print(*refresh(line))


if __name__ == "__main__":
    main()
