/*
 * Keeps lights on a linked list whose empty value is null. Inserting makes a new head node in the
 * list arena and leaves the old list as it was, so several lists may share one tail.
 */
#include "geometry/LightList.h"

#include "geometry/Arena.h"

LightList LightList_createEmpty()
{
    return nullptr;
}

LightList LightList_insert(Light light, LightList list)
{
    return global_listArena.create(LightListNode{light, list},
                                    "Out of memory inserting Light in list");
}

int LightList_isEmpty(LightList list)
{
    return list == nullptr ? 1 : 0;
}

Light LightList_head(LightList list)
{
    if (LightList_isEmpty(list))
        Error_raise("Can't get head of empty list");
    return list->light;
}

LightList LightList_tail(LightList list)
{
    if (LightList_isEmpty(list))
        Error_raise("Can't get tail of empty list");
    return list->next;
}
