// Where an object lies, bit for bit: its kind and the floats of its
// geometry, so that two objects in the exact same place compare equal.
#pragma once

#include <array>
#include <cstdint>

#include "geometry/Object.h"

// The kind, then a sphere's centre and radius, a plane's normal and distance
// from the origin, or a triangle's corner and two edges; unused words 0.
using ObjectPlace = std::array<uint32_t, 10>;

ObjectPlace ObjectPlace_of(const Object* object);

// A 64-bit hash of the object's place: equal places give equal hashes.
uint64_t ObjectPlace_hash(const Object* object);
