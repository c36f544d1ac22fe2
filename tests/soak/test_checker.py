"""The chaos run's checker catches each kind of broken promise: a test double of a broken
caller takes the Python script's place, and the run must fail on that double's fault alone."""

import os
import subprocess

import pytest

CHAOS = os.environ["VANTIK_CHAOS"]
BUILD = os.environ["VANTIK_BUILD"]
ONLY_REPOINT = ["--leave-out", "silence-short", "silence-long", "stray", "late", "late-beyond",
                "busy", "hangup", "--fault-ports", "3"]


@pytest.mark.parametrize("double, options, violation", [
    ("drops-stop", ["--no-faults"], "Stop answered but not sent"),
    ("invents-reading", ["--no-faults"], "reading not sent"),
    ("follows-repointed-link", ONLY_REPOINT, "line not its own"),
])
def test_the_checker_catches_a_broken_caller(tmp_path, double, options, violation):
    run = subprocess.run(
        ["/usr/bin/python3", CHAOS, "--build", BUILD, "--seconds", "12", "--seed", "3",
         "--callers", "python", "--broken", double, "--no-kills", "--out", str(tmp_path),
         *options], capture_output=True, text=True, timeout=300)
    assert run.returncode == 1, run.stdout + run.stderr
    assert f"violations: {violation} 1" in run.stdout, run.stdout
    assert f"FIRST VIOLATION" in run.stdout and "replay: " in run.stdout, run.stdout
