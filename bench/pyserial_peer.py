"""The status polling of the window done with pyserial: A1?IB, A1?IA and A1?S with their
replies, again and again for the given seconds. Prints "rate <refreshes per second>".

Usage: /usr/bin/python3 pyserial_peer.py DEVICE SECONDS (needs Debian's python3-serial)
"""
import sys
import time

try:
    import serial
except ImportError:
    sys.exit("pyserial is missing: apt-get install python3-serial, run with /usr/bin/python3")


def refresh(line):
    line.write(b"A1?IB\r")
    check = line.read(2)
    if len(check) < 2 or not check[0] & 0x80:
        sys.exit("no axis check reply")
    line.write(b"A1?IA\r")
    if len(line.read(2)) < 2:
        sys.exit("no axis status reply")
    line.write(b"A1?S\r")
    if not line.read_until(b"\r").endswith(b"\r"):
        sys.exit("no position reply")


def main():
    device, seconds = sys.argv[1], float(sys.argv[2])
    with serial.Serial(device, 9600, timeout=2) as line:
        line.reset_input_buffer()
        refresh(line)
        done = 0
        start = now = time.monotonic()
        while now - start < seconds:
            refresh(line)
            done += 1
            now = time.monotonic()
        print("rate %.3f" % (done / (now - start)))


if __name__ == "__main__":
    main()
