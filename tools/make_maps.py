#!/usr/bin/env python3
"""Writes the image maps the example scenes use, as raw PPM (P6) files.

globe.ppm    a made-up planet in an equirectangular layout: top row towards
             the pole, left edge at the equator direction, with a graticule
checker.ppm  an 8 x 8 board of two warm colours

The directory is created, with its parents, if it does not exist. When a map
cannot be written: one line on standard error and status 1; on wrong
arguments, the usage and status 2.
"""
import math
import os

from toolcli import Tool


def write_ppm(path, width, height, pixels):
    with open(path, "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (width, height))
        out.write(bytes(pixels))


def land_height(longitude, latitude):
    # A few smooth waves over the sphere; where they add up high, there is land.
    h = (math.sin(3 * longitude + 1.3) * math.cos(2 * latitude)
         + 0.6 * math.sin(5 * longitude - 2 * latitude + 0.4)
         + 0.4 * math.cos(7 * longitude + 3 * latitude))
    return h


def globe(width=256, height=128):
    pixels = []
    for row in range(height):
        latitude = math.pi / 2 - math.pi * (row + 0.5) / height
        for column in range(width):
            longitude = 2 * math.pi * (column + 0.5) / width
            if abs(latitude) > 1.25:
                color = (235, 240, 245)
            elif land_height(longitude, latitude) > 0.35:
                shade = min(1.0, 0.6 + 0.4 * math.cos(latitude))
                color = (int(60 * shade), int(150 * shade), int(50 * shade))
            else:
                color = (20, 60, 170)
            on_meridian = column % (width // 12) == 0
            on_parallel = row % (height // 6) == 0
            if on_meridian or on_parallel:
                color = (230, 200, 60)
            pixels.extend(color)
    return width, height, pixels


def checker(size=64, squares=8):
    pixels = []
    cell = size // squares
    for row in range(size):
        for column in range(size):
            dark = (row // cell + column // cell) % 2
            pixels.extend((150, 40, 30) if dark else (240, 200, 120))
    return size, size, pixels


def main():
    tool = Tool("make_maps.py", __doc__)
    tool.parser.add_argument("directory", metavar="OUTPUT_DIR", help="where the maps are written")
    directory = tool.parser.parse_args().directory
    try:
        os.makedirs(directory, exist_ok=True)
    except OSError as error:
        tool.fail_with(error, "cannot create directory " + directory)
    for name, image in (("globe.ppm", globe()), ("checker.ppm", checker())):
        path = os.path.join(directory, name)
        try:
            write_ppm(path, *image)
        except OSError as error:
            tool.fail_with(error, "cannot write " + path)


if __name__ == "__main__":
    main()
