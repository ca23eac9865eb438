# SPDX-License-Identifier: MIT
# chromata.survey: the frame of its rows is read_csv's of chromata-run survey's file for the same
# arguments, values and types; and World.run classifies a run as the survey's row does.
import subprocess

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
]


@pytest.mark.parametrize("name,n,given,options", SURVEYS, ids=[s[0] for s in SURVEYS])
def test_the_frame_is_the_runners_csv(runner, picture, tmp_path, monkeypatch, name, n, given, options):
    monkeypatch.chdir(tmp_path)  # a rule file is named in the rows as given
    (tmp_path / "swirl.crule").write_text(SWIRL)
    given = {k: (v.replace("RULE", "swirl.crule") if isinstance(v, str) else v) for k, v in given.items()}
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
    ({"size": (300, 300)}, ValueError, "size"),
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
