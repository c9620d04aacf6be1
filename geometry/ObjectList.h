// The persistent list of objects the parser grows at its head; the empty list
// is the null pointer and no node is ever changed after it is made.
#pragma once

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
