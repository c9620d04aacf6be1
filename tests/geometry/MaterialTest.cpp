/*
 * Checks the small value types that carry a surface's looks and a sphere's orientation. Values go
 * in through the create functions and are read back through accessors or fields, with no ray or
 * scene involved.
 */
#include <gtest/gtest.h>

#include "geometry/ObjectMods.h"
#include "geometry/SphereOptions.h"

namespace {

TEST(Materials, FinishStoresDiffuseFirst)
{
    // The two numbers differ, so swapped arguments or swapped accessors would fail the checks
    // below.
    const Finish finish = Finish_create(0.25f, 0.75f);
    EXPECT_EQ(finish.diffuse, 0.25f);
    EXPECT_EQ(Finish_diffuse(finish), 0.25f);
    EXPECT_EQ(Finish_reflection(finish), 0.75f);
}

TEST(Materials, PigmentKindsAndObjectMods)
{
    const Pigment color = Pigment_createColor({10, 20, 30});
    EXPECT_EQ(Pigment_type(color), PIGMENT_COLOR);
    EXPECT_EQ(Pigment_color(color), (Color{10, 20, 30}));

    // Six bytes are one row of two 3-byte pixels. The check on data compares addresses, so the
    // pigment must refer to the caller's array, which has to outlive it.
    unsigned char pixels[6] = {};
    const Pigment image = Pigment_createBitmap({2, 1, pixels});
    EXPECT_EQ(Pigment_type(image), PIGMENT_BITMAP);
    EXPECT_EQ(Pigment_bitmap(image).width, 2u);
    EXPECT_EQ(Pigment_bitmap(image).height, 1u);
    EXPECT_EQ(Pigment_bitmap(image).data, pixels);

    const ObjectMods mods = ObjectMods_create(color, Finish_create(1.0f, 0.5f));
    EXPECT_EQ(Pigment_color(ObjectMods_pigment(mods)), (Color{10, 20, 30}));
    EXPECT_EQ(Finish_diffuse(ObjectMods_finish(mods)), 1.0f);
    EXPECT_EQ(Finish_reflection(ObjectMods_finish(mods)), 0.5f);
}

// The sphere normalises the scene's pole and equator once; normalising these
// twice would move their last bits, so the options must pass them on as given.
TEST(Materials, SphereOptionsLeaveTheNormalisingToTheSphere)
{
    const Vector pole{0, 2, 1};
    const Vector equator{3, 0, 1};
    // Stops the test if these vectors no longer change under a second normalising, as the case
    // rests on that.
    ASSERT_NE(Vector_normalize(Vector_normalize(pole)), Vector_normalize(pole));
    ASSERT_NE(Vector_normalize(Vector_normalize(equator)), Vector_normalize(equator));
    const SphereOptions options = SphereOptions_create(pole, equator);
    EXPECT_EQ(options.pole, pole);
    EXPECT_EQ(options.equator, equator);
}

}  // namespace
