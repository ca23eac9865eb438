# SPDX-License-Identifier: MIT
# Worlds in several Python threads: a long step leaves the interpreter to the others, and one world
# used from two threads at once is used by one after the other (each call waits for the one before).
# These start threads but stay out of the ThreadSanitizer build: an extension module under it needs
# the sanitizer's runtime in the interpreter itself.
import sys
import threading

import numpy as np

import chromata


def test_other_threads_run_during_a_long_step():
    world = chromata.World.random(3, size=(1024, 1024), threads=1)
    counted = [0]
    done = threading.Event()

    def count():
        while not done.is_set():
            counted[0] += 1

    # A thread keeps the interpreter until it blocks or 0.1 s have passed: with the interpreter's lock
    # held through a step the counter would stand still while it runs.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(0.1)
    thread = threading.Thread(target=count)
    thread.start()
    try:
        while counted[0] == 0:
            pass
        before = counted[0]
        world.step(100)
        assert counted[0] - before > 1000
    finally:
        done.set()
        thread.join()
        sys.setswitchinterval(interval)
    assert world.generation == 100


def test_one_world_from_two_threads_makes_every_generation_once():
    shared = chromata.World.random(5, size=(64, 64))
    alone = chromata.World.random(5, size=(64, 64))
    alone.step(400)
    threads = [threading.Thread(target=lambda: [shared.step(2) for _ in range(100)]) for _ in range(2)]
    arrays = []
    reader = threading.Thread(target=lambda: [arrays.append(shared.array()) for _ in range(50)])
    for t in threads + [reader]:
        t.start()
    for t in threads + [reader]:
        t.join()
    assert shared.generation == 400 and shared.hash() == alone.hash()
    assert np.array_equal(shared.array(), alone.array())
    assert all(a.shape == (64, 64, 3) for a in arrays)
