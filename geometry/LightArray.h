// The lights of the render-time world, by index. Built from the list, so
// element 0 is the light the scene names last.
#pragma once

#include <cstdint>

#include "geometry/LightList.h"

struct LightArray {
    int32_t count;
    Light* items;  // owned storage, three floats per light
};

// Fatal "Outofmem alloc light arr" (both constructors).
LightArray LightArray_create(int32_t count);
LightArray LightArray_createFromList(LightList list);
void LightArray_setLightAt(LightArray array, Light light, int32_t index);
void LightArray_destroy(LightArray array);
