/*
 * Pins down the colour arithmetic channel by channel: scaling by a float factor drops the fraction
 * and clamps to 0..255, and adding two colours stops at 255. The scale cases run from a table of
 * factors, the sums from direct checks.
 */
#include "render/ColorArithmetic.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace {

struct ScaleCase {
    const char* name;
    Color color;
    float factor;
    Color expected;
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class ColorScale : public testing::TestWithParam<ScaleCase> {};

TEST_P(ColorScale, TruncatesAndSaturatesEachChannel)
{
    const ScaleCase& c = GetParam();
    EXPECT_EQ(Color_scale(c.color, c.factor), c.expected);
}

constexpr float infinity = std::numeric_limits<float>::infinity();
// Converting NaN or an out-of-range value to unsigned char is undefined in C++, so the scaling has
// to settle such products before it converts; NaN is expected to give 0.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// With 2.01f, 130 gives 261.3 and saturates to 255, while 7 gives 14.07 and truncates to 14.
INSTANTIATE_TEST_SUITE_P(
    Factors, ColorScale,
    testing::Values(ScaleCase{"One", {200, 130, 7}, 1.0f, {200, 130, 7}},
                    ScaleCase{"HalfTruncates", {200, 131, 7}, 0.5f, {100, 65, 3}},
                    // 0.7f is a little below 0.7: ten times it is 6.99999988 in
                    // double, which a float product would round up to 7.
                    ScaleCase{"ProductInDouble", {10, 20, 255}, 0.7f, {6, 13, 178}},
                    ScaleCase{"JustBelowOne", {255, 1, 0}, 0.99999994f, {254, 0, 0}},
                    ScaleCase{"Saturates", {200, 130, 7}, 2.01f, {255, 255, 14}},
                    ScaleCase{"Zero", {200, 130, 7}, 0.0f, {0, 0, 0}},
                    ScaleCase{"Negative", {200, 130, 7}, -0.5f, {0, 0, 0}},
                    ScaleCase{"NaN", {200, 130, 7}, notANumber, {0, 0, 0}},
                    // Infinity times a channel of 0 is NaN.
                    ScaleCase{"Infinite", {200, 0, 1}, infinity, {255, 0, 255}},
                    ScaleCase{"MinusInfinite", {200, 0, 1}, -infinity, {0, 0, 0}}),
    [](const testing::TestParamInfo<ScaleCase>& param) { return param.param.name; });

TEST(ColorSaturatedSum, AddsEachChannelUpTo255)
{
    // 200 + 100 is 300, which would wrap to 44 in an unsigned char.
    EXPECT_EQ(Color_saturatedSum({200, 100, 0}, {100, 100, 255}), (Color{255, 200, 255}));
    // 254 + 1 and 128 + 127 reach 255 exactly, with nothing to cut off.
    EXPECT_EQ(Color_saturatedSum({254, 0, 128}, {1, 0, 127}), (Color{255, 0, 255}));
    EXPECT_EQ(Color_saturatedSum({255, 255, 255}, {255, 1, 0}), (Color{255, 255, 255}));
    EXPECT_EQ(Color_saturatedSum({3, 20, 40}, {4, 5, 6}), (Color{7, 25, 46}));
}

}  // namespace
