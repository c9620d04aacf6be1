#include "geometry/ObjectList.h"

#include "geometry/Arena.h"

ObjectList ObjectList_createEmpty()
{
    return nullptr;
}

ObjectList ObjectList_insert(Object* object, ObjectList list)
{
    return global_listArena.create(ObjectListNode{object, list},
                                    "Out of memory inserting Object in list");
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
    return segment.top;
}
