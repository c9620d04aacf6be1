// The view plane of a picture: how far from the eye it stands and how large
// it is, from the picture's size and the field of view or the numbers given.
#pragma once

#include <cstdint>

struct ViewPlane {
    float zoom;    // distance from the eye, in scene units
    float width;   // across the picture, in scene units
    float height;  // down the picture, in scene units
};

// At distance zoom, 1 high and as wide as the picture's proportions make it:
// the width is zoom-independent, pixelWidth / pixelHeight in double rounded
// to float, as tracer derives it from -h 1 with both pixel counts.
ViewPlane ViewPlane_ofPicture(float zoom, int32_t pixelWidth, int32_t pixelHeight);

// At distance 1, wide enough for a horizontal field of view of degrees (more
// than 0 and less than 180) and as high as the picture's proportions make it;
// each size worked out in double and rounded to float.
ViewPlane ViewPlane_fromFieldOfView(double degrees, int32_t pixelWidth, int32_t pixelHeight);
