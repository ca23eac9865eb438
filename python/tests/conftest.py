# SPDX-License-Identifier: MIT
# What the module's tests share: the runner to compare with, and the pictures they start from, made here.
import os
import pathlib

import numpy as np
import pytest

import chromata


@pytest.fixture(scope="session")
def runner():
    """chromata-run of the same build, as CTest names it."""
    path = os.environ.get("CHROMATA_RUN")
    if not path:
        pytest.skip("CHROMATA_RUN does not name chromata-run")
    return path


def picture_cells(width, height, seed=1):
    """A picture with smooth gradients and some noise: runs on it neither die out nor fill up at once."""
    y, x = np.mgrid[0:height, 0:width]
    rng = np.random.default_rng(seed)
    cells = np.stack([(x * 255) // width, (y * 255) // height, ((x + y) * 7) % 256], axis=-1)
    cells = cells + rng.integers(0, 40, size=cells.shape)
    return np.clip(cells, 0, 255).astype(np.uint8)


@pytest.fixture(scope="session")
def picture(tmp_path_factory):
    """A 320 x 260 PNG picture, and its pixels."""
    cells = picture_cells(320, 260)
    path = tmp_path_factory.mktemp("pictures") / "gradient.png"
    chromata.World.from_array(cells).save(path)
    return pathlib.Path(path), cells
