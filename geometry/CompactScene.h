// The objects of a scene as a run keeps them while it is read: a triangle as
// the corner and edges its constructor was given, its plane's normal and its
// material's number, in segments in scene order, from which its records are
// made again bit for bit; a sphere or a plane by its own records, which are
// few and kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "geometry/Arena.h"
#include "geometry/Material.h"
#include "geometry/Object.h"
#include "geometry/Plane.h"
#include "geometry/Triangle.h"

inline constexpr int CompactObject_kindBits = 2;

// 52 bytes.
struct CompactObject {
    // The object's kind (OBJECT_SPHERE, ...) in the low bits; above them a
    // triangle's material, or a sphere's or a plane's records, by its number
    // in the segment's table.
    uint32_t kindAndNumber;
    Vector vertex;  // a triangle's corner and edges; 0 for the other kinds
    Vector edge1;
    Vector edge2;
    // Its supporting plane's unit normal, which takes two square roots to
    // make again.
    Vector normal;
};

inline int32_t CompactObject_kind(const CompactObject& compact)
{
    return static_cast<int32_t>(compact.kindAndNumber & ((1u << CompactObject_kindBits) - 1));
}
// A triangle's material's number, or a sphere's or a plane's records'.
inline uint32_t CompactObject_number(const CompactObject& compact)
{
    return compact.kindAndNumber >> CompactObject_kindBits;
}

// Objects of a segment that lie side by side in an arena's block.
struct CompactPiece {
    const CompactObject* first;
    std::size_t count;
};

// A stretch of a scene's objects, in scene order, with the tables their
// numbers refer to. The objects themselves lie in an arena's blocks, which
// the scene they are put in owns (CompactScene::entries).
struct CompactSegment {
    std::vector<CompactPiece> pieces;
    std::size_t count = 0;
    std::vector<Material> materials;    // each distinct one once
    std::vector<const Object*> records;  // the spheres and planes
    // While objects are added: each material's number, the last one's apart.
    std::unordered_map<Material, uint32_t, MaterialHash, MaterialEqual> numbers;
    uint32_t lastNumber = 0;
};

// Adds the object from its records: a triangle's may go as soon as it
// returns, a sphere's or a plane's must stay while the segment is read. Its
// compact form comes from entries. False when memory runs out; the segment
// may then hold more table entries, but no more objects.
bool CompactSegment_add(CompactSegment& segment, const Object* object, Arena& entries);
// The segment's object k.
const CompactObject& CompactSegment_object(const CompactSegment& segment, std::size_t k);

// A triangle's records, made again: its primitive and the triangle's plane
// point into this record, which is therefore never copied.
struct CompactRecords {
    Object object;
    Triangle triangle;
    Plane plane;

    CompactRecords() = default;
    CompactRecords(const CompactRecords&) = delete;
    CompactRecords& operator=(const CompactRecords&) = delete;
};
// The records of compact, of segment: a sphere's or a plane's own, a
// triangle's made again into records.
const Object* CompactSegment_records(const CompactSegment& segment, const CompactObject& compact,
                                     CompactRecords& records);

// The segments of a scene in scene order; the last one takes the objects
// that the reading thread adds one by one, until a segment made elsewhere
// is put after it.
struct CompactScene {
    std::vector<CompactSegment> segments;
    bool lastTakesObjects = false;
    // Every segment's objects: the blocks of the reading thread's and of
    // every thread's that made segments for the scene.
    Arena entries;
};

// Fatal "Out of memory inserting Object in list", as for a list.
void CompactScene_add(CompactScene& scene, const Object* object);
// segment's objects after the scene's.
void CompactScene_append(CompactScene& scene, CompactSegment&& segment);
int64_t CompactScene_count(const CompactScene& scene);
// Empties the scene and releases its memory, its pages given back on the
// pool's threads.
void CompactScene_release(CompactScene& scene, TaskPool& pool);

// Where the compact objects of segments for scene come from on this thread:
// the scene's own arena, or the thread's while a redirect lives.
Arena& CompactScene_entriesFor(CompactScene& scene);

// While it lives, CompactScene_entriesFor gives entries on its thread: a
// thread making segments for a scene in an arena of its own, which the scene
// adopts once the thread is done.
class CompactEntriesRedirect {
public:
    explicit CompactEntriesRedirect(Arena& entries);
    ~CompactEntriesRedirect();
    CompactEntriesRedirect(const CompactEntriesRedirect&) = delete;
    CompactEntriesRedirect& operator=(const CompactEntriesRedirect&) = delete;

private:
    Arena* previous_;
};
