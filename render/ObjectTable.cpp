/*
 * Builds and reads a table that packs into one 32-bit word, by object index, where an object's
 * data lies. A first pass over the compact scene writes the places of the objects that are not
 * triangles and the triangles' material numbers; a second pass over the search trees and the
 * unbounded records writes the triangles' places. Lookups branch on the low bits of a place: an
 * object with records answers through its own functions, a triangle from its floats and its
 * material. Those floats stay in the WideBVH, so a lookup must be given the one the table was made
 * with.
 */
#include "render/ObjectTable.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "render/ObjectPacket.h"
#include "render/SearchRecord.h"
#include "render/WideBuild.h"

namespace {

constexpr uint32_t placeMask = (1u << ObjectTable_placeBits) - 1;

// Below this many objects the table is made on the calling thread: waking
// the pool for it would cost more than the work.
constexpr int32_t ObjectTable_leastForThreads = 1 << 16;

// work(i) for each i in [0, count), on the pool's threads for a table of
// objectCount objects large enough to gain from them.
template <typename Work>
void ObjectTable_run(int64_t count, int32_t objectCount, TaskPool& pool, const Work& work)
{
    if (objectCount < ObjectTable_leastForThreads) {
        for (int64_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    pool.run(count, work);
}

// The floats of the triangle in the slot of the tree's packets.
TriangleFloats Packet_triangleFloats(const WideTree& tree, uint32_t slot)
{
    // Slot 10 is lane 2 of packet 2.
    const unsigned char* packet = tree.packets + static_cast<std::size_t>(slot / Packet_width) *
                                                     static_cast<std::size_t>(tree.packetSize);
    const auto* floats = reinterpret_cast<const float*>(packet + sizeof(PacketHeader));
    float lane[sizeof(TriangleFloats) / sizeof(float)];
    // Steps over the other lanes to gather this one. The copy below relies on TriangleFloats
    // holding its floats in the payload's order.
    for (std::size_t f = 0; f < std::size(lane); ++f)
        lane[f] = floats[f * Packet_width + slot % Packet_width];
    TriangleFloats result;
    std::memcpy(&result, lane, sizeof result);
    return result;
}

// The spheres' and planes' records and places, and the triangles' materials.
void ObjectTable_fromScene(ObjectTable& table, const CompactScene& scene, TaskPool& pool)
{
    try {
        const std::size_t segments = scene.segments.size();
        // The materials each once, what each segment's numbers become, and
        // where each segment's records start in the table's.
        std::unordered_map<Material, uint32_t, MaterialHash, MaterialEqual> numbers;
        std::vector<std::vector<uint32_t>> renumbered(segments);
        std::vector<uint32_t> recordStarts(segments);
        std::vector<int64_t> objectStarts(segments);
        int64_t count = 0;
        std::size_t recordCount = 0;
        for (const CompactSegment& segment : scene.segments)
            recordCount += segment.records.size();
        table.records.reserve(recordCount);
        for (std::size_t s = 0; s < segments; ++s) {
            const CompactSegment& segment = scene.segments[s];
            for (const Material& material : segment.materials) {
                // emplace leaves an existing entry as it is, so only a new material gets a number
                // equal to the table's size and is appended. After a segment with materials {A,
                // B}, one with {B, C} is renumbered {1, 2}.
                const auto found =
                    numbers.emplace(material, static_cast<uint32_t>(table.materialTable.size())).first;
                if (found->second == table.materialTable.size())
                    table.materialTable.push_back(material);
                renumbered[s].push_back(found->second);
            }
            // Taken before the insert, so that a segment's own record number plus this start is
            // its number in the table.
            recordStarts[s] = static_cast<uint32_t>(table.records.size());
            table.records.insert(table.records.end(), segment.records.begin(), segment.records.end());
            objectStarts[s] = count;
            count += static_cast<int64_t>(segment.count);
        }
        table.count = static_cast<int32_t>(count);
        table.places = WideBVH_allocate<uint32_t>(static_cast<std::size_t>(count));
        // With a single material the array stays null, and ObjectTable_material reads entry 0 for
        // every triangle.
        if (table.materialTable.size() > 1)
            table.materials = WideBVH_allocate<uint32_t>(static_cast<std::size_t>(count));
        // Segments may run at the same time: each writes only the indices of its own objects, and
        // what they share is only read.
        ObjectTable_run(static_cast<int64_t>(segments), table.count, pool, [&](int64_t segmentNumber) {
            const auto s = static_cast<std::size_t>(segmentNumber);
            // Index 0 is the scene's last object.
            auto index = static_cast<std::size_t>(count - 1 - objectStarts[s]);
            // Pieces run forward while index runs down: of 5 objects, a segment starting at object
            // 3 fills index 1, then 0. The decrement after index 0 wraps, but that value is not
            // used.
            for (const CompactPiece& piece : scene.segments[s].pieces)
                for (std::size_t k = 0; k < piece.count; ++k, --index) {
                    const uint32_t number = CompactObject_number(piece.first[k]);
                    if (CompactObject_kind(piece.first[k]) == OBJECT_TRIANGLE) {
                        if (table.materials != nullptr)
                            table.materials[index] = renumbered[s][number];
                        // ObjectTable_placeTriangles writes this place later, once the slot can be
                        // read from the packets.
                        continue;
                    }
                    // Record 2 of a segment whose records start at 4 gives 6 << 2 | 3 = 27.
                    table.places[index] = (recordStarts[s] + number) << ObjectTable_placeBits | PLACE_RECORD;
                }
        });
    } catch (const std::bad_alloc&) {
        Error_raise(WideBVH_outOfMemoryMessage);
    }
}

// Each triangle's place among the searches' records.
void ObjectTable_placeTriangles(ObjectTable& table, const WideBVH& wide, TaskPool& pool)
{
    for (uint32_t t = 0; t < 2; ++t) {
        const WideTree& tree = wide.trees[t];
        // A slot must fit above the place's bits.
        if (int64_t{tree.packetCount} * Packet_width > int64_t{1} << (32 - ObjectTable_placeBits))
            Error_raise(WideBVH_outOfMemoryMessage);
        const int32_t runs = WideBVH_runCount(tree.packetCount);
        ObjectTable_run(runs, table.count, pool, [&](int64_t run) {
            // Each run ends where the next begins, so every packet is visited once: 10 packets in
            // 4 runs split at 0, 2, 5, 7 and 10. The product is taken in 64 bits so that it can't
            // overflow.
            const auto first = static_cast<int32_t>(int64_t{tree.packetCount} * run / runs);
            const auto end = static_cast<int32_t>(int64_t{tree.packetCount} * (run + 1) / runs);
            for (int32_t p = first; p < end; ++p) {
                PacketHeader header;
                std::memcpy(&header, tree.packets + static_cast<std::size_t>(p) * static_cast<std::size_t>(tree.packetSize),
                            sizeof header);
                for (int lane = 0; lane < Packet_width; ++lane) {
                    const uint32_t word = header.objectAndKind[lane];
                    // The unused word is tested first, since its bits hold no real kind or index.
                    // Other kinds keep the place that ObjectTable_fromScene gave them.
                    if (word == PacketHeader_unused || (word & ((1u << RecordHeader_kindBits) - 1)) != RECORD_TRIANGLE)
                        continue;
                    const auto slot = static_cast<uint32_t>(p * Packet_width + lane);
                    // Adding t to PLACE_TREE makes the low bits the tree's number: slot 10 of tree
                    // 1 becomes 10 << 2 | 1 = 41.
                    table.places[word >> RecordHeader_kindBits] = slot << ObjectTable_placeBits | (PLACE_TREE + t);
                }
            }
        });
    }
    for (int32_t r = 0; r < wide.unbounded.count; ++r) {
        const unsigned char* record =
            wide.unbounded.records + static_cast<std::size_t>(r) * static_cast<std::size_t>(wide.unbounded.recordSize);
        if (Record_kind(record) == RECORD_TRIANGLE)
            table.places[Record_object(record)] = static_cast<uint32_t>(r) << ObjectTable_placeBits | PLACE_UNBOUNDED;
    }
}

}  // namespace

void ObjectTable_create(ObjectTable& table, const CompactScene& scene, const WideBVH& wide, TaskPool& pool)
{
    // Must come first: it allocates places and sets count, and the second call uses both.
    ObjectTable_fromScene(table, scene, pool);
    ObjectTable_placeTriangles(table, wide, pool);
}

void ObjectTable_destroy(ObjectTable& table)
{
    // Only the two arrays are freed by hand; the objects that records points to are not the
    // table's to free. The reset leaves null pointers, so destroying the table again does nothing.
    std::free(table.places);
    std::free(table.materials);
    table = ObjectTable{};
}

// The index must be a triangle's: the low bits of any other object's place are 3, which is no tree
// number.
HitData ObjectTable_triangleHitData(const ObjectTable& table, const WideBVH& wide, int32_t index, Ray ray)
{
    const uint32_t place = table.places[index];
    const uint32_t number = place >> ObjectTable_placeBits;
    const Pigment& pigment = ObjectTable_material(table, index).pigment;
    // An unbounded record holds its floats one after another behind its header, so a single copy
    // does; a packet's lane has to be gathered.
    if ((place & placeMask) == PLACE_UNBOUNDED) {
        TriangleFloats floats;
        std::memcpy(&floats,
                    wide.unbounded.records + static_cast<std::size_t>(number) *
                                                 static_cast<std::size_t>(wide.unbounded.recordSize) +
                        sizeof(RecordHeader),
                    sizeof floats);
        return Triangle_hitData(floats, pigment, ray);
    }
    return Triangle_hitData(Packet_triangleFloats(wide.trees[place & placeMask], number), pigment, ray);
}

HitData ObjectTable_hitData(const ObjectTable& table, const WideBVH& wide, int32_t index, Ray ray)
{
    // Null here means a triangle, which has no Object to call and is worked out from its floats
    // instead.
    const Object* object = ObjectTable_records(table, index);
    return object != nullptr ? object->hitData(object, ray) : ObjectTable_triangleHitData(table, wide, index, ray);
}

float ObjectTable_reflection(const ObjectTable& table, int32_t index)
{
    // A triangle's finish comes from the material table alone, without reading its floats.
    const Object* object = ObjectTable_records(table, index);
    return object != nullptr ? object->reflection(object) : ObjectTable_material(table, index).reflection;
}

float ObjectTable_diffuse(const ObjectTable& table, int32_t index)
{
    const Object* object = ObjectTable_records(table, index);
    return object != nullptr ? object->diffuse(object) : ObjectTable_material(table, index).diffuse;
}
