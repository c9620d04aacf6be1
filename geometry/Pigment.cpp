#include "geometry/Pigment.h"

#include <cmath>

Pigment Pigment_createColor(Color color)
{
    // Zeroed first so that copies never carry indeterminate bytes.
    Pigment pigment{};
    pigment.type = PIGMENT_COLOR;
    pigment.color = color;
    return pigment;
}

Pigment Pigment_createBitmap(Bitmap bitmap)
{
    Pigment pigment{};
    pigment.type = PIGMENT_BITMAP;
    pigment.bitmap = bitmap;
    return pigment;
}

// (extent - 1) * coordinate in float, truncated toward zero. The coordinates
// lie in [0, 1] up to rounding (a tiny negative truncates to 0) or are NaN.
static uint32_t Pigment_texelIndex(uint32_t extent, float coordinate)
{
    const float product = static_cast<float>(extent - 1u) * coordinate;
    if (std::isnan(product))
        return 0;
    // Through 64 bits: an empty image's extent - 1 times 1 does not fit in 32.
    return static_cast<uint32_t>(static_cast<int64_t>(product));
}

Color Pigment_imageColorAt(Pigment pigment, float u, float v)
{
    const Bitmap image = Pigment_bitmap(pigment);
    return Bitmap_colorAt(image, Pigment_texelIndex(image.width, u),
                          Pigment_texelIndex(image.height, v));
}
