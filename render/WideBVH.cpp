#include "render/WideBVH.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "geometry/Bounds.h"
#include "geometry/Error.h"
#include "geometry/Object.h"
#include "geometry/Plane.h"
#include "geometry/Sphere.h"
#include "geometry/Triangle.h"

namespace {

const char* const WideBVH_outOfMemoryMessage = "Out of memory building the object hierarchy";
const char* const WideBVH_tooDeepMessage = "Object hierarchy too deep";

// The binary build splits at the median from depth 48 on, so no tree of up to
// 2^31 objects gets near this depth. A walk keeps at most three siblings per
// level on its stack, and the four children of the node it tests.
constexpr int WideBVH_maxDepth = 128;
constexpr int WideBVH_stackSize = 3 * WideBVH_maxDepth + WideNode_width;

constexpr double infinity = std::numeric_limits<double>::infinity();

// ---- Records: the floats each primitive's distance test reads, and the object's index.

enum : int32_t { RECORD_SPHERE, RECORD_TRIANGLE, RECORD_PLANE };

struct RecordHeader {
    int32_t object;  // index in the object array
    int32_t kind;
};

struct SphereRecord {
    Vector center;
    float radiusSquared;
};

struct PlaneRecord {
    Vector normal;
    float distanceFromOrigin;
};

// The supporting plane's floats, then the inside test's.
struct TriangleRecord {
    PlaneRecord plane;
    Vector vertex;
    Vector edge1;
    Vector edge2;
    float edge2LengthSquared;
    float edgeDot;
    float denominator;  // edge1LengthSquared * edge2LengthSquared - edgeDot * edgeDot, as the test computes it
};

template <typename Payload>
constexpr int32_t Record_size = static_cast<int32_t>(sizeof(RecordHeader) + sizeof(Payload));

// The record kind of an object, from the constructor that made it.
int32_t Record_kindOf(const Object* object)
{
    if (object->type == OBJECT_SPHERE)
        return RECORD_SPHERE;
    if (object->type == OBJECT_TRIANGLE)
        return RECORD_TRIANGLE;
    return RECORD_PLANE;
}

int32_t Record_sizeOf(int32_t kind)
{
    if (kind == RECORD_SPHERE)
        return Record_size<SphereRecord>;
    if (kind == RECORD_TRIANGLE)
        return Record_size<TriangleRecord>;
    return Record_size<PlaneRecord>;
}

template <typename Payload>
void Record_write(unsigned char* record, int32_t index, int32_t kind, const Payload& payload)
{
    const RecordHeader header{index, kind};
    std::memcpy(record, &header, sizeof header);
    std::memcpy(record + sizeof header, &payload, sizeof payload);
}

void Record_writeObject(unsigned char* record, const ObjectArray& objects, int32_t index)
{
    const Object* object = objects.items[index];
    const int32_t kind = Record_kindOf(object);
    if (kind == RECORD_SPHERE) {
        const auto* sphere = static_cast<const Sphere*>(object->primitive);
        Record_write(record, index, kind, SphereRecord{sphere->center, sphere->radiusSquared});
    } else if (kind == RECORD_TRIANGLE) {
        const auto* triangle = static_cast<const Triangle*>(object->primitive);
        const Plane* plane = triangle->supportingPlane;
        const float denominator = triangle->edge1LengthSquared * triangle->edge2LengthSquared -
                                  triangle->edgeDot * triangle->edgeDot;
        Record_write(record, index, kind,
                     TriangleRecord{{plane->normal, plane->distanceFromOrigin},
                                    triangle->vertex,
                                    triangle->edge1,
                                    triangle->edge2,
                                    triangle->edge2LengthSquared,
                                    triangle->edgeDot,
                                    denominator});
    } else {
        const auto* plane = static_cast<const Plane*>(object->primitive);
        Record_write(record, index, kind, PlaneRecord{plane->normal, plane->distanceFromOrigin});
    }
}

template <typename Payload>
[[gnu::always_inline]] inline const Payload* Record_payload(const unsigned char* record)
{
    return reinterpret_cast<const Payload*>(record + sizeof(RecordHeader));
}

[[gnu::always_inline]] inline const RecordHeader* Record_header(const unsigned char* record)
{
    return reinterpret_cast<const RecordHeader*>(record);
}

// The distance the object's hitData reports for the ray, computed from the
// record by the primitives' own distance tests; false where it reports a miss.
[[gnu::always_inline]] inline bool Record_distance(const unsigned char* record, Ray ray, float* distance)
{
    const int32_t kind = Record_header(record)->kind;
    if (kind == RECORD_TRIANGLE) {
        const TriangleRecord* triangle = Record_payload<TriangleRecord>(record);
        float denom;
        float s;
        float t;
        return Plane_rayDistance(triangle->plane.normal, triangle->plane.distanceFromOrigin, ray, distance,
                                 &denom) &&
               Triangle_isInside(triangle->vertex, triangle->edge1, triangle->edge2, triangle->edge2LengthSquared,
                                 triangle->edgeDot, triangle->denominator, ray, *distance, &s, &t);
    }
    if (kind == RECORD_SPHERE) {
        const SphereRecord* sphere = Record_payload<SphereRecord>(record);
        return Sphere_rayDistance(sphere->center, sphere->radiusSquared, ray, distance) != SPHERE_MISS;
    }
    const PlaneRecord* plane = Record_payload<PlaneRecord>(record);
    float denom;
    return Plane_rayDistance(plane->normal, plane->distanceFromOrigin, ray, distance, &denom) != 0;
}

// Aligned for the type; wide nodes start on a cache line.
template <typename T>
T* WideBVH_allocate(std::size_t count)
{
    constexpr std::size_t alignment = std::max(alignof(T), sizeof(void*));
    const std::size_t bytes = (std::max<std::size_t>(count, 1) * sizeof(T) + alignment - 1) / alignment * alignment;
    T* memory = static_cast<T*>(std::aligned_alloc(alignment, bytes));
    if (memory == nullptr)
        Error_raise(WideBVH_outOfMemoryMessage);
    return memory;
}

// Records for the objects at indices[0, count), one size for all: the largest
// their kinds need.
unsigned char* Records_create(const ObjectArray& objects, const int32_t* indices, int32_t count, int32_t* recordSize)
{
    int32_t size = static_cast<int32_t>(sizeof(RecordHeader));
    for (int32_t i = 0; i < count; ++i)
        size = std::max(size, Record_sizeOf(Record_kindOf(objects.items[indices[i]])));
    auto* records = WideBVH_allocate<unsigned char>(static_cast<std::size_t>(count) * static_cast<std::size_t>(size));
    for (int32_t i = 0; i < count; ++i)
        Record_writeObject(records + static_cast<std::size_t>(i) * static_cast<std::size_t>(size), objects, indices[i]);
    *recordSize = size;
    return records;
}

// ---- The collapse of a binary tree into wide nodes.

// Half the surface area, in double: the boxes may be huge.
double BVHNode_area(const BVHNode& node)
{
    const double dx = double{node.upper[0]} - node.lower[0];
    const double dy = double{node.upper[1]} - node.lower[1];
    const double dz = double{node.upper[2]} - node.lower[2];
    return dx * dy + dy * dz + dz * dx;
}

struct Collapser {
    const BVHNode* binary;
    WideNode* nodes;
    int32_t nodeCount;
};

// The children of a wide node made from binary node `index`: its two
// children, then again and again the interior one with the largest surface
// is replaced by its own two, until there are four or only leaves.
int Collapser_gatherLanes(const Collapser& collapser, int32_t index, int32_t lanes[WideNode_width])
{
    const BVHNode& root = collapser.binary[index];
    if (root.count > 0) {
        lanes[0] = index;
        return 1;
    }
    lanes[0] = index + 1;
    lanes[1] = root.offset;
    int laneCount = 2;
    while (laneCount < WideNode_width) {
        int widest = -1;
        double widestArea = -1.0;
        for (int lane = 0; lane < laneCount; ++lane) {
            const BVHNode& node = collapser.binary[lanes[lane]];
            if (node.count == 0 && BVHNode_area(node) > widestArea) {
                widest = lane;
                widestArea = BVHNode_area(node);
            }
        }
        if (widest < 0)
            break;
        const int32_t opened = lanes[widest];
        lanes[widest] = opened + 1;
        lanes[laneCount++] = collapser.binary[opened].offset;
    }
    return laneCount;
}

// Makes the wide node for binary node `index` and, depth first, those of its
// interior lanes; returns its index.
int32_t Collapser_collapse(Collapser& collapser, int32_t index, int depth)
{
    if (depth >= WideBVH_maxDepth)
        Error_raise(WideBVH_tooDeepMessage);
    const int32_t wideIndex = collapser.nodeCount++;
    int32_t lanes[WideNode_width];
    const int laneCount = Collapser_gatherLanes(collapser, index, lanes);
    int32_t children[WideNode_width];
    for (int lane = 0; lane < laneCount; ++lane) {
        const BVHNode& node = collapser.binary[lanes[lane]];
        children[lane] = node.count > 0 ? node.offset : Collapser_collapse(collapser, lanes[lane], depth + 1);
    }
    WideNode& wide = collapser.nodes[wideIndex];
    wide = WideNode{};
    wide.childCount = laneCount;
    for (int lane = 0; lane < WideNode_width; ++lane) {
        // An empty lane's box is inverted; the lane is masked off as well.
        const bool used = lane < laneCount;
        for (int axis = 0; axis < 3; ++axis) {
            wide.bounds[0][axis][lane] = used ? collapser.binary[lanes[lane]].lower[axis]
                                              : std::numeric_limits<float>::infinity();
            wide.bounds[1][axis][lane] = used ? collapser.binary[lanes[lane]].upper[axis]
                                              : -std::numeric_limits<float>::infinity();
        }
        wide.child[lane] = used ? children[lane] : -1;
        wide.count[lane] = used ? collapser.binary[lanes[lane]].count : 0;
    }
    return wideIndex;
}

int32_t BVHTree_objectCount(const BVHTree& tree)
{
    int32_t count = 0;
    for (int32_t i = 0; i < tree.nodeCount; ++i)
        count += tree.nodes[i].count;
    return count;
}

WideTree WideTree_create(const BVHTree& tree, const ObjectArray& objects)
{
    WideTree wide{nullptr, 0, nullptr, 0, tree.slope, tree.lowestDistance};
    if (tree.nodeCount == 0)
        return wide;
    // Each wide node takes at least one interior binary node of its own (or
    // the root leaf of a tree of one leaf).
    Collapser collapser{tree.nodes, WideBVH_allocate<WideNode>(static_cast<std::size_t>(tree.nodeCount / 2 + 1)), 0};
    Collapser_collapse(collapser, 0, 0);
    wide.nodes = collapser.nodes;
    wide.nodeCount = collapser.nodeCount;
    // The leaves' runs in the order are the runs of records.
    wide.records = Records_create(objects, tree.order, BVHTree_objectCount(tree), &wide.recordSize);
    return wide;
}

// ---- The box test of four lanes at once.

// GCC's generic vectors: each operation is the IEEE double operation lane by
// lane, whatever instructions carry it out (AVX2 or pairs of SSE2).
typedef double DoubleLanes __attribute__((vector_size(WideNode_width * sizeof(double))));
typedef float FloatLanes __attribute__((vector_size(WideNode_width * sizeof(float))));

// The ray as the box test sees it: a cone around the ray whose radius grows by
// the tree's slope per unit of distance on top of a constant pad, so that a
// box holding a hit the objects' own rounding can produce is never missed.
// Each face of a box gives one linear condition on t, t >= (face - origin) *
// inverse or t <= it. On an axis where the direction is more than the slope
// off 0, the lower face of the boxes gives one bound and the upper face the
// other; the entry side says which face gives the entry. Where the direction
// lies within the slope of 0 both faces give entries: the upper face's is
// left out (its exit origin is -infinity, so its bound is +infinity), which
// only widens the test.
struct LaneSlabs {
    int entrySide[3];  // 0: the lower face gives the entry, 1: the upper face
    double entryOrigin[3];
    double entryInverse[3];
    double exitOrigin[3];
    double exitInverse[3];
    double lowest;
};

LaneSlabs LaneSlabs_create(Ray ray, double slope, double lowestDistance)
{
    const double origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const double originSize = std::max({std::fabs(origin[0]), std::fabs(origin[1]), std::fabs(origin[2])});
    // Distances down to lowestDistance need the slack of |t|, which a pad of
    // twice the slope times |lowestDistance| gives for t in [lowest, 0].
    const double pad = Bounds_originSlope * originSize + 2.0 * slope * -lowestDistance + 1e-30;
    LaneSlabs slabs;
    for (int axis = 0; axis < 3; ++axis) {
        // The slope is off every float value, so neither is 0.
        const double plus = direction[axis] + slope;
        const double minus = direction[axis] - slope;
        const double lowerOrigin = origin[axis] + pad;
        const double upperOrigin = origin[axis] - pad;
        if (minus > 0.0) {
            slabs.entrySide[axis] = 0;
            slabs.entryOrigin[axis] = lowerOrigin;
            slabs.entryInverse[axis] = 1.0 / plus;
            slabs.exitOrigin[axis] = upperOrigin;
            slabs.exitInverse[axis] = 1.0 / minus;
        } else if (plus < 0.0) {
            slabs.entrySide[axis] = 1;
            slabs.entryOrigin[axis] = upperOrigin;
            slabs.entryInverse[axis] = 1.0 / minus;
            slabs.exitOrigin[axis] = lowerOrigin;
            slabs.exitInverse[axis] = 1.0 / plus;
        } else {
            slabs.entrySide[axis] = 0;
            slabs.entryOrigin[axis] = lowerOrigin;
            slabs.entryInverse[axis] = 1.0 / plus;
            slabs.exitOrigin[axis] = -infinity;
            slabs.exitInverse[axis] = 1.0;
        }
    }
    slabs.lowest = lowestDistance;
    return slabs;
}

// (face - origin) * inverse in each lane. The vectors go by reference: by
// value their ABI would depend on the instruction set.
[[gnu::always_inline]] inline void LaneSlabs_face(const float* face, double origin, double inverse, DoubleLanes& t)
{
    FloatLanes lanes;
    std::memcpy(&lanes, face, sizeof lanes);
    t = (__builtin_convertvector(lanes, DoubleLanes) - origin) * inverse;
}

// The lanes whose box the cone meets for some t in [lowest, limit], as bits,
// with each lane's entry in entries. A NaN limit overlaps nothing.
[[gnu::always_inline]] inline int LaneSlabs_overlaps(const LaneSlabs& slabs, const WideNode& node, double limit,
                                                     double entries[WideNode_width])
{
    DoubleLanes entry = DoubleLanes{} + slabs.lowest;
    DoubleLanes exit = DoubleLanes{} + limit;
    for (int axis = 0; axis < 3; ++axis) {
        const int side = slabs.entrySide[axis];
        DoubleLanes tEntry;
        DoubleLanes tExit;
        LaneSlabs_face(node.bounds[side][axis], slabs.entryOrigin[axis], slabs.entryInverse[axis], tEntry);
        LaneSlabs_face(node.bounds[1 - side][axis], slabs.exitOrigin[axis], slabs.exitInverse[axis], tExit);
        // The scalar max(entry, tEntry) and min(exit, tExit), lane by lane.
        entry = entry < tEntry ? tEntry : entry;
        exit = tExit < exit ? tExit : exit;
    }
    double exits[WideNode_width];
    std::memcpy(entries, &entry, sizeof entry);
    std::memcpy(exits, &exit, sizeof exit);
    int bits = 0;
    for (int lane = 0; lane < WideNode_width; ++lane)
        bits |= (entries[lane] <= exits[lane] ? 1 : 0) << lane;
    return bits & ((1 << node.childCount) - 1);
}

// ---- The walk.

struct StackEntry {
    double entry;  // where the cone enters the child's box
    int32_t child;
    int32_t count;  // leaf: its records; 0: a node
};

// Visits the leaves the cone reaches within *limit, nearer children first.
// The limit is the caller's and is read afresh for every child: the visit may
// lower it. visitLeaf(records, count) returns true to end the walk.
template <typename VisitLeaf>
[[gnu::always_inline]] inline bool WideTree_walk(const WideTree& tree, Ray ray, const double* limit,
                                                 VisitLeaf& visitLeaf)
{
    if (tree.nodeCount == 0)
        return false;
    const LaneSlabs slabs = LaneSlabs_create(ray, tree.slope, tree.lowestDistance);
    StackEntry stack[WideBVH_stackSize];
    int stackSize = 0;
    int32_t current = 0;
    while (true) {
        const WideNode& node = tree.nodes[current];
        double entries[WideNode_width];
        int bits = LaneSlabs_overlaps(slabs, node, *limit, entries);
        // Pushed farthest first, so that the nearest comes off next.
        const int first = stackSize;
        for (; bits != 0; bits &= bits - 1) {
            const int lane = __builtin_ctz(static_cast<unsigned>(bits));
            int slot = stackSize++;
            for (; slot > first && stack[slot - 1].entry < entries[lane]; --slot)
                stack[slot] = stack[slot - 1];
            stack[slot] = {entries[lane], node.child[lane], node.count[lane]};
        }
        while (true) {
            if (stackSize == 0)
                return false;
            const StackEntry next = stack[--stackSize];
            // A nearer hit found meanwhile may put the box out of reach.
            if (!(next.entry <= *limit))
                continue;
            if (next.count == 0) {
                current = next.child;
                break;
            }
            const unsigned char* records =
                tree.records + static_cast<std::size_t>(next.child) * static_cast<std::size_t>(tree.recordSize);
            if (visitLeaf(records, next.count, tree.recordSize))
                return true;
        }
    }
}

// The nearest hit as asking every object in index order finds it.
struct NearestSearch {
    Ray ray;
    float bestDistance;
    int32_t bestIndex;
    double limit;  // the walk's: the best distance, lowered with every nearer hit

