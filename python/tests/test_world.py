# SPDX-License-Identifier: MIT
# chromata.World and chromata.Rule: what each constructor starts from, the properties, the cells as
# arrays, the run's class, and every bad argument refused with the runner's words, never a crash.
import numpy as np
import pytest

import chromata


def test_a_new_world_is_black_at_generation_zero_under_the_runners_defaults():
    world = chromata.World(64, 32)
    assert (world.width, world.height, world.generation) == (64, 32, 0)
    assert world.rule == 0 and world.divisors == (180, 185, 190) and world.source is None
    assert world.array().shape == (32, 64, 3) and not world.array().any()


def test_open_and_random_record_what_they_started_from(picture):
    path, cells = picture
    assert chromata.World.open(str(path)).source == str(path)
    assert chromata.World.open(path, size="picture").width == 320
    world = chromata.World.random(2**64 - 1, size=(40, 24))
    assert (world.source, world.width, world.height) == ("random:18446744073709551615", 40, 24)


def test_open_keeps_the_pictures_top_left_cells(picture):
    path, cells = picture
    assert np.array_equal(chromata.World.open(path).array(), cells[:200, :200])
    assert np.array_equal(chromata.World.open(path, size=(100, 50)).array(), cells[:50, :100])


def test_from_array_takes_any_uint8_layout_and_copies_it():
    cells = np.arange(16 * 12 * 3, dtype=np.uint8).reshape(12, 16, 3)
    fortran = np.asfortranarray(cells)
    strided = np.zeros((12, 32, 3), np.uint8)
    strided[:, ::2] = cells
    for a in (cells, fortran, strided[:, ::2]):
        world = chromata.World.from_array(a)
        a[0, 0, 0] = 99  # the world's cells are its own
        assert np.array_equal(world.array()[1:], cells[1:])


@pytest.mark.parametrize("width,height", [(8, 8), (129, 300), (1100, 1030)], ids=["smallest", "part-tiles", "bands-on-threads"])
def test_array_gives_back_the_cells_loaded(width, height):
    cells = np.random.default_rng(width).integers(0, 256, size=(height, width, 3), dtype=np.uint8)
    assert np.array_equal(chromata.World.from_array(cells).array(), cells)


def test_step_reset_hash_and_array_follow_the_world():
    world = chromata.World.random(4, size=(48, 40))
    start, hash0 = world.array(), world.hash()
    world.step(3)
    world.step()
    assert world.generation == 4 and world.hash() != hash0 and not np.array_equal(world.array(), start)
    world.reset()
    assert world.generation == 0 and world.hash() == hash0 and np.array_equal(world.array(), start)


def test_rule_and_divisors_change_the_next_steps():
    worlds = [chromata.World.random(np.uint64(6)) for _ in range(3)]
    worlds[1].rule = 2
    worlds[2].divisors = np.array([100, 185, 190])  # numpy's integers are whole numbers too
    for w in worlds:
        w.step(10)
    assert len({w.hash() for w in worlds}) == 3
    assert (worlds[1].rule, worlds[2].divisors) == (2, (100, 185, 190))


def test_a_custom_rule_outlives_its_world_and_its_name():
    rule = chromata.Rule("name: Copy\nred = red\n")
    assert (rule.name, rule.text) == ("Copy", "name: Copy\nred = red\n")
    world = chromata.World.random(1)
    world.rule = chromata.Rule("name: Copy\nred = red\n")
    assert world.rule == rule
    del rule
    world.step(5)  # the world keeps the rule it runs
    held = world.rule
    del world
    assert held.name == "Copy"


