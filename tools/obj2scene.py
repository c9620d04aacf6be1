#!/usr/bin/env python3
"""Converts a Wavefront OBJ mesh into the triangle items of a tracer scene.

Run with --help for the options. Only the standard library is used.
"""
import ctypes
import math
import os
import re
import sys
from decimal import Decimal

PROGRAM = os.path.basename(sys.argv[0])

USAGE = """\
usage: {0} [options] [FILE.obj]

Writes the faces of a Wavefront OBJ mesh as triangle items of a scene on
standard output. FILE.obj is read, or standard input when it is - or absent.
A face of more than three corners becomes a fan of triangles from its first
corner; texture coordinates and normals are checked but not used.

options:
  --fit            move and scale the mesh so that its bounding box is centred
                   on the origin and its longest side is 1 (the default)
  --keep           keep the coordinates as they are
  --flip-z         negate z, so that a mesh made in a right-handed modeller is
                   not seen mirrored in the tracer's left-handed view
  --color R,G,B    the pigment's colour, components from 0 to 1 (default: no
                   pigment, the tracer's grey)
  --diffuse N      the finish's diffuse coefficient (default 1)
  --reflection N   the finish's reflection coefficient (default 0)
  -h, --help       show this text

The output has no camera and no light: give the tracer a scene that has them
as well, e.g.  cat setting.scene mesh.scene | tracer out.ppm
Triangles the tracer would stop on (degenerate in its float arithmetic once
the numbers are written) are left out and counted on standard error.
""".format(PROGRAM)

# A number as OBJ files write it; no "nan", "inf" or digit separators.
OBJ_NUMBER = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$")
OBJ_INDEX = re.compile(r"-?\d+$")
FLOAT_MAX = 3.4028234663852886e38


class UsageError(Exception):
    pass


class InputError(Exception):
    """A file that cannot be converted; line is where, when one line is to blame."""

    def __init__(self, message, line=None):
        super().__init__(message)
        self.line = line


def f32(x):
    """x rounded to a 32-bit float, as the tracer stores it."""
    return ctypes.c_float(x).value


def length32(v):
    # The tracer's length: products and sums in float, x then y then z, the
    # square root in double rounded back to float.
    dot = f32(f32(f32(v[0] * v[0]) + f32(v[1] * v[1])) + f32(v[2] * v[2]))
    return f32(math.sqrt(dot))


def tracer_rejects(a, b, c):
    """Whether the tracer's triangle constructor ends the run on these corners.

    It normalises the cross product of the two edges, then the plane through
    the corners normalises that normal again; either length being exactly 0
    is fatal. A tiny cross product whose squares underflow, or a huge one
    whose length overflows (so the normal becomes 0), fails like a zero one.
    """
    e1 = [f32(b[i] - a[i]) for i in range(3)]
    e2 = [f32(c[i] - a[i]) for i in range(3)]
    m = [f32(f32(e1[1] * e2[2]) - f32(e1[2] * e2[1])),
         f32(f32(e1[2] * e2[0]) - f32(e1[0] * e2[2])),
         f32(f32(e1[0] * e2[1]) - f32(e1[1] * e2[0]))]
    length = length32(m)
    if length == 0:
        return True
    reciprocal = f32(1.0 / length)
    return length32([f32(component * reciprocal) for component in m]) == 0


