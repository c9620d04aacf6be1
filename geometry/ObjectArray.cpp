#include "geometry/ObjectArray.h"

#include <cstdlib>

ObjectArray ObjectArray_create(int32_t count)
{
    auto* items =
        static_cast<Object**>(std::malloc(static_cast<std::size_t>(count) * sizeof(Object*)));
    // An empty array may get no storage at all.
    if (items == nullptr && count != 0)
        Error_raise("Outofmem allocing object arr");
    return {count, items};
}

ObjectArray ObjectArray_createFromList(ObjectList list)
{
    int32_t count = 0;
    for (ObjectList node = list; !ObjectList_isEmpty(node); node = ObjectList_tail(node))
        ++count;
    const ObjectArray array = ObjectArray_create(count);
    int32_t index = 0;
    for (ObjectList node = list; !ObjectList_isEmpty(node); node = ObjectList_tail(node)) {
        ObjectArray_setObjectAt(array, ObjectList_head(node), index);
        ++index;
    }
    return array;
}

void ObjectArray_setObjectAt(ObjectArray array, Object* object, int32_t index)
{
    array.items[index] = object;
}

void ObjectArray_destroy(ObjectArray array)
{
    std::free(array.items);
}
