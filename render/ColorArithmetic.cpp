/*
 * Scales and adds colours one channel at a time, clamping before each narrowing to a byte.
 */
#include "render/ColorArithmetic.h"

static unsigned char Color_scaleChannel(unsigned char channel, float factor)
{
    const double x = static_cast<double>(factor) * channel;
    // Written so that NaN lands here too.
    if (!(x > 0.0))
        return 0;
    // Tested before the cast, which is undefined for out-of-range doubles: 200 * 1.5 = 300 gives
    // 255.
    if (x >= 255.0)
        return 255;
    return static_cast<unsigned char>(x);
}

static unsigned char Color_saturatedChannelSum(unsigned char a, unsigned char b)
{
    // Adds as int, so 200 + 100 is 300 and gets capped at 255, not wrapped to 44.
    const int sum = a + b;
    return static_cast<unsigned char>(sum > 255 ? 255 : sum);
}

Color Color_scale(Color color, float factor)
{
    return {Color_scaleChannel(color.red, factor), Color_scaleChannel(color.green, factor),
            Color_scaleChannel(color.blue, factor)};
}

Color Color_saturatedSum(Color a, Color b)
{
    return {Color_saturatedChannelSum(a.red, b.red), Color_saturatedChannelSum(a.green, b.green),
            Color_saturatedChannelSum(a.blue, b.blue)};
}
