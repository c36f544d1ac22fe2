"""The refresh of pyserial_status.py, CALLS times in one process after connecting: the time of
each in nanoseconds, one a line, then the last status text and position.

Usage: /usr/bin/python3 pyserial_refreshes.py DEVICE CALLS
"""
import sys
import time

from pyserial_status import connect, refresh


def main():
    calls = int(sys.argv[2])
    with connect(sys.argv[1]) as line:
        refresh(line)  # as connecting does
        times = []
        for _ in range(calls):
            start = time.perf_counter_ns()
            text, position = refresh(line)
            times.append(time.perf_counter_ns() - start)
    print(*times, sep="\n")
    print(text, position)


if __name__ == "__main__":
    main()
