// What a World made from a compact scene keeps of its objects instead of
// their records: where each one's floats lie among the searches' records, a
// triangle's material, a sphere's or a plane's record; enough for the whole
// hit of a ray's winner and its finish.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/CompactScene.h"
#include "geometry/HitData.h"
#include "geometry/Material.h"
#include "geometry/Plane.h"
#include "geometry/Ray.h"
#include "geometry/Sphere.h"
#include "geometry/TaskPool.h"
#include "render/WideBVH.h"

// Where an object's floats lie, in the low bits of its place; above them a
// slot (packet * 4 + lane) or a number.
enum : uint32_t {
    PLACE_TREE = 0,       // a triangle in a packet of tree 0, or with 1 added of tree 1: its slot
    PLACE_UNBOUNDED = 2,  // a triangle among the unbounded records: its record's number
    PLACE_RECORD = 3,     // a sphere (an even number: twice its record's) or a plane (odd) of the table's own
};
inline constexpr int ObjectTable_placeBits = 2;

struct ObjectTable {
    int32_t count = 0;            // 0: the World reads its objects' records instead
    uint32_t* places = nullptr;   // by index
    uint32_t* materials = nullptr;  // a triangle's, by index; null when there is one material or none
    std::vector<Material> materialTable;
    std::vector<Sphere> spheres;
    std::vector<Plane> planes;
};

// The first half, while the scene is still there: the materials, the
// spheres' and planes' records and their places, by index (0 the scene's
// last object). Fatal "Out of memory building the object hierarchy".
void ObjectTable_begin(ObjectTable& table, const CompactScene& scene, TaskPool& pool);
// The second, once the scene is gone: each triangle's place in wide.
void ObjectTable_finish(ObjectTable& table, const WideBVH& wide, TaskPool& pool);
void ObjectTable_destroy(ObjectTable& table);

// What the object's own hitData gives for ray, bit for bit.
HitData ObjectTable_hitData(const ObjectTable& table, const WideBVH& wide, int32_t index, Ray ray);
float ObjectTable_reflection(const ObjectTable& table, int32_t index);
float ObjectTable_diffuse(const ObjectTable& table, int32_t index);
// Asks for what ObjectTable_hitData reads, in two stages: 0, then 1 once 0 has come.
void ObjectTable_prefetch(const ObjectTable& table, const WideBVH& wide, int32_t index, int stage);
