/*
 * Pins the exact results of the vector functions in float and double: the order of operands, the
 * order of the float additions, how normalizing rounds and when it fails. Most expectations
 * compare for equality instead of within a tolerance, so a rewrite that is equal in algebra but
 * rounds differently fails here. The tests share no state.
 */
#include "geometry/Vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/Fatal.h"

using DemoVector = BasicVector<double>;

TEST(Vector, CrossProductIsRightHandedWithFirstArgumentOnTheLeft)
{
    const Vector x{1, 0, 0}, y{0, 1, 0};
    EXPECT_EQ(Vector_crossProduct(x, y), (Vector{0, 0, 1}));
    // The z component is x1 * y2 - y1 * x2: 1 * 1 - 0 * 0 = 1 above, and 0 * 0 - 1 * 1 = -1 with
    // the arguments swapped.
    EXPECT_EQ(Vector_crossProduct(y, x), (Vector{0, 0, -1}));
    EXPECT_EQ(Vector_crossProduct(DemoVector{0, 1, 0}, DemoVector{1, 0, 0}), (DemoVector{0, 0, -1}));
}

TEST(Vector, ArithmeticKeepsItsOperandOrders)
{
    EXPECT_EQ(Vector_dotProduct(Vector{1, 2, 3}, Vector{4, 5, 6}), 32.0f);
    EXPECT_EQ(Vector_multiply(2.0f, Vector{1, -1, 0.5f}), (Vector{2, -2, 1}));
    EXPECT_EQ(Vector_subtract(Vector{1, 2, 3}, Vector{3, 2, 1}), (Vector{-2, 0, 2}));
    EXPECT_EQ(Vector_add(Vector{1, 2, 3}, Vector{3, 2, 1}), (Vector{4, 4, 4}));
}

TEST(Vector, DotProductIsSummedXThenYThenZInFloat)
{
    // (1e8 + -1e8) + 1 is 1 in float; 1e8 + (-1e8 + 1) would be 0.
    EXPECT_EQ(Vector_dotProduct(Vector{1e8f, -1e8f, 1}, Vector{1, 1, 1}), 1.0f);
}

TEST(Vector, NormalizeMultipliesByTheReciprocalOfTheFloatLength)
{
    EXPECT_EQ(Vector_length(Vector{3, 0, 4}), 5.0f);
    const Vector n = Vector_normalize(Vector{3, 0, 4});
    EXPECT_EQ(n, (Vector{3 * (1.0f / 5.0f), 0, 4 * (1.0f / 5.0f)}));
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.z, 0.8f);

    // Reciprocal then product differs from a division here.
    const Vector v{1, 1, 1};
    // The root is taken in double and then rounded to float, so the reciprocal below starts from a
    // float length.
    const float length = static_cast<float>(std::sqrt(3.0));
    EXPECT_EQ(Vector_normalize(v).x, 1.0f * (1.0f / length));

    const DemoVector d = Vector_normalize(DemoVector{3, 0, 4});
    EXPECT_EQ(d.x, 3 * (1.0 / 5.0));
}

TEST(Vector, ZeroLengthIsFatalInEachWidthWithItsOwnMessage)
{
    expectFatal([] { Vector_normalize(Vector{0, 0, 0}); }, "0");
    expectFatal([] { Vector_normalize(DemoVector{0, 0, 0}); }, "Can't normalize zero vector");
    // A length that underflows to zero in float is fatal too.
    expectFatal([] { Vector_normalize(Vector{1e-30f, 0, 0}); }, "0");
}

TEST(Vector, NanLengthPassesAndPropagates)
{
    // NaN is unequal to zero, so a zero check lets it pass, and scaling by it turns even the
    // components that were 1 into NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vector n = Vector_normalize(Vector{nan, 1, 1});
    EXPECT_TRUE(std::isnan(n.x) && std::isnan(n.y) && std::isnan(n.z));
}
