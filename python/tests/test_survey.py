# SPDX-License-Identifier: MIT
# chromata.survey: the frame of its rows is read_csv's of chromata-run survey's file for the same
# arguments, values and types; and World.run classifies a run as the survey's row does.
import struct
import subprocess
import zlib

import numpy as np
import pandas as pd
import pytest

import chromata

from test_exact import SWIRL

# (name, survey's keyword arguments, the runner's options)
SURVEYS = [
    ("rules-and-divisors", 150, {"rules": "0:3", "red": "100:200:50", "blue": [60, 190]},
     ["--rules", "0:3", "--red", "100:200:50", "--blue", "60,190"]),
    ("every-class", 300, {"rules": "0,1", "red": "1,10,100", "green": "1,200", "blue": 1, "fit": True},
     ["--rules", "0,1", "--red", "1,10,100", "--green", "1,200", "--blue", "1", "--fit"]),
    ("rule-file", 60, {"rules": "RULE,1", "red": "50,190", "jobs": 2},
     ["--rules", "RULE,1", "--red", "50,190", "-j", "2"]),
    ("all-open", 5, {"rules": "0,3"}, ["--rules", "0,3"]),
    ("no-generations", 0, {"rules": "1"}, ["--rules", "1"]),
    ("size-9x13", 200, {"rules": "0:3", "red": "1,50,190", "green": [7, 185]},
     ["--rules", "0:3", "--red", "1,50,190", "--green", "7,185", "--size", "9x13"]),
    ("size-40x24-fit", 120, {"rules": "0,2", "blue": "20:200:60", "fit": True, "size": (40, 24), "jobs": 3},
     ["--rules", "0,2", "--blue", "20:200:60", "--fit", "--size", "40x24", "-j", "3"]),
    ("size-rule-file", 80, {"rules": "RULE,3", "red": "50,190", "size": (40, 24)},
     ["--rules", "RULE,3", "--red", "50,190", "--size", "40x24"]),
    ("size-picture", 20, {"rules": "1,3", "red": 120, "size": "picture"},
     ["--rules", "1,3", "--red", "120", "--size", "picture"]),
    ("size-200x200", 40, {"rules": "2", "size": (200, 200)}, ["--rules", "2", "--size", "200x200"]),
]


@pytest.mark.parametrize("name,n,given,options", SURVEYS, ids=[s[0] for s in SURVEYS])
def test_the_frame_is_the_runners_csv(runner, picture, tmp_path, monkeypatch, name, n, given, options):
    monkeypatch.chdir(tmp_path)  # a rule file is named in the rows as given
    (tmp_path / "swirl.crule").write_text(SWIRL)
    given = {k: (v.replace("RULE", "swirl.crule") if isinstance(v, str) else v) for k, v in given.items()}
    if name == "size-9x13":
        given["size"] = (np.int32(9), np.int64(13))  # numpy's integers are a size as Python's are
    options = [o.replace("RULE", "swirl.crule") for o in options]
    frame = pd.DataFrame(chromata.survey(str(picture[0]), n, **given))
    subprocess.run([runner, "survey", str(picture[0]), "-n", str(n), *options, "-q", "-o", "runs.csv"], check=True)
    pd.testing.assert_frame_equal(frame, pd.read_csv("runs.csv"))


def test_run_classifies_each_run_as_its_row(picture):
    rows = chromata.survey(picture[0], 300, rules="0,1", red="1,10,100", green="1,200", blue=1, fit=True)
    assert {r["class"] for r in rows} == {"black", "still", "cycle", "open"}
    for row in rows:
        world = chromata.World.open(picture[0], fit=True)
        world.rule = row["rule"]
        world.divisors = (row["red"], row["green"], row["blue"])
        found = world.run(300)
        assert (found["class"], found["since"], found["period"]) == (row["class"], row["since"], row["period"])


@pytest.mark.parametrize("given,error,words", [
    ({"red": "0:10"}, ValueError, "--red"),
    ({"rules": "7"}, ValueError, "--rules"),
    ({"size": (300, 300, 3)}, ValueError, "size must be (W, H)"),
    ({"jobs": 0}, ValueError, "threads must be 1..256"),
    ({"rules": "missing.crule"}, OSError, "missing.crule"),
    ({"red": 1.5}, TypeError, "an axis"),
], ids=["red-0", "rule-7", "size", "jobs-0", "missing-rule-file", "float-axis"])
def test_bad_survey_arguments_are_refused(picture, given, error, words):
    with pytest.raises(error) as raised:
        chromata.survey(picture[0], 10, **given)
    assert words in str(raised.value)


def test_a_missing_picture_is_an_os_error():
    with pytest.raises(OSError, match='"/nonexistent.png"'):
        chromata.survey("/nonexistent.png", 10)


def black_png(width, height):
    """A black PNG picture of any size, narrower than a world can be too."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(3 * width) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


@pytest.mark.parametrize("size,pixels,error", [
    ((300, 300), (320, 260), OSError),
    ((7, 200), (320, 260), ValueError),
    ((16384, 16384), (320, 260), ValueError),
    ("picture", (7, 100), OSError),
], ids=["larger-than-the-picture", "narrow", "too-many-cells", "picture-too-narrow"])
def test_a_size_the_runner_refuses_is_refused_with_its_words(runner, tmp_path, size, pixels, error):
    path = tmp_path / "small.png"
    path.write_bytes(black_png(*pixels))
    with pytest.raises(error) as raised:
        chromata.survey(path, 10, size=size)
    text = size if isinstance(size, str) else f"{size[0]}x{size[1]}"
    said = subprocess.run([runner, "survey", str(path), "-n", "10", "--size", text, "-q", "-o", str(tmp_path / "s.csv")],
                          capture_output=True, text=True)
    # The runner's words, but for what to do instead, which names the module's arguments.
    words, _, hint = str(raised.value).partition(" (use ")
    assert said.returncode != 0 and words in said.stderr and "--" not in str(raised.value)
    if error is OSError:
        assert str(path) in words and hint.startswith("fit=True")
