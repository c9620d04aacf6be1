// Point lights, each only a position, and the persistent list of them that the
// parser grows at its head.
#pragma once

#include "geometry/Vector.h"

using Light = Vector;

struct LightListNode;
using LightList = const LightListNode*;

struct LightListNode {
    Light light;  // copied in at insertion
    LightList next;
};

LightList LightList_createEmpty();
// Fatal "Out of memory inserting Light in list".
LightList LightList_insert(Light light, LightList list);
int LightList_isEmpty(LightList list);
// Fatal "Can't get head of empty list".
Light LightList_head(LightList list);
// Fatal "Can't get tail of empty list".
LightList LightList_tail(LightList list);
