#!/usr/bin/env python3
"""Converts a PPM image, plain (P3) or raw (P6), into an 8-bit RGB PNG file.

Comments may stand anywhere in the header and, in a plain file, between
samples. Samples are scaled from the file's maximum value to 0-255, rounded to
the nearest value with halves going up; a maximum of 255 leaves them as they
are. Raw files with a maximum above 255 hold two bytes a sample, high byte
first. Anything after the last pixel is ignored.

The PNG holds only the IHDR, IDAT and IEND chunks, written by hand and
compressed with zlib (standard library only). When the input cannot be read
or converted or the output cannot be written: one line on standard error and
status 1, and the output is not touched unless it was the write that failed.
On wrong arguments: the usage and status 2.
"""
import re
import struct
import sys
import zlib
from array import array

from toolcli import Tool

# Whitespace and comments before a header number; a comment runs to the end of its line.
HEADER_GAP = re.compile(rb"(?:\s+|#[^\n]*)*")
HEADER_TOKEN = re.compile(rb"[^\s#]*")
COMMENT = re.compile(rb"#[^\n]*")

MAX_DIMENSION = 2147483647  # PNG's own limit on the width and the height
MAX_SAMPLE_VALUE = 65535


class ConversionError(Exception):
    """Why a file cannot be converted, as one line."""


def read_decimal(token, what, limit):
    if not token.isdigit():
        raise ConversionError("%s is not a decimal number: %r" % (what, token.decode("latin-1")))
    # Leading zeros are allowed, so only the significant digits can be too many.
    digits = token.lstrip(b"0") or b"0"
    value = int(digits) if len(digits) <= len(str(limit)) else limit + 1
    if not 1 <= value <= limit:
        raise ConversionError("%s must be from 1 to %d" % (what, limit))
    return value


def read_header(data):
    """The width, the height, the maximum value and the offset just past the
    maximum value's last digit."""
    position = 2
    numbers = []
    for what, limit in (("width", MAX_DIMENSION), ("height", MAX_DIMENSION),
                        ("maximum value", MAX_SAMPLE_VALUE)):
        position = HEADER_GAP.match(data, position).end()
        token = HEADER_TOKEN.match(data, position).group()
        if not token:
            raise ConversionError("truncated header: it ends before the %s" % what)
        numbers.append(read_decimal(token, what, limit))
        position += len(token)
    width, height, maxval = numbers
    return width, height, maxval, position


def raw_samples(data, position, count, maxval):
    # Exactly one whitespace byte separates the maximum value from the pixels.
    if position >= len(data):
        raise ConversionError("truncated file: no pixel data")
    if not data[position:position + 1].isspace():
        raise ConversionError("malformed header: no whitespace after the maximum value")
    start = position + 1
    sample_size = 1 if maxval <= 255 else 2
    raster = data[start:start + count * sample_size]
    if len(raster) < count * sample_size:
        raise ConversionError("truncated pixel data: %d of %d bytes"
                              % (len(raster), count * sample_size))
    if sample_size == 1:
        return raster
    samples = array("H", raster)
    if sys.byteorder == "little":
        samples.byteswap()
    return samples


def plain_samples(data, position, count):
    tokens = COMMENT.sub(b" ", data[position:]).split()
    if len(tokens) < count:
        raise ConversionError("truncated pixel data: %d of %d samples" % (len(tokens), count))
    tokens = tokens[:count]
    if not b"".join(tokens).isdigit():
        bad = next(token for token in tokens if not token.isdigit())
        raise ConversionError("sample is not a decimal number: %r" % bad.decode("latin-1"))
    try:
        return [int(token) for token in tokens]
    except ValueError:
        # Only a sample of thousands of digits gets here.
        raise ConversionError("sample is larger than the maximum value") from None


def to_eight_bits(samples, maxval):
    largest = max(samples)
    if largest > maxval:
        raise ConversionError("sample %d is larger than the maximum value %d" % (largest, maxval))
    if maxval == 255:
        return bytes(samples)
    scale = [(value * 255 + maxval // 2) // maxval for value in range(maxval + 1)]
    if maxval < 255:
        # translate wants an entry for every byte; those above maxval cannot occur.
        return bytes(samples).translate(bytes(scale).ljust(256, b"\0"))
    return bytes(scale[value] for value in samples)


def read_ppm(path):
    """The width, the height and the RGB bytes of the image at path."""
    with open(path, "rb") as f:
        data = f.read()
    if not data:
        raise ConversionError("empty file")
    magic = data[:2]
    if magic not in (b"P3", b"P6"):
        raise ConversionError("not a PPM file: it must start with P3 or P6")
    width, height, maxval, position = read_header(data)
    count = width * height * 3
    if magic == b"P6":
        samples = raw_samples(data, position, count, maxval)
    else:
        samples = plain_samples(data, position, count)
    return width, height, to_eight_bits(samples, maxval)


def chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))


def png_bytes(width, height, pixels):
    stride = width * 3
    # Filter type 0 (none) in front of every row.
    raw = b"".join(b"\0" + pixels[y * stride:(y + 1) * stride] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    tool = Tool("ppm2png.py", __doc__)
    tool.parser.add_argument("input", metavar="INPUT.ppm", help="the PPM file to read (P3 or P6)")
    tool.parser.add_argument("output", metavar="OUTPUT.png", help="the PNG file to write")
    arguments = tool.parser.parse_args()
    try:
        image = read_ppm(arguments.input)
    except OSError as error:
        tool.fail_with(error, "cannot read " + arguments.input)
    except ConversionError as error:
        tool.fail("%s: %s" % (arguments.input, error))
    try:
        with open(arguments.output, "wb") as out:
            out.write(png_bytes(*image))
    except OSError as error:
        tool.fail_with(error, "cannot write " + arguments.output)


if __name__ == "__main__":
    main()
