// The shading's colour arithmetic: a colour scaled by a factor and the sum of
// two colours, per channel, truncated toward zero and saturated at 255.
#pragma once

#include "geometry/Color.h"

// Each channel times factor, the product in double, truncated toward zero and
// saturated at 255. A negative or NaN factor gives 0.
Color Color_scale(Color color, float factor);

// min(255, a + b) per channel.
Color Color_saturatedSum(Color a, Color b);
