# SPDX-License-Identifier: MIT
# The same run gives the same world PNG, byte for byte, through chromata-run and World.save: built-in
# and custom rules, pictures, random worlds and worlds of other sizes (at 200 x 200 the runner steps a
# TWorld, the module a ByteWorld).
import subprocess

import pytest

import chromata

# A rule of one's own: each channel takes from the one before it.
SWIRL = """# Each channel grows by the one before it.
name: Swirl
red += sum_blue / dr
green += sum_red / dg
blue += sum_green / db
"""

# (name, start, runner's arguments, generations, settings); start: ("random", seed, size) or
# ("picture", size, fit).
RUNS = [
    ("random-rule0", ("random", 5, None), [], 100, {}),
    ("random-rule3-divisors", ("random", 77, None), ["-r", "3", "-d", "20,60,199"], 150, {"rule": 3, "divisors": (20, 60, 199)}),
    ("picture-rule1", ("picture", None, False), ["-r", "1"], 120, {"rule": 1}),
    ("picture-fit-rule2-scale3", ("picture", None, True), ["-r", "2", "--fit", "--scale", "3"], 90, {"rule": 2}),
    ("picture-custom", ("picture", None, False), ["-r", "RULE", "-d", "90,100,110"], 80, {"rule": "RULE", "divisors": (90, 100, 110)}),
    ("random-custom", ("random", 9, None), ["-r", "RULE"], 60, {"rule": "RULE"}),
    ("random-sized", ("random", 3, (300, 240)), ["--size", "300x240", "--scale", "2"], 100, {}),
    ("random-sized-custom", ("random", 3, (64, 40)), ["--size", "64x40", "-r", "RULE"], 100, {"rule": "RULE"}),
    ("picture-sized", ("picture", (256, 256), False), ["--size", "256x256", "-r", "2"], 70, {"rule": 2}),
    ("picture-sized-fit", ("picture", (512, 300), True), ["--size", "512x300", "--fit", "-j", "3"], 40, {}),
    ("picture-own-size", ("picture", "picture", False), ["--size", "picture", "-r", "1"], 50, {"rule": 1}),
]


@pytest.mark.parametrize("name,start,arguments,generations,settings", RUNS, ids=[r[0] for r in RUNS])
def test_save_is_the_runners_world_png(runner, picture, tmp_path, name, start, arguments, generations, settings):
    rule_file = tmp_path / "swirl.crule"
    rule_file.write_text(SWIRL)
    arguments = [str(rule_file) if a == "RULE" else a for a in arguments]
    scale = int(arguments[arguments.index("--scale") + 1]) if "--scale" in arguments else 1
    threads = int(arguments[arguments.index("-j") + 1]) if "-j" in arguments else None
    if start[0] == "random":
        world = chromata.World.random(start[1], size=start[2], threads=threads)
        source = ["--random", str(start[1])]
    else:
        world = chromata.World.open(str(picture[0]), size=start[1], fit=start[2], threads=threads)
        source = [str(picture[0])]
    if "rule" in settings:
        world.rule = chromata.Rule.open(rule_file) if settings["rule"] == "RULE" else settings["rule"]
    if "divisors" in settings:
        world.divisors = settings["divisors"]
    world.step(generations)
    world.save(tmp_path / "module.png", scale=scale)
    subprocess.run([runner, *source, *arguments, "-n", str(generations), "-q", "-o", str(tmp_path / "runner.png")],
                   check=True)
    assert (tmp_path / "module.png").read_bytes() == (tmp_path / "runner.png").read_bytes()


def test_a_reset_world_runs_again_as_it_first_ran(runner, tmp_path):
    world = chromata.World.random(11)
    world.step(40)
    world.reset()
    assert world.generation == 0
    world.step(25)
    world.save(tmp_path / "module.png")
    subprocess.run([runner, "--random", "11", "-n", "25", "-q", "-o", str(tmp_path / "runner.png")], check=True)
    assert (tmp_path / "module.png").read_bytes() == (tmp_path / "runner.png").read_bytes()
