"""stage.status() CALLS times in one process after vantik.open(): the time of each call in
nanoseconds, one a line, then the last status text and position.

Usage: PYTHONPATH=<build>/python /usr/bin/python3 python_status.py CALLS
"""
import sys
import time

import vantik


def main():
    calls = int(sys.argv[1])
    with vantik.open(port=1) as stage:
        times = []
        for _ in range(calls):
            start = time.perf_counter_ns()
            status = stage.status()
            times.append(time.perf_counter_ns() - start)
    print(*times, sep="\n")
    print(status.text, status.position)


if __name__ == "__main__":
    main()
