// The colour of a surface: one flat colour, or an image that spheres and
// triangles map onto their surface. Only type says which member is meaningful.
#pragma once

#include <cstdint>

#include "geometry/Color.h"
#include "image/Bitmap.h"

enum : int32_t { PIGMENT_COLOR = 0, PIGMENT_BITMAP = 1 };

struct Pigment {
    int32_t type;
    union {
        Color color;
        Bitmap bitmap;  // the record itself; its pixels are shared by every copy
    };
};

Pigment Pigment_createColor(Color color);
Pigment Pigment_createBitmap(Bitmap bitmap);

// The accessors are inline: every hit a primitive reports asks them, and a
// call would copy the whole record to the stack each time.
inline int32_t Pigment_type(Pigment pigment)
{
    return pigment.type;
}

inline Color Pigment_color(Pigment pigment)
{
    return pigment.color;
}

inline Bitmap Pigment_bitmap(Pigment pigment)
{
    return pigment.bitmap;
}

// The texel of the pigment's image at surface coordinates u, v (0 to 1): column
// (width - 1) * u and row (height - 1) * v, truncated toward zero; a NaN product
// gives 0. Fatal "Bitmap coordinates out of range" for an empty image.
Color Pigment_imageColorAt(Pigment pigment, float u, float v);
