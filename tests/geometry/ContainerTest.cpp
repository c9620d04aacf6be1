/*
 * Checks the persistent linked lists that hold a scene's objects and lights, and the flat arrays
 * copied from them. Lists grow at the head, one item or one segment at a time, so every array is
 * expected to start with the last item inserted. Small helpers build lists, walk them by head and
 * tail, and copy them through a task pool; the tests then compare the walk with the array, by
 * object pointer. The later array tests also ask whether a list's layout is known, and expect the
 * same contents whether it is or not.
 */
#include <gtest/gtest.h>

#include <vector>

#include "geometry/GeometryTestSupport.h"
#include "geometry/LightArray.h"
#include "geometry/LightList.h"
#include "geometry/ObjectArray.h"
#include "geometry/ObjectList.h"
#include "geometry/Plane.h"
#include "geometry/TaskPool.h"
#include "scene/Baseparse.h"

namespace {

// Each call makes a new object, and the tests tell objects apart by pointer, so z only gives the
// planes different positions.
Object* planeObject(float z)
{
    return Object_createPlane(
        Plane_create({0, 0, 1}, {0, 0, z}, Pigment_createColor({1, 2, 3}), 0, 1));
}

TEST(ObjectList, EmptyAndNonEmpty)
{
    const ObjectList empty = ObjectList_createEmpty();
    EXPECT_EQ(ObjectList_isEmpty(empty), 1);
    Object* o = planeObject(1);
    const ObjectList one = ObjectList_insert(o, empty);
    EXPECT_EQ(ObjectList_isEmpty(one), 0);
    EXPECT_EQ(ObjectList_head(one), o);
    EXPECT_EQ(ObjectList_tail(one), empty);
    // Asking an empty list for its head or tail is a fatal error rather than a null result, so
    // callers must ask ObjectList_isEmpty first.
    expectFatal([&] { ObjectList_head(empty); }, "Can't get head of empty list");
    expectFatal([&] { ObjectList_tail(empty); }, "Can't get tail of empty list");
}

TEST(ObjectList, ArrayHoldsTheLastInsertedFirst)
{
    Object* o1 = planeObject(1);
    Object* o2 = planeObject(2);
    Object* o3 = planeObject(3);
    ObjectList list = ObjectList_createEmpty();
    // o3 goes in twice: a list keeps duplicates, so the count is 4 and the array reads o3, o3, o2,
    // o1.
    for (Object* o : {o1, o2, o3, o3})
        list = ObjectList_insert(o, list);
    const ObjectArray array = ObjectArray_createFromList(list);
    ASSERT_EQ(array.count, 4);
    EXPECT_EQ(array.items[0], o3);
    EXPECT_EQ(array.items[1], o3);
    EXPECT_EQ(array.items[2], o2);
    EXPECT_EQ(array.items[3], o1);
    ObjectArray_destroy(array);
    // The objects outlive the array.
    EXPECT_EQ(o1->reflection(o1), 0.0f);
}

TEST(ObjectList, InsertingIntoAnOlderListSharesItsNodes)
{
    Object* o1 = planeObject(1);
    const ObjectList older = ObjectList_insert(o1, ObjectList_createEmpty());
    const ObjectList newer = ObjectList_insert(planeObject(2), older);
    const ObjectList branch = ObjectList_insert(planeObject(3), older);
    // Both tails are the very same list as older, not equal copies, so an insertion must leave the
    // nodes below it untouched.
    EXPECT_EQ(ObjectList_tail(newer), older);
    EXPECT_EQ(ObjectList_tail(branch), older);
    EXPECT_NE(ObjectList_head(newer), ObjectList_head(branch));
    EXPECT_EQ(ObjectList_head(older), o1);
}

// The objects of list from its head down.
std::vector<Object*> listed(ObjectList list)
{
    // Uses only the list's own head and tail, which makes it the reference that the arrays and
    // segments are compared with.
    std::vector<Object*> objects;
    for (; !ObjectList_isEmpty(list); list = ObjectList_tail(list))
        objects.push_back(ObjectList_head(list));
    return objects;
}

TEST(ObjectList, ASegmentReadsAsItsObjectsInsertedInTurn)
{
    Object* below = planeObject(1);
    const ObjectList list = ObjectList_insert(below, ObjectList_createEmpty());
    std::vector<Object*> objects = {planeObject(2), planeObject(3), planeObject(4)};
    ObjectListSegment segment;
    // Grows alongside the segment by single insertions, to give the order that the linked segment
    // must match.
    ObjectList inserted = list;
    for (Object* o : objects) {
        ASSERT_TRUE(ObjectListSegment_add(segment, o));
        inserted = ObjectList_insert(o, inserted);
    }
    EXPECT_EQ(segment.count, 3);
    const ObjectList linked = ObjectList_insertSegment(segment, list);
    EXPECT_EQ(listed(linked), listed(inserted));
    // The segment's last object becomes the head: added as 2, 3, 4 above 1, the list reads 4, 3,
    // 2, 1.
    EXPECT_EQ(listed(linked), (std::vector<Object*>{objects[2], objects[1], objects[0], below}));
}

TEST(ObjectList, AnEmptySegmentLeavesTheList)
{
    const ObjectList list = ObjectList_insert(planeObject(1), ObjectList_createEmpty());
    EXPECT_EQ(ObjectList_insertSegment(ObjectListSegment{}, list), list);
    EXPECT_EQ(ObjectList_insertSegment(ObjectListSegment{}, ObjectList_createEmpty()), ObjectList_createEmpty());
}

std::vector<Object*> arrayed(ObjectList list, int threads)
{
    TaskPool pool(threads);
    const ObjectArray array = ObjectArray_createFromList(list, pool);
    // The pointers are copied out before the array is destroyed, as its items can't be read
    // afterwards.
    std::vector<Object*> objects(array.items, array.items + array.count);
    ObjectArray_destroy(array);
    return objects;
}

// A list grown from objects and segments as the table says: a positive
// entry inserts that many objects one by one, a negative one a segment of
// that many.
ObjectList grownList(const std::vector<int>& steps)
{
    ObjectList list = ObjectList_createEmpty();
    float z = 0;
    for (const int step : steps) {
        if (step > 0) {
            for (int i = 0; i < step; ++i)
                list = ObjectList_insert(planeObject(++z), list);
            continue;
        }
        ObjectListSegment segment;
        // A step of 0 also comes here and inserts an empty segment. The check inside is an EXPECT
        // because gtest's ASSERT macros can't be used in a function that returns a value.
        for (int i = 0; i < -step; ++i)
            EXPECT_TRUE(ObjectListSegment_add(segment, planeObject(++z)));
        list = ObjectList_insertSegment(segment, list);
    }
    return list;
}

TEST(ObjectArray, AGrownListIsFilledInTheOrderOfTheList)
{
    // In {2, -3, 1, -4, 3}, planes 1 and 2 go in singly, 3 to 5 as a segment, 6 singly, 7 to 10 as
    // a segment and 11 to 13 singly, so the array must run from 13 down to 1.
    const std::vector<std::vector<int>> cases = {
        {5},          {-4},        {-3, -1, -2}, {2, -3, 1, -4, 3},
        {-1, 1, -1},  {-6, 2},     {3, -5},      {-2, 0, -3},
    };
    for (const std::vector<int>& steps : cases) {
        const ObjectList list = grownList(steps);
        // Without a known layout the comparison below would not show that such a layout is filled
        // correctly.
        ASSERT_NE(ObjectList_knownLayout(list), nullptr);
        // Five threads outnumber the objects of some cases, such as the three of {-1, 1, -1}.
        for (const int threads : {1, 2, 5})
            EXPECT_EQ(arrayed(list, threads), listed(list)) << "case of " << steps.size() << " steps, "
                                                            << threads << " threads";
    }
}

TEST(ObjectArray, ABranchOfAGrownListIsCounted)
{
    const ObjectList list = grownList({2, -3, 1, -2});
    // Dropping the two objects of the last segment leaves a list whose head is the sixth object
    // inserted. The branch then puts another object on that same node, so three lists share the
    // lower six.
    const ObjectList older = ObjectList_tail(ObjectList_tail(list));
    const ObjectList branch = ObjectList_insert(planeObject(-1), older);
    // Only the list that grew last in an unbroken line keeps its known layout; branching off below
    // its head doesn't take it away.
    EXPECT_NE(ObjectList_knownLayout(list), nullptr);
    EXPECT_EQ(ObjectList_knownLayout(older), nullptr);
    EXPECT_EQ(ObjectList_knownLayout(branch), nullptr);
    for (const int threads : {1, 3}) {
        EXPECT_EQ(arrayed(branch, threads), listed(branch));
        EXPECT_EQ(arrayed(older, threads), listed(older));
        EXPECT_EQ(arrayed(list, threads), listed(list));
    }
}

TEST(ObjectArray, AListIsNoLongerKnownOnceItsArenaIsCleared)
{
    const ObjectList list = grownList({3, -2});
    ASSERT_NE(ObjectList_knownLayout(list), nullptr);
    // Its nodes are gone, and their places may go to another list's.
    Scene_reset();
    // The old handle may still be looked up, but it must not be walked, so the test compares no
    // contents here.
    EXPECT_EQ(ObjectList_knownLayout(list), nullptr);
}

TEST(ObjectArray, EmptyListGivesAnEmptyArray)
{
    const ObjectArray array = ObjectArray_createFromList(ObjectList_createEmpty());
    EXPECT_EQ(array.count, 0);
    ObjectArray_destroy(array);
}

TEST(LightList, EmptyAndNonEmpty)
{
    const LightList empty = LightList_createEmpty();
    EXPECT_EQ(LightList_isEmpty(empty), 1);
    const LightList one = LightList_insert({1, 2, 3}, empty);
    EXPECT_EQ(LightList_isEmpty(one), 0);
    EXPECT_EQ(LightList_tail(one), empty);
    Light head = LightList_head(one);
    EXPECT_EQ(head, (Light{1, 2, 3}));
    // Changes only the local copy of the light; the list must still give the original value.
    head.x = 9;
    EXPECT_EQ(LightList_head(one), (Light{1, 2, 3}));
    expectFatal([&] { LightList_head(empty); }, "Can't get head of empty list");
    expectFatal([&] { LightList_tail(empty); }, "Can't get tail of empty list");
}

TEST(LightList, ArrayHoldsTheLastInsertedFirst)
{
    LightList list = LightList_createEmpty();
    for (const Light& light : {Light{1, 0, 0}, Light{2, 0, 0}, Light{3, 0, 0}})
        list = LightList_insert(light, list);
    const LightArray array = LightArray_createFromList(list);
    ASSERT_EQ(array.count, 3);
    EXPECT_EQ(array.items[0], (Light{3, 0, 0}));
    EXPECT_EQ(array.items[1], (Light{2, 0, 0}));
    EXPECT_EQ(array.items[2], (Light{1, 0, 0}));
    LightArray_destroy(array);

    const LightArray none = LightArray_createFromList(LightList_createEmpty());
    EXPECT_EQ(none.count, 0);
    LightArray_destroy(none);
}

}  // namespace
