// The shading's colour arithmetic: a colour scaled by a factor and the sum of
// two colours, per channel, truncated toward zero and saturated at 255.
#pragma once

#include "geometry/Color.h"

// Inline, as the vector arithmetic is: a reflection chain applies both at
// every level, and out of line they made a deep render of a box of mirrors a
// quarter slower.

// Channel times factor, the product in double, truncated toward zero and
// saturated at 255. A negative or NaN factor gives 0.
inline unsigned char Color_scaleChannel(unsigned char channel, float factor)
{
    const double x = static_cast<double>(factor) * channel;
    // Written so that NaN lands here too.
    if (!(x > 0.0))
        return 0;
    if (x >= 255.0)
        return 255;
    return static_cast<unsigned char>(x);
}

// Each channel scaled as Color_scaleChannel does.
inline Color Color_scale(Color color, float factor)
{
    return {Color_scaleChannel(color.red, factor), Color_scaleChannel(color.green, factor),
            Color_scaleChannel(color.blue, factor)};
}

inline unsigned char Color_saturatedChannelSum(unsigned char a, unsigned char b)
{
    const int sum = a + b;
    return static_cast<unsigned char>(sum > 255 ? 255 : sum);
}

// min(255, a + b) per channel.
inline Color Color_saturatedSum(Color a, Color b)
{
    return {Color_saturatedChannelSum(a.red, b.red), Color_saturatedChannelSum(a.green, b.green),
            Color_saturatedChannelSum(a.blue, b.blue)};
}