def test_repr_png_is_enlarged_to_at_least_400_pixels():
    png = chromata.World(100, 50)._repr_png_()
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    assert (int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")) == (400, 200)


# Rules whose runs end as a test wants: the world kept as it is, and red turned over each generation.
COPY = "name: Copy\nred = red\ngreen = green\nblue = blue\n"
FLIP = "name: Flip\nred = 255 - red\ngreen = green\nblue = blue\n"


@pytest.mark.parametrize("rule,n,expected,stopped", [
    (-1, 10, {"class": "black", "since": 1, "period": 1}, 2),
    (0, 50, {"class": "open", "since": None, "period": None}, 50),
    (COPY, 10, {"class": "still", "since": 1, "period": 1}, 2),
    (FLIP, 10, {"class": "cycle", "since": 1, "period": 2}, 3),
], ids=["black-under-none", "open", "still", "cycle"])
def test_run_classifies_as_the_survey_does(rule, n, expected, stopped):
    world = chromata.World.random(8)
    world.rule = chromata.Rule(rule) if isinstance(rule, str) else rule
    assert world.run(n) == expected
    assert world.generation == stopped


def test_run_stops_at_the_cycle_only_when_asked():
    world = chromata.World.random(8, size=(40, 30))
    world.rule = chromata.Rule(FLIP)
    world.step(3)  # from a world a step made, not a reset one: its generations count on
    assert world.run(30, until_cycle=False) == {"class": "cycle", "since": 4, "period": 2}
    assert world.generation == 33


def test_rule_error_says_where_as_the_runner_does(tmp_path):
    with pytest.raises(chromata.RuleError) as error:
        chromata.Rule("name: Bad\nred += sum_red /\n")
    assert isinstance(error.value, ValueError)
    assert (error.value.line, error.value.column) == (2, 17)
    assert str(error.value) == error.value.message and error.value.message.startswith("line 2, column 17: ")
    path = tmp_path / "bad.crule"
    path.write_text("name: Bad\nred += sum_red /\n")
    with pytest.raises(chromata.RuleError) as from_file:
        chromata.Rule.open(path)
    assert from_file.value.message == f"{path}: {error.value.message}"
    assert (from_file.value.line, from_file.value.column) == (2, 17)


@pytest.mark.parametrize("call,error,words", [
    (lambda: chromata.World(7, 200), ValueError, "size: a world is 8..16384 cells a side and at most 67108864 cells, not 7x200"),
    (lambda: chromata.World(16384, 16384), ValueError, "at most 67108864 cells"),
    (lambda: chromata.World(2**70, 8), ValueError, "too large"),
    (lambda: chromata.World("8", 8), TypeError, "must be a whole number"),
    (lambda: chromata.World.random(-1), ValueError, "the seed must be a whole number 0..18446744073709551615, not -1"),
    (lambda: chromata.World.random(2**64), ValueError, "the seed must be a whole number"),
    (lambda: chromata.World.random(1, size="picture"), ValueError, "needs a picture"),
    (lambda: chromata.World.random(1, size=(1, 2, 3)), ValueError, "size must be (W, H)"),
    (lambda: chromata.World.random(1, threads=0), ValueError, "threads must be 1..256, not 0"),
    (lambda: chromata.World.open("/nonexistent/x.png"), OSError, '"/nonexistent/x.png"'),
    (lambda: chromata.World.from_array(np.zeros((20, 20, 3), np.float32)), TypeError, "dtype uint8"),
    (lambda: chromata.World.from_array(np.zeros((20, 20, 3), np.int8)), TypeError, "dtype uint8"),
    (lambda: chromata.World.from_array(np.zeros((20, 20), np.uint8)), ValueError, "shape (H, W, 3)"),
    (lambda: chromata.World.from_array(np.zeros((0, 20, 3), np.uint8)), ValueError, "not 20x0"),
    (lambda: chromata.World.from_array([[[0, 0, 0]]]), TypeError, "numpy array"),
    (lambda: chromata.Rule.open("/nonexistent/r.crule"), OSError, 'Cannot read "/nonexistent/r.crule"'),
    (lambda: chromata.World().step(-1), ValueError, "n must be a whole number from 0"),
    (lambda: chromata.World().run(-1), ValueError, "n must be a whole number from 0"),
    (lambda: chromata.World().save("x.png", scale=9), ValueError, "scale must be 1..8, not 9"),
], ids=["narrow", "too-many-cells", "huge-width", "width-text", "seed-negative", "seed-too-large",
        "random-picture-size", "size-three", "threads-zero", "missing-picture", "float-array", "signed-array",
        "flat-array", "empty-array", "list", "missing-rule-file", "step-negative", "run-negative", "scale"])
def test_bad_arguments_are_refused_with_the_runners_words(call, error, words):
    with pytest.raises(error, match=None) as raised:
        call()
    assert words in str(raised.value)


@pytest.mark.parametrize("name,value,error,words", [
    ("rule", 4, ValueError, "the rule must be 0..3 (or -1 for none), not 4"),
    ("rule", "2", TypeError, "the rule must be a whole number"),
    ("divisors", (0, 185, 190), ValueError, "the red divisor must be 1..200, not 0"),
    ("divisors", (180, 185, 201), ValueError, "the blue divisor must be 1..200, not 201"),
    ("divisors", (180, 185), ValueError, "divisors must be three values R,G,B"),
    ("divisors", (180, 1.5, 190), TypeError, "the green divisor must be a whole number"),
], ids=["rule-4", "rule-text", "red-0", "blue-201", "two-divisors", "float-divisor"])
def test_bad_settings_leave_the_world_as_it_was(name, value, error, words):
    world = chromata.World()
    with pytest.raises(error) as raised:
        setattr(world, name, value)
    assert words in str(raised.value)
    assert (world.rule, world.divisors) == (0, (180, 185, 190))


def test_a_failed_save_names_the_file_and_leaves_what_was_there(tmp_path):
    with pytest.raises(OSError, match="nowhere/x.png"):
        chromata.World().save(tmp_path / "nowhere" / "x.png")
    folder = tmp_path / "a-folder.png"
    folder.mkdir()
    with pytest.raises(OSError, match="a-folder.png"):
        chromata.World().save(folder)
    assert folder.is_dir()


def test_version_and_docstrings():
    assert chromata.__version__ and chromata.__version__[0].isdigit()
    for name in ("World", "Rule", "RuleError"):
        assert getattr(chromata, name).__doc__
    for name in ("open", "random", "from_array", "step", "reset", "hash", "array", "save", "run", "_repr_png_"):
        assert getattr(chromata.World, name).__doc__


@pytest.mark.parametrize("size", [None, (300, 300)], ids=["window-size", "larger-than-the-picture"])
def test_a_picture_too_small_for_the_world_is_refused_naming_it(tmp_path, size):
    path = tmp_path / "small.png"
    chromata.World(120, 90).save(path)
    with pytest.raises(OSError) as raised:
        chromata.World.open(path, size=size)
    assert str(path) in str(raised.value) and "--" not in str(raised.value)
