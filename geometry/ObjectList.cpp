#include "geometry/ObjectList.h"

#include "geometry/Arena.h"

#include <new>

namespace {

// The list this thread grew last, as it grew, so that the array can be made
// from it without first walking it to count and cut it into stretches.
struct GrownList {
    ObjectList head = nullptr;
    ObjectListLayout layout;
    // The list arena's clears when the list was begun: once it is cleared,
    // the head's place may go to a node of another list.
    std::size_t arenaClears = 0;
};
thread_local GrownList grownList;

// Notes that top, added nodes long (a segment or not), was put on below.
void GrownList_note(ObjectList top, ObjectList below, int32_t added, bool segment)
{
    if (below == nullptr) {
        grownList.layout.count = 0;
        grownList.layout.segmentTops.clear();
        grownList.arenaClears = global_listArena.clears();
    } else if (below != grownList.head) {
        return;
    }
    grownList.head = top;
    grownList.layout.count += added;
    if (!segment)
        return;
    try {
        grownList.layout.segmentTops.push_back({top, grownList.layout.count});
    } catch (const std::bad_alloc&) {
        // Without its marks the list is simply walked.
        grownList.head = nullptr;
    }
}

}  // namespace

ObjectList ObjectList_createEmpty()
{
    return nullptr;
}

ObjectList ObjectList_insert(Object* object, ObjectList list)
{
    const ObjectList node =
        global_listArena.create(ObjectListNode{object, list}, "Out of memory inserting Object in list");
    GrownList_note(node, list, 1, false);
    return node;
}

int ObjectList_isEmpty(ObjectList list)
{
    return list == nullptr ? 1 : 0;
}

Object* ObjectList_head(ObjectList list)
{
    if (ObjectList_isEmpty(list))
        Error_raise("Can't get head of empty list");
    return list->object;
}

ObjectList ObjectList_tail(ObjectList list)
{
    if (ObjectList_isEmpty(list))
        Error_raise("Can't get tail of empty list");
    return list->next;
}

bool ObjectListSegment_add(ObjectListSegment& segment, Object* object)
{
    void* memory = global_listArena.allocate(sizeof(ObjectListNode), alignof(ObjectListNode));
    if (memory == nullptr)
        return false;
    auto* node = new (memory) ObjectListNode{object, segment.top};
    if (segment.bottom == nullptr)
        segment.bottom = node;
    segment.top = node;
    ++segment.count;
    return true;
}

ObjectList ObjectList_insertSegment(const ObjectListSegment& segment, ObjectList list)
{
    if (segment.bottom == nullptr)
        return list;
    segment.bottom->next = list;
    GrownList_note(segment.top, list, segment.count, true);
    return segment.top;
}

const ObjectListLayout* ObjectList_knownLayout(ObjectList list)
{
    const bool known =
        list != nullptr && list == grownList.head && grownList.arenaClears == global_listArena.clears();
    return known ? &grownList.layout : nullptr;
}