    [[gnu::always_inline]] bool operator()(const unsigned char* records, int32_t count, int32_t recordSize)
    {
        for (int32_t k = 0; k < count; ++k, records += recordSize) {
            float distance;
            if (!Record_distance(records, ray, &distance))
                continue;
            const int32_t index = Record_header(records)->object;
            if (distance < bestDistance || (bestIndex >= 0 && distance == bestDistance && index < bestIndex)) {
                bestIndex = index;
                bestDistance = distance;
                limit = bestDistance;
            }
        }
        return false;
    }
};

struct OcclusionSearch {
    Ray ray;
    float limit;

    [[gnu::always_inline]] bool operator()(const unsigned char* records, int32_t count, int32_t recordSize)
    {
        for (int32_t k = 0; k < count; ++k, records += recordSize) {
            float distance;
            if (Record_distance(records, ray, &distance) && distance < limit)
                return true;
        }
        return false;
    }
};

[[gnu::always_inline]] inline int32_t WideBVH_nearestIndex(const WideBVH& wide, Ray ray)
{
    NearestSearch search{ray, std::numeric_limits<float>::infinity(), -1, infinity};
    search(wide.unbounded.records, wide.unbounded.count, wide.unbounded.recordSize);
    for (const WideTree& tree : wide.trees)
        WideTree_walk(tree, ray, &search.limit, search);
    return search.bestIndex;
}

[[gnu::always_inline]] inline bool WideBVH_occluded(const WideBVH& wide, Ray ray, float limit)
{
    OcclusionSearch search{ray, limit};
    if (search(wide.unbounded.records, wide.unbounded.count, wide.unbounded.recordSize))
        return true;
    const double nodeLimit = limit;
    for (const WideTree& tree : wide.trees)
        if (WideTree_walk(tree, ray, &nodeLimit, search))
            return true;
    return false;
}

// Each search once for either instruction set: the same source, the same
// operations, compiled twice.
[[gnu::target("avx2")]] int32_t WideBVH_nearestIndexAvx2(const WideBVH& wide, Ray ray)
{
    return WideBVH_nearestIndex(wide, ray);
}

int32_t WideBVH_nearestIndexPortable(const WideBVH& wide, Ray ray)
{
    return WideBVH_nearestIndex(wide, ray);
}

[[gnu::target("avx2")]] bool WideBVH_occludedAvx2(const WideBVH& wide, Ray ray, float limit)
{
    return WideBVH_occluded(wide, ray, limit);
}

bool WideBVH_occludedPortable(const WideBVH& wide, Ray ray, float limit)
{
    return WideBVH_occluded(wide, ray, limit);
}

[[gnu::target("avx2")]] int WideBVH_overlapsAvx2(const LaneSlabs& slabs, const WideNode& node, double limit)
{
    double entries[WideNode_width];
    return LaneSlabs_overlaps(slabs, node, limit, entries);
}

int WideBVH_overlapsPortable(const LaneSlabs& slabs, const WideNode& node, double limit)
{
    double entries[WideNode_width];
    return LaneSlabs_overlaps(slabs, node, limit, entries);
}

}  // namespace

