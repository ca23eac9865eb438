#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws samples/colour-wheel.bmp: a 200 x 200, 24-bit picture to start the automaton from.

A hue wheel whose brightness rises towards the rim, crossed by rings, with a few flat patches of pure
and grey colour in the corners (grey is where rules 2 and 3 give nothing). Python's standard library
only; the same picture on every run.

    scripts/make-sample.py [OUTPUT]     (default: samples/colour-wheel.bmp beside this script's folder)
"""
import colorsys
import math
import os
import struct
import sys

SIZE = 200


def pixel(x, y):
    """Red, green, blue (0..255) of pixel (x, y), x from the left and y from the top."""
    # Flat patches in the corners: pure red, green, blue and a mid grey.
    for (cx, cy), colour in (((4, 4), (255, 0, 0)), ((166, 4), (0, 255, 0)),
                             ((4, 166), (0, 0, 255)), ((166, 166), (128, 128, 128))):
        if cx <= x < cx + 30 and cy <= y < cy + 30:
            return colour
    dx, dy = x - SIZE / 2 + 0.5, y - SIZE / 2 + 0.5
    radius = math.hypot(dx, dy) / (SIZE / 2)
    hue = (math.atan2(dy, dx) / (2 * math.pi)) % 1.0
    value = 0.35 + 0.65 * min(radius, 1.0)
    saturation = 1.0 if radius <= 1.0 else 0.55
    if int(radius * 10) % 3 == 2:  # rings of the opposite hue
        hue = (hue + 0.5) % 1.0
    r, g, b = colorsys.hsv_to_rgb(hue, saturation, value)
    return round(r * 255), round(g * 255), round(b * 255)


def bmp_bytes():
    row_bytes = (SIZE * 3 + 3) // 4 * 4
    pixels = bytearray()
    for y in reversed(range(SIZE)):  # BMP rows go bottom-up
        row = bytearray()
        for x in range(SIZE):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += bytes(row_bytes - len(row))
        pixels += row
    offset = 14 + 40
    file_header = struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset)
    info_header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return file_header + info_header + bytes(pixels)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'samples', 'colour-wheel.bmp')
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out, 'wb') as f:
        f.write(bmp_bytes())


if __name__ == '__main__':
    main()
