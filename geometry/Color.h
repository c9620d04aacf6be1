// An RGB colour: three bytes red, green, blue, in the byte order of a bitmap
// pixel and of a raw PPM file.
#pragma once

struct Color {
    unsigned char red, green, blue;

    friend bool operator==(const Color&, const Color&) = default;
};
