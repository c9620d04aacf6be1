/*
 * Copies a linked list of lights into one block that can be indexed. The list is walked twice, to
 * count and then to fill, so the block is allocated once at its final size. Copies of the returned
 * struct share that block, so it must be destroyed once only.
 */
#include "geometry/LightArray.h"

#include <cstdlib>

LightArray LightArray_create(int32_t count)
{
    auto* items = static_cast<Light*>(std::malloc(static_cast<std::size_t>(count) * sizeof(Light)));
    // An empty array may get no storage at all.
    if (items == nullptr && count != 0)
        Error_raise("Outofmem alloc light arr");
    return {count, items};
}

LightArray LightArray_createFromList(LightList list)
{
    int32_t count = 0;
    for (LightList node = list; !LightList_isEmpty(node); node = LightList_tail(node))
        ++count;
    const LightArray array = LightArray_create(count);
    // Head first: inserting A, then B, then C puts C at 0 and A at 2.
    int32_t index = 0;
    for (LightList node = list; !LightList_isEmpty(node); node = LightList_tail(node)) {
        LightArray_setLightAt(array, LightList_head(node), index);
        ++index;
    }
    return array;
}

void LightArray_setLightAt(LightArray array, Light light, int32_t index)
{
    array.items[index] = light;
}

void LightArray_destroy(LightArray array)
{
    std::free(array.items);
}
