#!/usr/bin/env python3
"""Draws samples/scene.gray, the project's sample picture: 640 x 480 grey,
one byte per pixel, no header. A sky with the project's name and a sun,
a mountain ridge, a checkerboard and stripes of four widths on the ground:
sharp edges and fine detail, so that each sigma's blur shows.

Integer arithmetic only, so every Python on every machine draws the same
bytes; a test checks that this script still draws the committed file.

    python3 samples/make_scene.py [OUTPUT]   (default: scene.gray beside it)
"""
import sys
from pathlib import Path

WIDTH, HEIGHT = 640, 480
HORIZON = 300

# Capitals five pixels wide and seven high.
GLYPHS = {
    "G": (".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."),
    "A": (".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"),
    "U": ("#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."),
    "S": (".####", "#....", "#....", ".###.", "....#", "....#", "####."),
    "B": ("####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."),
    "L": ("#....", "#....", "#....", "#....", "#....", "#....", "#####"),
    "R": ("####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"),
}
# Peaks and valleys of the ridge, (x, y), joined by straight lines.
RIDGE = ((0, 232), (90, 170), (170, 214), (262, 138), (350, 204), (430, 158),
         (520, 222), (640, 186))


def ridge_top(x):
    for (x0, y0), (x1, y1) in zip(RIDGE, RIDGE[1:]):
        if x0 <= x <= x1:
            return y0 + (y1 - y0) * (x - x0) // (x1 - x0)
    raise ValueError(x)


def draw():
    pixels = bytearray(WIDTH * HEIGHT)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if y < HORIZON:
                top = ridge_top(x)
                if (x - 500) ** 2 + (y - 100) ** 2 <= 52 ** 2:
                    value = 245  # the sun
                elif y >= top:
                    # Snow on the ridge's upper edge, rock below.
                    value = 225 if y < top + 10 and top < 190 else 60 + (y - top) // 4
                else:
                    value = 70 + 130 * y // HORIZON  # the sky, lighter toward the horizon
            elif x < 320:
                value = 215 if (x // 20 + (y - HORIZON) // 20) % 2 else 35
            else:
                # Stripes 1, 2, 4 and 8 pixels wide, from the horizon down.
                band = min((y - HORIZON) // 45, 3)
                value = 230 if (x >> band) % 2 else 25
            pixels[y * WIDTH + x] = value
    # The name across the sky, each glyph pixel a 6 x 6 square.
    scale, left, top = 6, 28, 30
    for index, letter in enumerate("GAUSSBLUR"):
        for row, line in enumerate(GLYPHS[letter]):
            for column, mark in enumerate(line):
                if mark != "#":
                    continue
                x0 = left + index * 6 * scale + column * scale
                y0 = top + row * scale
                for y in range(y0, y0 + scale):
                    pixels[y * WIDTH + x0:y * WIDTH + x0 + scale] = b"\xff" * scale
    return bytes(pixels)


def main():
    output = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("scene.gray")
    output.write_bytes(draw())


if __name__ == "__main__":
    main()