def fixed(x):
    """x in the scene language's notation: no exponent, at most 9 significant
    digits, and 0 for anything smaller in magnitude than 1e-9."""
    if abs(x) < 1e-9:
        return "0"
    text = format(Decimal(format(x, ".9g")), "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def parse_number(text, what):
    if not OBJ_NUMBER.match(text):
        raise InputError("%s is not a number: '%s'" % (what, text))
    value = float(text)
    if not math.isfinite(value):
        raise InputError("%s is out of range: '%s'" % (what, text))
    return value


def resolve(text, count, what):
    """The 0-based position of a 1-based or negative (relative) OBJ index."""
    if not OBJ_INDEX.match(text):
        raise InputError("%s index is not a whole number: '%s'" % (what, text))
    index = int(text)
    position = index - 1 if index > 0 else count + index
    if index == 0 or not 0 <= position < count:
        raise InputError("%s %d does not exist (%d so far)" % (what, index, count))
    return position


def logical_lines(stream):
    """(line number, text) for each statement: comments cut off, lines ended
    by a backslash joined to the next."""
    pending, start = "", 0
    for number, raw in enumerate(stream, 1):
        if number == 1:
            # A UTF-8 byte-order mark, as read in Latin-1.
            raw = raw.removeprefix("\xef\xbb\xbf")
        text = raw.split("#", 1)[0].rstrip()
        if not pending:
            start = number
        if text.endswith("\\"):
            pending += text[:-1] + " "
            continue
        yield start, pending + text
        pending = ""
    if pending:
        yield start, pending


def read_obj(stream):
    """The vertices (x, y, z) and the faces (lists of vertex positions)."""
    vertices, faces = [], []
    texture_count = normal_count = 0
    line = 0
    try:
        for line, text in logical_lines(stream):
            words = text.split()
            if not words:
                continue
            keyword, arguments = words[0], words[1:]
            if keyword == "v":
                if len(arguments) < 3:
                    raise InputError("a vertex needs three numbers")
                vertices.append(tuple(parse_number(a, "a coordinate") for a in arguments[:3]))
                for extra in arguments[3:]:
                    parse_number(extra, "a vertex value")
            elif keyword in ("vt", "vn"):
                if not arguments:
                    raise InputError("'%s' needs numbers" % keyword)
                for argument in arguments:
                    parse_number(argument, "a coordinate")
                if keyword == "vt":
                    texture_count += 1
                else:
                    normal_count += 1
            elif keyword == "f":
                if len(arguments) < 3:
                    raise InputError("a face needs at least three corners")
                face = []
                for corner in arguments:
                    parts = corner.split("/")
                    if len(parts) > 3 or (len(parts) == 2 and parts[1] == ""):
                        raise InputError("a face corner is v, v/vt, v//vn or v/vt/vn: '%s'" % corner)
                    face.append(resolve(parts[0], len(vertices), "vertex"))
                    if len(parts) > 1 and parts[1] != "":
                        resolve(parts[1], texture_count, "texture coordinate")
                    if len(parts) == 3:
                        resolve(parts[2], normal_count, "normal")
                faces.append(face)
            # Every other statement (groups, materials, smoothing, lines,
            # points, curves) carries nothing a triangle can show.
    except InputError as error:
        raise InputError(str(error), line)
    return vertices, faces


def placement(vertices, faces, fit):
    """The function that moves a vertex to where the scene puts it."""
    if not fit:
        return lambda v: v
    used = [vertices[i] for face in faces for i in face]
    low = [min(v[axis] for v in used) for axis in range(3)]
    high = [max(v[axis] for v in used) for axis in range(3)]
    # Halves first, so that neither the centre nor the extent can overflow.
    centre = [low[axis] / 2 + high[axis] / 2 for axis in range(3)]
    half_extent = max(high[axis] / 2 - low[axis] / 2 for axis in range(3))
    scale = 0.5 / half_extent if half_extent > 0 else 1.0
    return lambda v: tuple((v[axis] - centre[axis]) * scale for axis in range(3))


def convert(vertices, faces, place, flip_z, modifiers):
    """The scene text and the number of triangles left out."""
    written = {}

    def corner(position):
        # Each vertex as the scene writes it, and as the tracer reads it back.
        if position not in written:
            x, y, z = place(vertices[position])
            if flip_z:
                z = -z
            texts = [fixed(x), fixed(y), fixed(z)]
            if any(abs(float(t)) > FLOAT_MAX for t in texts):
                raise InputError("vertex %d lies beyond the tracer's float range" % (position + 1))
            written[position] = ("<%s, %s, %s>" % tuple(texts), [f32(float(t)) for t in texts])
        return written[position]

    lines, left_out = [], 0
    for face in faces:
        for i in range(1, len(face) - 1):
            (ta, a), (tb, b), (tc, c) = corner(face[0]), corner(face[i]), corner(face[i + 1])
            if tracer_rejects(a, b, c):
                left_out += 1
                continue
            lines.append("triangle { %s, %s, %s%s }\n" % (ta, tb, tc, modifiers))
    header = "// %d triangles from %d faces, written by %s\n" % (len(lines), len(faces), PROGRAM)
    return header + "".join(lines), left_out


def option_number(name, text):
    if not OBJ_NUMBER.match(text) or not math.isfinite(float(text)):
        raise UsageError("%s takes a number, not '%s'" % (name, text))
    return float(text)


def parse_arguments(arguments):
    settings = {"help": False, "fit": True, "flip_z": False, "color": None,
                "diffuse": None, "reflection": None, "input": None}
    valued = ("--color", "--diffuse", "--reflection")
    i = 0
    while i < len(arguments):
        argument = arguments[i]
        i += 1
        name, given, value = argument.partition("=")
        if name in valued and argument.startswith("--"):
            if not given:
                if i == len(arguments):
                    raise UsageError("%s needs a value" % name)
                value = arguments[i]
                i += 1
            if name == "--color":
                components = value.split(",")
                if len(components) != 3:
                    raise UsageError("--color takes R,G,B, not '%s'" % value)
                color = [option_number("--color", c) for c in components]
                if not all(0 <= c <= 1 for c in color):
                    raise UsageError("--color components lie from 0 to 1, not '%s'" % value)
                settings["color"] = color
            else:
                settings[name[2:]] = option_number(name, value)
        elif argument in ("-h", "--help"):
            settings["help"] = True
        elif argument in ("--fit", "--keep"):
            settings["fit"] = argument == "--fit"
        elif argument == "--flip-z":
            settings["flip_z"] = True
        elif argument.startswith("-") and argument != "-":
            raise UsageError("unknown option '%s'" % argument)
        elif settings["input"] is not None:
            raise UsageError("one input file at most")
        else:
            settings["input"] = argument
    return settings


def modifiers_text(settings):
    text = ""
    if settings["color"] is not None:
        text += " pigment { color rgb <%s, %s, %s> }" % tuple(fixed(c) for c in settings["color"])
    if settings["diffuse"] is not None or settings["reflection"] is not None:
        text += " finish {"
        if settings["diffuse"] is not None:
            text += " diffuse " + fixed(settings["diffuse"])
        if settings["reflection"] is not None:
            text += " reflection " + fixed(settings["reflection"])
        text += " }"
    return text


def main(arguments):
    try:
        settings = parse_arguments(arguments)
    except UsageError as error:
        sys.stderr.write("%s: %s\n%s" % (PROGRAM, error, USAGE))
        return 2
    if settings["help"]:
        sys.stdout.write(USAGE)
        return 0
    path = settings["input"]
    name = "<stdin>" if path in (None, "-") else path
    try:
        try:
            # Latin-1 reads any bytes; every byte OBJ gives a meaning is ASCII.
            if path in (None, "-"):
                stream = open(sys.stdin.fileno(), encoding="latin-1", closefd=False)
            else:
                stream = open(path, encoding="latin-1")
            with stream:
                vertices, faces = read_obj(stream)
        except OSError as error:
            raise InputError(error.strerror or str(error))
        if not faces:
            raise InputError("no faces")
        place = placement(vertices, faces, settings["fit"])
        scene, left_out = convert(vertices, faces, place, settings["flip_z"], modifiers_text(settings))
    except InputError as error:
        where = name if error.line is None else "%s:%d" % (name, error.line)
        sys.stderr.write("%s: %s: %s\n" % (PROGRAM, where, error))
        return 1
    sys.stdout.write(scene)
    if left_out:
        sys.stderr.write("%s: %s: left out %d degenerate triangle%s the tracer would stop on\n"
                         % (PROGRAM, name, left_out, "" if left_out == 1 else "s"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
