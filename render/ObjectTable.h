// What a World made from a compact scene keeps of its objects instead of
// their records: where each triangle's floats lie among the searches'
// records, and its material; a sphere's or a plane's own records; enough
// for the whole hit of a ray's winner and its finish.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/CompactScene.h"
#include "geometry/HitData.h"
#include "geometry/Material.h"
#include "geometry/Ray.h"
#include "geometry/TaskPool.h"
#include "render/WideBVH.h"

// Where an object's floats lie, in the low bits of its place; above them a
// slot (packet * 4 + lane) or a number.
enum : uint32_t {
    PLACE_TREE = 0,       // a triangle in a packet of tree 0, or with 1 added of tree 1: its slot
    PLACE_UNBOUNDED = 2,  // a triangle among the unbounded records: its record's number
    PLACE_RECORD = 3,     // a sphere or a plane: its records' number in the table
};
inline constexpr int ObjectTable_placeBits = 2;

struct ObjectTable {
    int32_t count = 0;            // 0: the World reads its objects' records instead
    uint32_t* places = nullptr;   // by index
    uint32_t* materials = nullptr;  // a triangle's, by index; null when there is one material or none
    std::vector<Material> materialTable;
    std::vector<const Object*> records;  // the spheres' and planes', the scene's own
};

// From the scene and the searches' records made from it: the materials, the
// spheres' and planes' records, and every object's place, by index (0 the
// scene's last object). Fatal "Out of memory building the object hierarchy".
void ObjectTable_create(ObjectTable& table, const CompactScene& scene, const WideBVH& wide, TaskPool& pool);
void ObjectTable_destroy(ObjectTable& table);

// The object's own records where the table keeps them (a sphere's or a
// plane's), or null (a triangle's, made again by no one).
inline const Object* ObjectTable_records(const ObjectTable& table, int32_t index)
{
    const uint32_t place = table.places[index];
    if ((place & ((1u << ObjectTable_placeBits) - 1)) != PLACE_RECORD)
        return nullptr;
    return table.records[place >> ObjectTable_placeBits];
}

// The material of triangle index.
inline const Material& ObjectTable_material(const ObjectTable& table, int32_t index)
{
    return table.materialTable[table.materials == nullptr ? 0 : table.materials[index]];
}

// What the triangle's own hitData gives for ray, bit for bit, from its
// floats among wide's records.
HitData ObjectTable_triangleHitData(const ObjectTable& table, const WideBVH& wide, int32_t index, Ray ray);

// What any object's own hitData gives, and its finish.
HitData ObjectTable_hitData(const ObjectTable& table, const WideBVH& wide, int32_t index, Ray ray);
float ObjectTable_reflection(const ObjectTable& table, int32_t index);
float ObjectTable_diffuse(const ObjectTable& table, int32_t index);

// Asks for what the object's hit reads apart from the searches' records,
// which the search that found it has just read.
inline void ObjectTable_prefetch(const ObjectTable& table, int32_t index)
{
    __builtin_prefetch(&table.places[index]);
    if (table.materials != nullptr)
        __builtin_prefetch(&table.materials[index]);
}
