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
