#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The Python module's speed against its marks: a long step at the runner's rate, a short step at little
more than the step itself, two worlds in two threads side by side, and a big world's array at about a
copy's cost. Run by `./dev.sh bench` (PYTHONPATH=build/python); prints each figure, exits 1 if one misses
its mark."""
import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

import chromata

parser = argparse.ArgumentParser(description=__doc__)
parser.add_argument("--runner", default="build/chromata-run", help="chromata-run to compare with")
parser.add_argument("--repeat", type=int, default=5, help="best of this many timings")
arguments = parser.parse_args()


def best(f, repeat=arguments.repeat):
    """The shortest of `repeat` timings of f(), in seconds: the one least disturbed by the rest of the machine."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        f()
        times.append(time.perf_counter() - start)
    return min(times)


def run_runner(n):
    # The runner refuses a run that writes nothing: its last world goes to a file that is then dropped,
    # in every run alike, so the run of 0 takes its cost out with the start-up's.
    with tempfile.TemporaryDirectory() as folder:
        world = os.path.join(folder, "world.png")
        subprocess.run([arguments.runner, "--random", "1", "-n", str(n), "-q", "-o", world], check=True,
                       env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))


misses = 0


def mark(name, figure, unit, ok, wanted):
    global misses
    misses += not ok
    print(f"{name:<46} {figure:10.2f} {unit:<6} {'ok' if ok else 'MISSED'} ({wanted})")


# A long step: generations a second against the runner's, its start-up taken out (a run of 0).
N = 2000
world = chromata.World.random(1)
module = best(lambda: world.step(N)) / N
runner = (best(lambda: run_runner(N)) - best(lambda: run_runner(0))) / N
mark("step(2000), 200 x 200: generations/s", 1 / module, "/s", 1 / module >= 0.95 / runner,
     f"runner {1 / runner:.0f}/s, at least 95 % of it")

# A short step: what one call costs beyond its generation.
calls = 20000
short = best(lambda: [world.step(1) for _ in range(calls)]) / calls
mark("step(1) in a loop: beyond the step", (short - module) * 1e6, "us", short - module <= 5e-6, "at most 5 us")

# Two worlds in two threads against one world in one.
worlds = [chromata.World.random(s, threads=1) for s in (2, 3)]
one = best(lambda: worlds[0].step(N))


def two_threads():
    threads = [threading.Thread(target=w.step, args=(N,)) for w in worlds]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


two = best(two_threads)
mark("two worlds in two threads: speed-up", 2 * one / two, "x", 2 * one / two >= 1.8, "at least 1.8 x one")

# A big world's array against a numpy copy of as many bytes.
big = chromata.World.random(4, size=(4096, 4096))
cells = big.array()
array = best(big.array)
copy = best(cells.copy)
mark("array() of 4096 x 4096: against a copy", array / copy, "x", array <= 2 * copy,
     f"copy {copy * 1e3:.1f} ms, at most 2 x")
sys.exit(1 if misses else 0)