WideBVH WideBVH_createFromBVH(BVH bvh, ObjectArray objects)
{
    WideBVH wide{};
    for (int tree = 0; tree < 2; ++tree)
        wide.trees[tree] = WideTree_create(bvh.trees[tree], objects);
    wide.unbounded.count = bvh.unboundedCount;
    wide.unbounded.records = Records_create(objects, bvh.unbounded, bvh.unboundedCount, &wide.unbounded.recordSize);
    BVH_destroy(bvh);
    return wide;
}

void WideBVH_destroy(WideBVH wide)
{
    for (const WideTree& tree : wide.trees) {
        std::free(tree.nodes);
        std::free(tree.records);
    }
    std::free(wide.unbounded.records);
}

int32_t WideBVH_nearestHit(const WideBVH* wide, ObjectArray objects, Ray ray, HitData* hit, InstructionSet set)
{
    const int32_t index =
        set == InstructionSet::avx2 ? WideBVH_nearestIndexAvx2(*wide, ray) : WideBVH_nearestIndexPortable(*wide, ray);
    // The whole hit only for the winner, from the object itself.
    if (index >= 0)
        *hit = objects.items[index]->hitData(objects.items[index], ray);
    return index;
}

int WideBVH_isOccluded(const WideBVH* wide, Ray ray, float limit, InstructionSet set)
{
    const bool occluded = set == InstructionSet::avx2 ? WideBVH_occludedAvx2(*wide, ray, limit)
                                                      : WideBVH_occludedPortable(*wide, ray, limit);
    return occluded ? 1 : 0;
}

int WideBVH_overlappingLanes(const WideNode* node, Ray ray, double slope, double lowestDistance, double limit,
                             InstructionSet set)
{
    const LaneSlabs slabs = LaneSlabs_create(ray, slope, lowestDistance);
    return set == InstructionSet::avx2 ? WideBVH_overlapsAvx2(slabs, *node, limit)
                                       : WideBVH_overlapsPortable(slabs, *node, limit);
}
