// Picture_render in-process: N x N rays a pixel are the large picture's N x N
// blocks averaged with rounding half up, a rectangle is that crop of the
// whole, the thread count changes nothing, and a pixel's fatal error names
// the first failing pixel of the picture.
#include "tracer/Picture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/Pixels.h"
#include "support/Render.h"
#include "support/Scenes.h"
#include "tracer/Tracer.h"

namespace {

// The picture's pixels, or the failure it ends with.
struct Rendering {
    std::string pixels;
    std::optional<PictureFailure> failure;
};

Rendering renderPicture(const World* world, Picture picture, int threadCount = 4, int32_t reflectionDepth = 5)
{
    Rendering rendering;
    try {
        const Bitmap bitmap = Picture_render(world, picture, reflectionDepth, 0, RenderOptions{threadCount},
                                             [](int32_t) {});
        rendering.pixels = bitmapBytes(bitmap);
        Bitmap_delete(bitmap);
    } catch (const PictureFailure& failure) {
        rendering.failure = failure;
    }
    return rendering;
}

std::string crop(const std::string& pixels, int32_t width, Picture area)
{
    std::string part;
    for (int32_t y = area.top; y < area.top + area.height; y++)
        part += pixels.substr((static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(area.left)) * 3,
                              static_cast<size_t>(area.width) * 3);
    return part;
}

}  // namespace

TEST(Picture, NRaysAcrossAndDownAreTheLargePicturesBlocksAveraged)
{
    struct Case {
        unsigned seed;
        int32_t width;
        int32_t height;
        int32_t n;
    };
    for (const Case& c : {Case{3, 9, 7, 2}, Case{4, 7, 5, 3}, Case{5, 5, 3, 4}, Case{6, 3, 2, 16}, Case{7, 13, 11, 1}}) {
        SCOPED_TRACE(c.n);
        const WorldHandle world =
            worldFromScene(seededScene(c.seed), Parameters_create(1.5f, 4, 3, c.width * c.n, c.height * c.n));
        const Rendered large = renderWorld(world.get(), c.width * c.n, c.height * c.n, 5, 0);
        ASSERT_EQ(large.fatal, "");
        const Rendering picture = renderPicture(world.get(), {c.n, 0, 0, c.width, c.height});
        ASSERT_FALSE(picture.failure);
        EXPECT_TRUE(picture.pixels == shrunkPixels(large.pixels, c.width, c.height, c.n));
    }
}

TEST(Picture, EveryRectangleIsThatCropOfTheWholeOnAnyThreadCount)
{
    for (const int32_t n : {1, 3}) {
        SCOPED_TRACE(n);
        const WorldHandle world = worldFromScene(seededScene(11), Parameters_create(1.5f, 4, 3, 17 * n, 13 * n));
        const Rendering whole = renderPicture(world.get(), {n, 0, 0, 17, 13}, 1);
        ASSERT_FALSE(whole.failure);
        for (const Picture area : {Picture{n, 0, 0, 17, 1}, Picture{n, 16, 12, 1, 1}, Picture{n, 5, 3, 9, 7},
                                   Picture{n, 0, 6, 17, 7}, Picture{n, 1, 0, 16, 13}}) {
            for (const int threads : {1, 2, 15}) {
                SCOPED_TRACE(std::to_string(area.left) + "," + std::to_string(area.top) + " on " +
                             std::to_string(threads));
                const Rendering part = renderPicture(world.get(), area, threads);
                ASSERT_FALSE(part.failure);
                EXPECT_TRUE(part.pixels == crop(whole.pixels, 17, area));
            }
        }
    }
}

// The scene's eye lies in the view plane: on 64 x 64 rays the pixels (0, 32)
// to (31, 32) meet a light at their offset hit point, (32, 32) has no ray at
// all and every pixel of column 32 below it meets the other light.
TEST(Picture, AFailureNamesTheFirstFailingPixelOfThePicture)
{
    struct Case {
        int32_t n;
        Picture area;
        int32_t x;
        int32_t y;
    };
    for (const Case& c : {Case{1, {1, 0, 0, 64, 64}, 0, 32}, Case{1, {1, 32, 0, 32, 64}, 32, 32},
                          Case{1, {1, 0, 33, 64, 31}, 32, 33}, Case{2, {2, 0, 0, 32, 32}, 0, 16},
                          Case{2, {2, 16, 0, 16, 32}, 16, 16}, Case{2, {2, 0, 17, 32, 15}, 16, 17},
                          Case{4, {4, 0, 0, 16, 16}, 0, 8}}) {
        const WorldHandle world =
            worldFromScene(lightsAtOffsetHitsScene(), Parameters_create(0, 2, 2, 64, 64));
        for (const int threads : {1, 15}) {
            SCOPED_TRACE(std::to_string(c.n) + " rays across, from " + std::to_string(c.area.left) + "," +
                         std::to_string(c.area.top) + " on " + std::to_string(threads));
            const Rendering rendering = renderPicture(world.get(), c.area, threads, 1);
            ASSERT_TRUE(rendering.failure);
            EXPECT_STREQ(rendering.failure->cause.what(), "0");
            EXPECT_EQ(rendering.failure->x, c.x);
            EXPECT_EQ(rendering.failure->y, c.y);
        }
    }
}
