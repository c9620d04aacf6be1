/*
 * Checks how a bitmap lays out its samples, which coordinates it refuses and when its creation
 * fails. Pixels take three bytes each, row after row, and live behind the data pointer, so even a
 * const Bitmap can be painted. A test that creates a bitmap also deletes it.
 */
#include "image/Bitmap.h"

#include <gtest/gtest.h>

#include "image/ImageTestSupport.h"

TEST(Bitmap, StartsBlackWithPixelsRowAfterRow)
{
    const Bitmap fresh = Bitmap_create(2, 3);
    for (uint32_t y = 0; y < 3; y++)
        for (uint32_t x = 0; x < 2; x++)
            EXPECT_EQ(Bitmap_colorAt(fresh, x, y), (Color{0, 0, 0})) << x << "," << y;
    Bitmap_delete(fresh);

    const Bitmap bitmap = Bitmap_create(4, 2);
    Bitmap_setColorAt(bitmap, 3, 1, {1, 2, 3});
    Bitmap_setColorAt(bitmap, 1, 0, {4, 5, 6});
    // Pixel (3, 1) starts at byte 3 * (1 * 4 + 3) = 21 and pixel (1, 0) at byte 3 * 1 = 3.
    EXPECT_EQ(bitmap.data[21], 1);
    EXPECT_EQ(bitmap.data[22], 2);
    EXPECT_EQ(bitmap.data[23], 3);
    EXPECT_EQ(bitmap.data[3], 4);
    EXPECT_EQ(bitmap.data[4], 5);
    EXPECT_EQ(bitmap.data[5], 6);
    EXPECT_EQ(Bitmap_colorAt(bitmap, 3, 1), (Color{1, 2, 3}));
    // Bytes 2, 6 and 20 border the two painted pixels, so a write that is one byte off shows up
    // here.
    for (int i : {0, 1, 2, 6, 20})
        EXPECT_EQ(bitmap.data[i], 0) << i;
    Bitmap_delete(bitmap);
}

TEST(Bitmap, ReadAndWriteOutsideTheImageFailWithTheirOwnMessages)
{
    const Bitmap bitmap = Bitmap_create(4, 2);
    // This is 4294967295; a bounds check that added one before comparing would wrap to 0 and let
    // it pass.
    const uint32_t minusOne = static_cast<uint32_t>(-1);
    struct Coordinates {
        uint32_t x, y;
    };
    // By offset alone (4, 0) would be pixel (0, 1), so x needs a bound of its own.
    for (const Coordinates outside : {Coordinates{4, 0}, Coordinates{0, 2}, Coordinates{minusOne, 0},
                                      Coordinates{0, minusOne}, Coordinates{minusOne, minusOne}}) {
        SCOPED_TRACE(testing::Message() << outside.x << "," << outside.y);
        expectFatal([&] { Bitmap_colorAt(bitmap, outside.x, outside.y); }, "Bitmap coordinates out of range");
        expectFatal([&] { Bitmap_setColorAt(bitmap, outside.x, outside.y, {9, 9, 9}); },
                    "Bitmap coordinates of range");
    }
    Bitmap_setColorAt(bitmap, 3, 1, {7, 8, 9});
    EXPECT_EQ(Bitmap_colorAt(bitmap, 3, 1), (Color{7, 8, 9}));
    Bitmap_delete(bitmap);
}

TEST(Bitmap, ZeroWidthOrHeightIsAnEmptyImage)
{
    // With a side of zero not even (0, 0) is inside, yet creating and deleting still work.
    for (const Bitmap empty : {Bitmap_create(0, 5), Bitmap_create(5, 0), Bitmap_create(0, 0)}) {
        expectFatal([&] { Bitmap_colorAt(empty, 0, 0); }, "Bitmap coordinates out of range");
        expectFatal([&] { Bitmap_setColorAt(empty, 0, 0, {}); }, "Bitmap coordinates of range");
        Bitmap_delete(empty);
    }
}

TEST(Bitmap, SizesBeyondMemoryFailBeforeAllocating)
{
    // In bytes the three sizes are about 5.5e19, 1.4e19 and 6.9e18; 64 unsigned bits end near
    // 1.8e19 and the signed maximum is near 9.2e18.
    struct Size {
        uint32_t width, height;
    };
    // The first overflows 64 bits when multiplied by three, the second exceeds
    // any allocator's limit, the third passes that check and fails in the allocator.
    for (const Size size : {Size{4294967295u, 4294967295u}, Size{2147483647u, 2147483647u},
                            Size{2147483647u, 1073741824u}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        expectFatal([&] { Bitmap_create(size.width, size.height); }, "Out of memory when creating bitmap data");
    }
}
