// The objects of the render-time world, by index. Built from the list, so
// element 0 is the object the scene names last.
#pragma once

#include <cstdint>

#include "geometry/ObjectList.h"
#include "geometry/TaskPool.h"

struct ObjectArray {
    int32_t count;
    Object** items;  // owned storage; the objects are not owned
};

// Fatal "Outofmem allocing object arr" (all three constructors).
ObjectArray ObjectArray_create(int32_t count);
ObjectArray ObjectArray_createFromList(ObjectList list);
// The same array, filled on the pool's threads.
ObjectArray ObjectArray_createFromList(ObjectList list, TaskPool& pool);
void ObjectArray_setObjectAt(ObjectArray array, Object* object, int32_t index);
void ObjectArray_destroy(ObjectArray array);
