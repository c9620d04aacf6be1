#include "glimmerbox/ViewPlane.h"

#include <cmath>
#include <numbers>

ViewPlane ViewPlane_ofPicture(float zoom, int32_t pixelWidth, int32_t pixelHeight)
{
    // The order of tracer's derivation of the width: height * pixels across / pixels down.
    const double width = 1.0 * pixelWidth / pixelHeight;
    return {zoom, static_cast<float>(width), 1.0f};
}

ViewPlane ViewPlane_fromFieldOfView(double degrees, int32_t pixelWidth, int32_t pixelHeight)
{
    const double halfAngle = degrees / 2 * std::numbers::pi / 180;
    const double width = 2 * std::tan(halfAngle);
    const double height = width * pixelHeight / pixelWidth;
    return {1.0f, static_cast<float>(width), static_cast<float>(height)};
}
