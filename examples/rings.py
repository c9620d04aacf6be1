#!/usr/bin/env python3
"""Writes the two interlocking rings of examples/rings.scene as Wavefront OBJ
meshes, gold.obj and silver.obj, from which mesh2scene wrote
rings-gold.scene and rings-silver.scene.

usage: rings.py OUTPUT_DIR

Each ring is a torus of 64 x 24 quads: major radius 1, tube radius 0.26. The
gold one lies tilted about the x axis around the origin, the silver one stands
upright through it, its centre one major radius along x.
"""
import math
import os
import sys

MAJOR, MINOR = 1.0, 0.26
AROUND, ACROSS = 64, 24


def index(i, j):
    """The OBJ index of the vertex at step i round the ring, j round the tube."""
    return (i % AROUND) * ACROSS + (j % ACROSS) + 1


def torus(centre, tilt, upright):
    """The vertices and the quads of one ring."""
    vertices = []
    for i in range(AROUND):
        u = 2 * math.pi * i / AROUND
        for j in range(ACROSS):
            v = 2 * math.pi * j / ACROSS
            # The ring in the xz plane, then turned about the x axis by tilt,
            # or stood up into the xy plane.
            x = (MAJOR + MINOR * math.cos(v)) * math.cos(u)
            y = MINOR * math.sin(v)
            z = (MAJOR + MINOR * math.cos(v)) * math.sin(u)
            if upright:
                y, z = z, -y
            y, z = (y * math.cos(tilt) - z * math.sin(tilt),
                    y * math.sin(tilt) + z * math.cos(tilt))
            vertices.append((x + centre[0], y + centre[1], z + centre[2]))
    quads = [(index(i, j), index(i + 1, j), index(i + 1, j + 1), index(i, j + 1))
             for i in range(AROUND) for j in range(ACROSS)]
    return vertices, quads


def write_obj(path, mesh):
    vertices, quads = mesh
    with open(path, "w") as out:
        out.write("# written by examples/rings.py\n")
        for v in vertices:
            out.write("v %r %r %r\n" % v)
        for q in quads:
            out.write("f %d %d %d %d\n" % q)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    directory = sys.argv[1]
    os.makedirs(directory, exist_ok=True)
    write_obj(os.path.join(directory, "gold.obj"), torus((0, 0, 0), 0.35, False))
    write_obj(os.path.join(directory, "silver.obj"), torus((MAJOR, 0, 0), 0.35, True))


if __name__ == "__main__":
    main()
