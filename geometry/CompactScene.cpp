/*
 * Packs a scene's objects into segments of small fixed-size entries and makes full triangle
 * records again on demand. An added object passes through CompactSegment_add, which files its
 * material or record pointer in the segment's tables and its compact form in an arena. Reading
 * runs the other way: an index finds the compact object, and the segment's tables supply what its
 * number stands for. Segments built apart are joined in scene order by CompactScene_append, and a
 * thread-local pointer lets a thread fill an arena of its own meanwhile.
 */
#include "geometry/CompactScene.h"

#include <new>

#include "geometry/Error.h"

namespace {

// Null while no redirect lives on this thread; other threads have their own pointer and are not
// affected.
thread_local Arena* CompactScene_entriesRedirect = nullptr;

// The kind takes the low two bits, the number those above: kind 1 with number 5 gives 5 << 2 | 1 =
// 21.
CompactObject CompactObject_create(int32_t kind, std::size_t number)
{
    return {static_cast<uint32_t>(number) << CompactObject_kindBits | static_cast<uint32_t>(kind), {}, {}, {}, {}};
}

// The number of the material in the segment's table, which gets it if new.
uint32_t CompactSegment_materialNumber(CompactSegment& segment, const Material& material)
{
    // Most objects share the material of the one before.
    if (!segment.materials.empty() && Material_equal(segment.materials[segment.lastNumber], material))
        return segment.lastNumber;
    const auto found = segment.numbers.find(material);
    if (found != segment.numbers.end()) {
        segment.lastNumber = found->second;
        return found->second;
    }
    // The size before the push is the index the material lands on: with three stored, the next
    // gets number 3.
    const auto number = static_cast<uint32_t>(segment.materials.size());
    segment.materials.push_back(material);
    segment.numbers.emplace(material, number);
    segment.lastNumber = number;
    return number;
}

// Puts compact at the segment's end; false when memory runs out.
bool CompactSegment_push(CompactSegment& segment, const CompactObject& compact, Arena& entries)
{
    auto* place = static_cast<CompactObject*>(entries.allocate(sizeof(CompactObject), alignof(CompactObject)));
    if (place == nullptr)
        return false;
    *place = compact;
    // Objects allocated in turn lie side by side until a block is full.
    if (segment.pieces.empty() || segment.pieces.back().first + segment.pieces.back().count != place)
        segment.pieces.push_back({place, 0});
    // A new piece starts at 0, so this one step counts the object in either case.
    ++segment.pieces.back().count;
    ++segment.count;
    return true;
}

}  // namespace

bool CompactSegment_add(CompactSegment& segment, const Object* object, Arena& entries)
{
    try {
        if (object->type == OBJECT_TRIANGLE) {
            const auto* triangle = static_cast<const Triangle*>(object->primitive);
            CompactObject compact = CompactObject_create(
                OBJECT_TRIANGLE,
                CompactSegment_materialNumber(segment,
                                              {triangle->pigment, triangle->reflection, triangle->diffuse}));
            compact.vertex = triangle->vertex;
            compact.edge1 = triangle->edge1;
            compact.edge2 = triangle->edge2;
            compact.normal = triangle->supportingPlane->normal;
            return CompactSegment_push(segment, compact, entries);
        }
        // Only the pointer is stored, and before the compact object, whose number is then the
        // index of the last record.
        segment.records.push_back(object);
        return CompactSegment_push(segment, CompactObject_create(object->type, segment.records.size() - 1), entries);
    } catch (const std::bad_alloc&) {
        // The tables throw when memory runs out while the arena returns null; callers see false
        // for both.
        return false;
    }
}

// k must be below segment.count, as the loop has no other end. With pieces of 100 and 50 objects,
// k = 120 skips the first piece and reads index 20 of the second.
const CompactObject& CompactSegment_object(const CompactSegment& segment, std::size_t k)
{
    // Most segments are one piece, the rest a few.
    std::size_t p = 0;
    while (k >= segment.pieces[p].count)
        k -= segment.pieces[p++].count;
    return segment.pieces[p].first[k];
}

// For a triangle the result points into records, so it holds only until records is filled again or
// destroyed.
const Object* CompactSegment_records(const CompactSegment& segment, const CompactObject& compact,
                                     CompactRecords& records)
{
    const uint32_t number = CompactObject_number(compact);
    if (CompactObject_kind(compact) != OBJECT_TRIANGLE)
        return segment.records[number];
    const Material& material = segment.materials[number];
    // As Triangle_createFromPointAndVectors made them from the corner and
    // edges it was given; its plane is Triangle_supportingPlane's.
    records.plane = Plane_makeWithUnitNormal(compact.normal, compact.vertex, material.pigment, material.reflection,
                                             material.diffuse);
    records.triangle = Triangle_make(compact.vertex, compact.edge1, compact.edge2, material.pigment,
                                     material.reflection, material.diffuse, &records.plane);
    records.object = Object_makeTriangle(&records.triangle);
    return &records.object;
}

void CompactScene_add(CompactScene& scene, const Object* object)
{
    try {
        if (!scene.lastTakesObjects) {
            scene.segments.emplace_back();
            scene.lastTakesObjects = true;
        }
    } catch (const std::bad_alloc&) {
        Error_raise("Out of memory inserting Object in list");
    }
    if (!CompactSegment_add(scene.segments.back(), object, scene.entries))
        Error_raise("Out of memory inserting Object in list");
}

// An empty segment is dropped before anything changes, so the scene's last segment can go on
// taking objects.
void CompactScene_append(CompactScene& scene, CompactSegment&& segment)
{
    if (segment.count == 0)
        return;
    // Its objects are all added: the table of numbers is no longer asked.
    decltype(segment.numbers)().swap(segment.numbers);
    try {
        scene.segments.push_back(std::move(segment));
    } catch (const std::bad_alloc&) {
        Error_raise("Out of memory inserting Object in list");
    }
    // The next single object opens a new segment, since this one has lost the table that finds
    // materials already stored.
    scene.lastTakesObjects = false;
}

int64_t CompactScene_count(const CompactScene& scene)
{
    int64_t count = 0;
    for (const CompactSegment& segment : scene.segments)
        count += static_cast<int64_t>(segment.count);
    return count;
}

// Swapping with an empty vector gives back the storage too. The segments go first because their
// pieces point into the blocks of entries.
void CompactScene_release(CompactScene& scene, TaskPool& pool)
{
    std::vector<CompactSegment>().swap(scene.segments);
    scene.lastTakesObjects = false;
    scene.entries.clear(pool);
}

Arena& CompactScene_entriesFor(CompactScene& scene)
{
    return CompactScene_entriesRedirect != nullptr ? *CompactScene_entriesRedirect : scene.entries;
}

CompactEntriesRedirect::CompactEntriesRedirect(Arena& entries) : previous_(CompactScene_entriesRedirect)
{
    CompactScene_entriesRedirect = &entries;
}

// Putting back the previous pointer lets redirects nest, provided they end in reverse order on the
// thread that made them.
CompactEntriesRedirect::~CompactEntriesRedirect()
{
    CompactScene_entriesRedirect = previous_;
}
