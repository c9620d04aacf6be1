// The persistent list of objects the parser grows at its head; the empty list
// is the null pointer and no node on a list is ever changed.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/Object.h"

struct ObjectListNode;
using ObjectList = const ObjectListNode*;

struct ObjectListNode {
    Object* object;  // not owned
    ObjectList next;
};

ObjectList ObjectList_createEmpty();
// Fatal "Out of memory inserting Object in list".
ObjectList ObjectList_insert(Object* object, ObjectList list);
int ObjectList_isEmpty(ObjectList list);
// Fatal "Can't get head of empty list".
Object* ObjectList_head(ObjectList list);
// Fatal "Can't get tail of empty list".
ObjectList ObjectList_tail(ObjectList list);

// Nodes made apart from any list, for objects in the order they are added
// (a part of a scene built on a thread of its own). Put on a list, the
// segment reads as if each object had been inserted in turn; its bottom
// node is finished then.
struct ObjectListSegment {
    ObjectListNode* bottom = nullptr;  // the first object's node
    ObjectList top = nullptr;          // the last object's node
    int32_t count = 0;
};

// False when memory runs out; the segment is then unchanged.
bool ObjectListSegment_add(ObjectListSegment& segment, Object* object);
// The segment's nodes on top of list; the segment must not be put on another.
ObjectList ObjectList_insertSegment(const ObjectListSegment& segment, ObjectList list);

// A node of a list and how many nodes there are from it to the list's end.
struct ObjectListMark {
    ObjectList node;
    int32_t length;
};

// What is known of a list without a walk of it: its length, and the top of
// every segment put on it, the deepest first.
struct ObjectListLayout {
    int32_t count = 0;
    std::vector<ObjectListMark> segmentTops;
};

// The layout of list when it is the last list this thread grew from the
// empty list by ObjectList_insert and ObjectList_insertSegment, each on the
// list made before, since global_listArena was last cleared; null for any
// other list (a branch, an older list, one of another thread).
const ObjectListLayout* ObjectList_knownLayout(ObjectList list);
