#include "render/WideBVH.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <immintrin.h>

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
// 2^31 objects gets near this depth. A walk keeps at most all children but
// one per level on its stack, and the children of the node it tests.
constexpr int WideBVH_maxDepth = 128;
constexpr int WideBVH_stackSize = (WideNode_width - 1) * WideBVH_maxDepth + WideNode_width;

constexpr double infinity = std::numeric_limits<double>::infinity();

// ---- Records: the floats each primitive's distance test reads, and the object's index.

enum : uint32_t { RECORD_SPHERE, RECORD_TRIANGLE, RECORD_PLANE };

// The kind in the low two bits, the index in the object array above them.
struct RecordHeader {
    uint32_t objectAndKind;
};

constexpr int RecordHeader_kindBits = 2;
// Far beyond any scene that fits in memory: every object takes 200 bytes and more.
constexpr int32_t RecordHeader_maxObjects = int32_t{1} << (32 - RecordHeader_kindBits - 1);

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
uint32_t Record_kindOf(const Object* object)
{
    if (object->type == OBJECT_SPHERE)
        return RECORD_SPHERE;
    if (object->type == OBJECT_TRIANGLE)
        return RECORD_TRIANGLE;
    return RECORD_PLANE;
}

int32_t Record_sizeOf(uint32_t kind)
{
    if (kind == RECORD_SPHERE)
        return Record_size<SphereRecord>;
    if (kind == RECORD_TRIANGLE)
        return Record_size<TriangleRecord>;
    return Record_size<PlaneRecord>;
}

template <typename Payload>
void Record_write(unsigned char* record, int32_t index, uint32_t kind, const Payload& payload)
{
    const RecordHeader header{static_cast<uint32_t>(index) << RecordHeader_kindBits | kind};
    std::memcpy(record, &header, sizeof header);
    std::memcpy(record + sizeof header, &payload, sizeof payload);
}

void Record_writeObject(unsigned char* record, const ObjectArray& objects, int32_t index)
{
    const Object* object = objects.items[index];
    const uint32_t kind = Record_kindOf(object);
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

[[gnu::always_inline]] inline uint32_t Record_kind(const unsigned char* record)
{
    return reinterpret_cast<const RecordHeader*>(record)->objectAndKind & ((1u << RecordHeader_kindBits) - 1);
}

[[gnu::always_inline]] inline int32_t Record_object(const unsigned char* record)
{
    return static_cast<int32_t>(reinterpret_cast<const RecordHeader*>(record)->objectAndKind >> RecordHeader_kindBits);
}

// The distance the object's hitData reports for the ray, computed from the
// record by the primitives' own distance tests; false where it reports a miss.
[[gnu::always_inline]] inline bool Record_distance(const unsigned char* record, Ray ray, float* distance)
{
    const uint32_t kind = Record_kind(record);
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
// their kinds need. The room a smaller record leaves is 0.
unsigned char* Records_create(const ObjectArray& objects, const int32_t* indices, int32_t count, int32_t* recordSize)
{
    int32_t size = static_cast<int32_t>(sizeof(RecordHeader));
    for (int32_t i = 0; i < count; ++i)
        size = std::max(size, Record_sizeOf(Record_kindOf(objects.items[indices[i]])));
    const std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(size);
    auto* records = WideBVH_allocate<unsigned char>(bytes);
    std::memset(records, 0, bytes);
    for (int32_t i = 0; i < count; ++i)
        Record_writeObject(records + static_cast<std::size_t>(i) * static_cast<std::size_t>(size), objects, indices[i]);
    *recordSize = size;
    return records;
}

// ---- Packets: the records of up to four objects of one kind side by side,
// float f of lane l at floats[f * 4 + l], tested four lanes at once by the
// same float operations in the same order as the primitives' own tests: each
// lane gives the bits the object's own test gives.

constexpr int Packet_width = 4;

// Each lane's object and kind as a record header holds them; all bits set in
// an unused lane. Every used lane has the kind of lane 0.
struct PacketHeader {
    uint32_t objectAndKind[Packet_width];
};

constexpr uint32_t PacketHeader_unused = ~0u;
static_assert(sizeof(PacketHeader) % sizeof(__m128) == 0, "the floats start on a 16-byte boundary");

// The floats of one lane: a record's payload, in its order.
int32_t Packet_floatsOf(uint32_t kind)
{
    return (Record_sizeOf(kind) - static_cast<int32_t>(sizeof(RecordHeader))) / static_cast<int32_t>(sizeof(float));
}

int32_t Packet_sizeOf(uint32_t kind)
{
    return static_cast<int32_t>(sizeof(PacketHeader) + sizeof(__m128) * static_cast<std::size_t>(Packet_floatsOf(kind)));
}

// An empty packet of packetSize bytes: every lane unused, every float 0, so
// that the room a packet of a smaller kind leaves is 0 too.
void Packet_clear(unsigned char* packet, int32_t packetSize)
{
    PacketHeader header;
    std::fill(std::begin(header.objectAndKind), std::end(header.objectAndKind), PacketHeader_unused);
    std::memcpy(packet, &header, sizeof header);
    std::memset(packet + sizeof header, 0, static_cast<std::size_t>(packetSize) - sizeof header);
}

// The lanes of the packet that hold an object, as bits.
[[gnu::always_inline]] inline int Packet_usedLanes(const unsigned char* packet)
{
    const __m128i unused = _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(packet)),
                                           _mm_set1_epi32(static_cast<int>(PacketHeader_unused)));
    return ~_mm_movemask_ps(_mm_castsi128_ps(unused)) & ((1 << Packet_width) - 1);
}

// Calls visit(packet, lanes) for each packet that slots [first, first + count)
// reach, with the used lanes of the range in that packet as bits, until it
// returns true; returns whether one did. count is below 29.
template <typename Visit>
[[gnu::always_inline]] inline bool Slots_visit(const unsigned char* packets, int32_t packetSize, int32_t first,
                                               int32_t count, Visit visit)
{
    const auto slot = static_cast<uint32_t>(first);
    const unsigned char* packet =
        packets + static_cast<std::size_t>(slot / Packet_width) * static_cast<std::size_t>(packetSize);
    // The range's lanes from the first packet on, four bits a packet.
    unsigned lanes = ((1u << count) - 1) << (slot % Packet_width);
    for (; lanes != 0; lanes >>= Packet_width, packet += packetSize)
        if (visit(packet, static_cast<int>(lanes & ((1u << Packet_width) - 1)) & Packet_usedLanes(packet)))
            return true;
    return false;
}

// The object's floats into its lane of the packet.
void Packet_fillLane(unsigned char* packet, int lane, const ObjectArray& objects, int32_t index)
{
    unsigned char record[Record_size<TriangleRecord>];
    Record_writeObject(record, objects, index);
    const int32_t floatCount = Packet_floatsOf(Record_kind(record));
    auto* floats = reinterpret_cast<float*>(packet + sizeof(PacketHeader));
    const unsigned char* payload = record + sizeof(RecordHeader);
    for (int32_t f = 0; f < floatCount; ++f)
        std::memcpy(&floats[f * Packet_width + lane], payload + f * sizeof(float), sizeof(float));
}

// The ray's components, each in all four lanes.
struct RayLanes {
    __m128 origin[3];
    __m128 direction[3];
};

RayLanes RayLanes_create(Ray ray)
{
    return {{_mm_set1_ps(ray.origin.x), _mm_set1_ps(ray.origin.y), _mm_set1_ps(ray.origin.z)},
            {_mm_set1_ps(ray.direction.x), _mm_set1_ps(ray.direction.y), _mm_set1_ps(ray.direction.z)}};
}

// Vector_dotProduct lane by lane: (a.x b.x + a.y b.y) + a.z b.z.
[[gnu::always_inline]] inline __m128 Lanes_dot(const __m128 a[3], const __m128 b[3])
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[0], b[0]), _mm_mul_ps(a[1], b[1])), _mm_mul_ps(a[2], b[2]));
}

// Plane_rayDistance lane by lane over normal[3], distanceFromOrigin: the lanes
// that hit as bits, their distances in distance.
[[gnu::always_inline]] inline int Packet_planeHits(const __m128* floats, const RayLanes& ray, __m128& distance)
{
    const __m128 denom = Lanes_dot(floats, ray.direction);
    distance = _mm_div_ps(_mm_sub_ps(floats[3], Lanes_dot(floats, ray.origin)), denom);
    const __m128 zero = _mm_setzero_ps();
    return _mm_movemask_ps(_mm_and_ps(_mm_cmpneq_ps(denom, zero), _mm_cmpge_ps(distance, zero)));
}

// The supporting plane, then Triangle_isInside lane by lane, over the floats
// of TriangleRecord.
[[gnu::always_inline]] inline int Packet_triangleHits(const __m128* floats, const RayLanes& ray, __m128& distance)
{
    const int hits = Packet_planeHits(floats, ray, distance);
    if (hits == 0)
        return 0;
    __m128 w[3];
    for (int axis = 0; axis < 3; ++axis)
        w[axis] = _mm_sub_ps(_mm_add_ps(ray.origin[axis], _mm_mul_ps(ray.direction[axis], distance)), floats[4 + axis]);
    const __m128 wDotEdge1 = Lanes_dot(w, floats + 7);
    const __m128 wDotEdge2 = Lanes_dot(w, floats + 10);
    const __m128 edge2LengthSquared = floats[13];
    const __m128 edgeDot = floats[14];
    const __m128 s = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(wDotEdge1, edge2LengthSquared), _mm_mul_ps(edgeDot, wDotEdge2)),
                                floats[15]);
    const __m128 t = _mm_div_ps(_mm_sub_ps(wDotEdge2, _mm_mul_ps(edgeDot, s)), edge2LengthSquared);
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 sInside = _mm_and_ps(_mm_cmpgt_ps(s, zero), _mm_cmplt_ps(s, one));
    const __m128 tInside = _mm_and_ps(_mm_cmpgt_ps(t, zero), _mm_cmplt_ps(t, one));
    const __m128 inside = _mm_and_ps(_mm_and_ps(sInside, tInside), _mm_cmple_ps(_mm_add_ps(s, t), one));
    return hits & _mm_movemask_ps(inside);
}

// Sphere_rayDistance lane by lane over center[3], radiusSquared; the root is
// taken in double and rounded to float, as there.
[[gnu::always_inline]] inline int Packet_sphereHits(const __m128* floats, const RayLanes& ray, __m128& distance)
{
    __m128 l[3];
    for (int axis = 0; axis < 3; ++axis)
        l[axis] = _mm_sub_ps(floats[axis], ray.origin[axis]);
    const __m128 radiusSquared = floats[3];
    const __m128 c = Lanes_dot(l, l);
    const __m128 b = Lanes_dot(l, ray.direction);
    const __m128 disc = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(b, b), radiusSquared), c);
    const __m128d rootLow = _mm_sqrt_pd(_mm_cvtps_pd(disc));
    const __m128d rootHigh = _mm_sqrt_pd(_mm_cvtps_pd(_mm_movehl_ps(disc, disc)));
    const __m128 root = _mm_movelh_ps(_mm_cvtpd_ps(rootLow), _mm_cvtpd_ps(rootHigh));
    // Inside: the far root, always a hit. Outside: the near root, if ahead enough and real.
    const __m128 inside = _mm_cmpgt_ps(radiusSquared, c);
    distance = _mm_or_ps(_mm_and_ps(inside, _mm_add_ps(b, root)), _mm_andnot_ps(inside, _mm_sub_ps(b, root)));
    const __m128 zero = _mm_setzero_ps();
    const __m128 outside =
        _mm_and_ps(_mm_cmpge_ps(_mm_add_ps(b, _mm_set1_ps(0.001f)), zero), _mm_cmpge_ps(disc, zero));
    return _mm_movemask_ps(_mm_or_ps(inside, outside));
}

// The lanes among `lanes`, all used, whose object reports a hit, as bits,
// with the distances in distance.
[[gnu::always_inline]] inline int Packet_hits(const unsigned char* packet, int lanes, const RayLanes& ray,
                                              __m128& distance)
{
    const uint32_t kind = Record_kind(packet);
    const auto* floats = reinterpret_cast<const __m128*>(packet + sizeof(PacketHeader));
    int hits;
    if (kind == RECORD_TRIANGLE)
        hits = Packet_triangleHits(floats, ray, distance);
    else if (kind == RECORD_SPHERE)
        hits = Packet_sphereHits(floats, ray, distance);
    else
        hits = Packet_planeHits(floats, ray, distance);
    return hits & lanes;
}

// ---- The collapse of a binary tree into wide nodes.

// A subtree of at most this many objects is one leaf lane: one packet when its
// objects are of one kind. Its box is the subtree's.
constexpr int32_t WideBVH_leafObjects = 2 * Packet_width;

// Half the surface area, in double: the boxes may be huge.
double BVHNode_area(const BVHNode& node)
{
    const double dx = double{node.upper[0]} - node.lower[0];
    const double dy = double{node.upper[1]} - node.lower[1];
    const double dz = double{node.upper[2]} - node.lower[2];
    return dx * dy + dy * dz + dz * dx;
}

// On several threads the collapse is cut up over whole binary subtrees of at
// most this many nodes; its result is the one pass's from the root, node for
// node, however it is cut.
constexpr int32_t WideBVH_minSubtreeNodes = 1024;
constexpr int32_t WideBVH_subtreesPerTree = 256;

// The binary subtrees that the work is cut into, [root, end) in node order,
// and the nodes above them (isTop), in node order.
struct BinaryCut {
    std::vector<std::pair<int32_t, int32_t>> subtrees;
    std::vector<int32_t> top;
    std::vector<uint8_t> isTop;
};

// Depth first, so that the top comes out in node order: a node's subtree is
// [index, end), its first child's [index + 1, offset) and its second's
// [offset, end). One thread takes the whole tree as one subtree: the one
// pass from the root.
BinaryCut BinaryCut_create(const BVHTree& tree, int threadCount)
{
    const int32_t largest = threadCount == 1 ? tree.nodeCount
                                             : std::max(WideBVH_minSubtreeNodes, tree.nodeCount / WideBVH_subtreesPerTree);
    BinaryCut cut{{}, {}, std::vector<uint8_t>(static_cast<std::size_t>(tree.nodeCount), 0)};
    std::vector<std::pair<int32_t, int32_t>> stack{{0, tree.nodeCount}};
    while (!stack.empty()) {
        const auto [index, end] = stack.back();
        stack.pop_back();
        if (end - index <= largest) {
            cut.subtrees.push_back({index, end});
            continue;
        }
        cut.top.push_back(index);
        cut.isTop[static_cast<std::size_t>(index)] = 1;
        const int32_t second = tree.nodes[index].offset;
        stack.push_back({second, end});
        stack.push_back({index + 1, second});
    }
    return cut;
}

// The objects below each binary node, up to WideBVH_leafObjects + 1: children
// come after their parent, so one pass from the back over each subtree of
// the cut, on the pool, then over the top.
std::vector<uint8_t> BVHTree_smallCounts(const BVHTree& tree, const BinaryCut& cut, TaskPool& pool)
{
    std::vector<uint8_t> counts(static_cast<std::size_t>(tree.nodeCount));
    const auto countAt = [&](int32_t i) {
        const BVHNode& node = tree.nodes[i];
        const int32_t count = node.count > 0 ? node.count
                                             : counts[static_cast<std::size_t>(i) + 1] +
                                                   counts[static_cast<std::size_t>(node.offset)];
        counts[static_cast<std::size_t>(i)] = static_cast<uint8_t>(std::min(count, WideBVH_leafObjects + 1));
    };
    pool.run(static_cast<int64_t>(cut.subtrees.size()), [&](int64_t s) {
        const auto [root, end] = cut.subtrees[static_cast<std::size_t>(s)];
        for (int32_t i = end - 1; i >= root; --i)
            countAt(i);
    });
    for (auto it = cut.top.rbegin(); it != cut.top.rend(); ++it)
        countAt(*it);
    return counts;
}

// The wide nodes below a binary node under the cut's top, made by one task
// into a stretch of a scratch block of their own, numbered from 0 there, then
// moved to base.
struct CollapseJob {
    int32_t root;
    int depth;
    std::size_t stretch;  // the first of its wide nodes in the scratch block
    int32_t nodeCount;
    int32_t base;
};

struct Collapser {
    const BVHNode* binary;
    const uint8_t* objectCounts;  // per binary node: the objects below it, WideBVH_leafObjects + 1 for more
    WideNode* nodes;
    int32_t nodeCount;
    // For the top only, null in a job: the binary nodes of the cut's top, and
    // where the jobs for the lanes below it go.
    const uint8_t* isTop;
    std::vector<CollapseJob>* jobs;
};

// Whether binary node index becomes one leaf lane: a leaf, or a subtree of
// few objects.
bool Collapser_isLeaf(const Collapser& collapser, int32_t index)
{
    return collapser.binary[index].count > 0 || collapser.objectCounts[index] <= WideBVH_leafObjects;
}

// The objects of a leaf lane.
int32_t Collapser_leafObjects(const Collapser& collapser, int32_t index)
{
    const BVHNode& node = collapser.binary[index];
    return node.count > 0 ? node.count : collapser.objectCounts[index];
}

// The children of a wide node made from binary node `index`: its two
// children, then again and again the one with the largest surface that is
// not to be a leaf lane is replaced by its own two, until the node is full.
int Collapser_gatherLanes(const Collapser& collapser, int32_t index, int32_t lanes[WideNode_width])
{
    if (Collapser_isLeaf(collapser, index)) {
        lanes[0] = index;
        return 1;
    }
    lanes[0] = index + 1;
    lanes[1] = collapser.binary[index].offset;
    int laneCount = 2;
    while (laneCount < WideNode_width) {
        int widest = -1;
        double widestArea = -1.0;
        for (int lane = 0; lane < laneCount; ++lane) {
            const BVHNode& node = collapser.binary[lanes[lane]];
            if (!Collapser_isLeaf(collapser, lanes[lane]) && BVHNode_area(node) > widestArea) {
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

// The first position in the order of the objects below binary node index.
int32_t Collapser_firstObject(const Collapser& collapser, int32_t index)
{
    while (collapser.binary[index].count == 0)
        ++index;
    return collapser.binary[index].offset;
}

// A top node's lane that a job makes holds -2 - the job's number.
int32_t CollapseJob_child(std::size_t job)
{
    return -2 - static_cast<int32_t>(job);
}

std::size_t CollapseJob_number(int32_t child)
{
    return static_cast<std::size_t>(-2 - child);
}

int32_t Collapser_collapse(Collapser& collapser, int32_t index, int depth);

// An interior lane's child: its wide node's index, or in the top, below the
// cut's top, a job to make it.
int32_t Collapser_child(Collapser& collapser, int32_t index, int depth)
{
    if (collapser.isTop == nullptr || collapser.isTop[index] != 0)
        return Collapser_collapse(collapser, index, depth);
    collapser.jobs->push_back({index, depth, 0, 0, 0});
    return CollapseJob_child(collapser.jobs->size() - 1);
}

// Makes the wide node for binary node `index` and, depth first, those of its
// interior lanes; returns its index. A leaf lane holds, for now, the first
// position of its objects in the order and their count.
int32_t Collapser_collapse(Collapser& collapser, int32_t index, int depth)
{
    if (depth >= WideBVH_maxDepth)
        Error_raise(WideBVH_tooDeepMessage);
    const int32_t wideIndex = collapser.nodeCount++;
    int32_t lanes[WideNode_width];
    const int laneCount = Collapser_gatherLanes(collapser, index, lanes);
    int32_t children[WideNode_width];
    int32_t counts[WideNode_width];
    for (int lane = 0; lane < laneCount; ++lane) {
        const bool leaf = Collapser_isLeaf(collapser, lanes[lane]);
        counts[lane] = leaf ? Collapser_leafObjects(collapser, lanes[lane]) : 0;
        children[lane] = leaf ? Collapser_firstObject(collapser, lanes[lane])
                              : Collapser_child(collapser, lanes[lane], depth + 1);
    }
    WideNode& wide = collapser.nodes[wideIndex];
    // Every byte, the padding too, so that trees compare as bytes.
    std::memset(&wide, 0, sizeof wide);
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
        wide.count[lane] = static_cast<uint16_t>(used ? counts[lane] : 0);
    }
    return wideIndex;
}

// The index after the last node of binary node index's subtree: its last
// node is the end of the chain of second children.
int32_t BVHTree_subtreeEnd(const BVHTree& tree, int32_t index)
{
    while (tree.nodes[index].count == 0)
        index = tree.nodes[index].offset;
    return index + 1;
}

// The wide nodes the one collapse from the root would make, in its order:
// the top of the tree on the calling thread, the subtrees below it as jobs on
// the pool, each moved to its place afterwards. Sets wide's nodes and their
// count.
void WideTree_collapse(WideTree& wide, const BVHTree& tree, TaskPool& pool)
{
    const BinaryCut cut = BinaryCut_create(tree, pool.threadCount());
    const std::vector<uint8_t> objectCounts = BVHTree_smallCounts(tree, cut, pool);
    // A wide node of the top is made from a binary node of the top.
    std::vector<CollapseJob> jobs;
    std::vector<WideNode> top(cut.top.size());
    Collapser topCollapser{tree.nodes, objectCounts.data(), top.data(), 0, cut.isTop.data(), &jobs};
    const int32_t root = Collapser_child(topCollapser, 0, 0);
    // Each wide node takes at least one interior binary node of its own (or
    // the root of a job that is one leaf lane), which bounds a job's stretch.
    std::size_t scratchNodes = 0;
    for (CollapseJob& job : jobs) {
        job.stretch = scratchNodes;
        scratchNodes += static_cast<std::size_t>((BVHTree_subtreeEnd(tree, job.root) - job.root) / 2 + 1);
    }
    const MappedBlock<WideNode> scratch = BVH_map<WideNode>(scratchNodes);
    pool.run(static_cast<int64_t>(jobs.size()), [&](int64_t j) {
        CollapseJob& job = jobs[static_cast<std::size_t>(j)];
        Collapser collapser{tree.nodes, objectCounts.data(), scratch.get() + job.stretch, 0, nullptr, nullptr};
        Collapser_collapse(collapser, job.root, job.depth);
        job.nodeCount = collapser.nodeCount;
    });

    // Where the one collapse would put each top node and each job's nodes:
    // a node, then what lies below each of its lanes in turn.
    std::vector<int32_t> topIndex(static_cast<std::size_t>(topCollapser.nodeCount));
    int32_t nodeCount = 0;
    std::vector<int32_t> pending{root};
    while (!pending.empty()) {
        const int32_t t = pending.back();
        pending.pop_back();
        if (t < 0) {
            CollapseJob& job = jobs[CollapseJob_number(t)];
            job.base = nodeCount;
            nodeCount += job.nodeCount;
            continue;
        }
        topIndex[static_cast<std::size_t>(t)] = nodeCount++;
        const WideNode& node = top[t];
        for (int lane = node.childCount - 1; lane >= 0; --lane)
            if (node.count[lane] == 0)
                pending.push_back(node.child[lane]);
    }

    wide.nodes = WideBVH_allocate<WideNode>(static_cast<std::size_t>(nodeCount));
    wide.nodeCount = nodeCount;
    // Interior lanes' children renumbered; leaf lanes keep their positions.
    const auto place = [&](const WideNode& node, int32_t at, auto renumber) {
        WideNode& placed = wide.nodes[at];
        std::memcpy(&placed, &node, sizeof node);
        for (int lane = 0; lane < node.childCount; ++lane)
            if (node.count[lane] == 0)
                placed.child[lane] = renumber(node.child[lane]);
    };
    for (int32_t t = 0; t < topCollapser.nodeCount; ++t)
        place(top[t], topIndex[static_cast<std::size_t>(t)], [&](int32_t child) {
            return child >= 0 ? topIndex[static_cast<std::size_t>(child)] : jobs[CollapseJob_number(child)].base;
        });
    pool.run(static_cast<int64_t>(jobs.size()), [&](int64_t j) {
        const CollapseJob& job = jobs[static_cast<std::size_t>(j)];
        const WideNode* nodes = scratch.get() + job.stretch;
        for (int32_t k = 0; k < job.nodeCount; ++k)
            place(nodes[k], job.base + k, [&](int32_t child) { return job.base + child; });
    });
}

// Calls make(indices, count, kind) for each run of objects of one kind among
// a leaf lane's run[0, count), in order.
template <typename Make>
void Kinds_split(const uint8_t* kinds, const int32_t* run, int32_t count, Make make)
{
    const int32_t* end = run + count;
    while (run < end) {
        const uint32_t kind = kinds[*run];
        int32_t length = 1;
        while (run + length < end && kinds[run[length]] == kind)
            ++length;
        make(run, length, kind);
        run += length;
    }
}

// Where the next objects go among the slots (packet * 4 + lane) of a stretch
// of packets, filled in leaf order.
struct SlotCursor {
    int32_t slot;   // the first free one
    uint32_t kind;  // the current packet's, when slot is inside it
};

// The first slot of count objects of one kind. A packet is shared with the
// objects before it when it is of their kind and the objects then reach no
// more packets than they would from a packet's start, so that a leaf costs a
// walk the packet tests it would cost alone.
int32_t SlotCursor_place(SlotCursor& cursor, int32_t count, uint32_t kind)
{
    const int32_t lane = cursor.slot % Packet_width;
    const int32_t packets = (count + Packet_width - 1) / Packet_width;
    if (lane != 0 && (kind != cursor.kind || lane + count > packets * Packet_width))
        cursor.slot += Packet_width - lane;
    const int32_t first = cursor.slot;
    cursor.slot += count;
    cursor.kind = kind;
    return first;
}

// Places a leaf lane's objects run[0, count) at the cursor, each kind's in
// packets of that kind, and calls place(slot, index, kind) for each object;
// returns the leaf's first slot. Its slots end at the cursor.
template <typename Place>
int32_t SlotCursor_placeLeaf(SlotCursor& cursor, const uint8_t* kinds, const int32_t* run, int32_t count, Place place)
{
    int32_t first = -1;
    Kinds_split(kinds, run, count, [&](const int32_t* indices, int32_t length, uint32_t kind) {
        const int32_t slot = SlotCursor_place(cursor, length, kind);
        if (first < 0)
            first = slot;
        for (int32_t k = 0; k < length; ++k)
            place(slot + k, indices[k], kind);
    });
    return first;
}

// Work is handed out to the pool in this many runs, however many threads it
// has, so that what each run computes is the same on any number.
constexpr int32_t WideBVH_runs = 256;

// How many runs cover count items.
int32_t WideBVH_runCount(int32_t count)
{
    return std::max(1, std::min(WideBVH_runs, count));
}

// Calls work(run, first, end) for the runs covering [0, count), on the pool.
template <typename Work>
void WideBVH_parallel(int32_t count, TaskPool& pool, Work work)
{
    const int32_t runs = WideBVH_runCount(count);
    pool.run(runs, [&](int64_t run) {
        work(static_cast<int32_t>(run), static_cast<int32_t>(static_cast<int64_t>(count) * run / runs),
             static_cast<int32_t>(static_cast<int64_t>(count) * (run + 1) / runs));
    });
}

// Every object's record kind, read in index order.
std::vector<uint8_t> Objects_kinds(const ObjectArray& objects, TaskPool& pool)
{
    std::vector<uint8_t> kinds(static_cast<std::size_t>(objects.count));
    WideBVH_parallel(objects.count, pool, [&](int32_t, int32_t first, int32_t end) {
        for (int32_t i = first; i < end; ++i)
            kinds[static_cast<std::size_t>(i)] = static_cast<uint8_t>(Record_kindOf(objects.items[i]));
    });
    return kinds;
}

// Turns each leaf lane's run of the order into slots of packets, in the order
// of the nodes; the lane then holds its first slot and their count. The
// packets are counted, then laid out with their headers, over runs of nodes,
// each run from a packet of its own; then the order is released, before the
// objects' floats are copied in, so that the two never take memory together.
void WideTree_fillPackets(WideTree& wide, BVHTree& tree, const ObjectArray& objects, const std::vector<uint8_t>& kinds,
                          TaskPool& pool)
{
    const int32_t* order = tree.order;
    const int32_t runs = WideBVH_runCount(wide.nodeCount);
    std::vector<int32_t> firstPacket(static_cast<std::size_t>(runs) + 1, 0);
    std::vector<int32_t> packetSizes(static_cast<std::size_t>(runs), static_cast<int32_t>(sizeof(PacketHeader)));
    WideBVH_parallel(wide.nodeCount, pool, [&](int32_t run, int32_t firstNode, int32_t endNode) {
        SlotCursor cursor{0, 0};
        int32_t size = packetSizes[static_cast<std::size_t>(run)];
        for (int32_t n = firstNode; n < endNode; ++n) {
            const WideNode& node = wide.nodes[n];
            for (int lane = 0; lane < node.childCount; ++lane)
                if (node.count[lane] > 0)
                    SlotCursor_placeLeaf(cursor, kinds.data(), order + node.child[lane], node.count[lane],
                                         [&](int32_t, int32_t, uint32_t kind) {
                                             size = std::max(size, Packet_sizeOf(kind));
                                         });
        }
        firstPacket[static_cast<std::size_t>(run) + 1] = (cursor.slot + Packet_width - 1) / Packet_width;
        packetSizes[static_cast<std::size_t>(run)] = size;
    });
    for (int32_t run = 0; run < runs; ++run)
        firstPacket[static_cast<std::size_t>(run) + 1] += firstPacket[static_cast<std::size_t>(run)];
    wide.packetCount = firstPacket.back();
    wide.packetSize = *std::max_element(packetSizes.begin(), packetSizes.end());
    const std::size_t size = static_cast<std::size_t>(wide.packetSize);
    wide.packets = WideBVH_allocate<unsigned char>(static_cast<std::size_t>(wide.packetCount) * size);
    const auto packetAt = [&](int32_t packet) { return wide.packets + static_cast<std::size_t>(packet) * size; };
    // A slot's word in its packet's header.
    const auto headerAt = [&](int32_t slot) {
        return packetAt(slot / Packet_width) + sizeof(RecordHeader) * static_cast<std::size_t>(slot % Packet_width);
    };
    WideBVH_parallel(wide.nodeCount, pool, [&](int32_t run, int32_t firstNode, int32_t endNode) {
        const int32_t firstOfRun = firstPacket[static_cast<std::size_t>(run)];
        for (int32_t packet = firstOfRun; packet < firstPacket[static_cast<std::size_t>(run) + 1]; ++packet)
            Packet_clear(packetAt(packet), wide.packetSize);
        SlotCursor cursor{firstOfRun * Packet_width, 0};
        for (int32_t n = firstNode; n < endNode; ++n) {
            WideNode& node = wide.nodes[n];
            for (int lane = 0; lane < node.childCount; ++lane) {
                if (node.count[lane] == 0)
                    continue;
                const int32_t first = SlotCursor_placeLeaf(
                    cursor, kinds.data(), order + node.child[lane], node.count[lane],
                    [&](int32_t slot, int32_t index, uint32_t kind) {
                        const uint32_t objectAndKind = static_cast<uint32_t>(index) << RecordHeader_kindBits | kind;
                        std::memcpy(headerAt(slot), &objectAndKind, sizeof objectAndKind);
                    });
                node.child[lane] = first;
                node.count[lane] = static_cast<uint16_t>(cursor.slot - first);
            }
        }
    });
    BVHTree_releaseOrder(tree);
    // In leaf order the objects' records lie apart: each object, its
    // primitive and a triangle's plane are asked for some slots ahead of the
    // copy, each once the pointer to it has been read.
    constexpr int32_t objectAhead = 24;
    constexpr int32_t primitiveAhead = 16;
    constexpr int32_t planeAhead = 8;
    WideBVH_parallel(wide.packetCount * Packet_width, pool, [&](int32_t, int32_t firstSlot, int32_t end) {
        // The object in the slot, or -1.
        const auto indexAt = [&](int32_t slot) -> int32_t {
            uint32_t objectAndKind;
            std::memcpy(&objectAndKind, headerAt(slot), sizeof objectAndKind);
            return objectAndKind == PacketHeader_unused ? -1
                                                        : static_cast<int32_t>(objectAndKind >> RecordHeader_kindBits);
        };
        for (int32_t slot = firstSlot; slot < end; ++slot) {
            if (slot + objectAhead < end && indexAt(slot + objectAhead) >= 0)
                __builtin_prefetch(objects.items[indexAt(slot + objectAhead)]);
            if (slot + primitiveAhead < end && indexAt(slot + primitiveAhead) >= 0)
                __builtin_prefetch(objects.items[indexAt(slot + primitiveAhead)]->primitive);
            if (slot + planeAhead < end && indexAt(slot + planeAhead) >= 0) {
                const Object* object = objects.items[indexAt(slot + planeAhead)];
                if (Record_kindOf(object) == RECORD_TRIANGLE)
                    __builtin_prefetch(static_cast<const Triangle*>(object->primitive)->supportingPlane);
            }
            const int32_t index = indexAt(slot);
            if (index >= 0)
                Packet_fillLane(packetAt(slot / Packet_width), slot % Packet_width, objects, index);
        }
    });
}

// The largest |face| of the node's boxes; a node's boxes hold those of every
// node below it, so the root's bounds the whole tree.
float WideNode_faceSize(const WideNode& node)
{
    float size = 0.0f;
    for (int side = 0; side < 2; ++side)
        for (int axis = 0; axis < 3; ++axis)
            for (int lane = 0; lane < node.childCount; ++lane)
                size = std::max(size, std::fabs(node.bounds[side][axis][lane]));
    return size;
}

// Makes wide, which starts empty, from the binary tree, releasing each of the
// tree's arrays as soon as it is read, so that the packets do not take their
// memory on top of the nodes'. What it has allocated when it fails is wide's.
void WideTree_create(WideTree& wide, BVHTree& tree, const ObjectArray& objects, const std::vector<uint8_t>& kinds,
                     TaskPool& pool)
{
    wide.slope = tree.slope;
    wide.lowestDistance = tree.lowestDistance;
    if (tree.nodeCount == 0)
        return;
    WideTree_collapse(wide, tree, pool);
    wide.faceSize = WideNode_faceSize(wide.nodes[0]);
    BVHTree_releaseNodes(tree);
    tree.nodeCount = 0;
    WideTree_fillPackets(wide, tree, objects, kinds, pool);
}

// ---- The box test of all lanes at once.

// The ray as the box test sees it: a cone around the ray whose radius grows by
// the tree's slope per unit of distance on top of a constant pad, so that a
// box holding a hit the objects' own rounding can produce is never missed.
// Each face of a box gives one linear condition on t, t >= (face - origin) *
// inverse or t <= it. On an axis where the direction is more than the slope
// off 0, the lower face of the boxes gives one bound and the upper face the
// other; entryFace and exitFace say which is which. Where the direction
// lies within the slope of 0 both faces give entries: the upper face's is
// left out (its exit origin is -infinity, so its bound is +infinity), which
// only widens the test.
//
// The walk tests the faces in float, one subtraction and one multiplication
// per lane and face, fl(fl(f - o') * i'); a ray keeps the test in double,
// (f - o) * i over the float face converted to double, where its constants
// do not fit in float. The float test passes every lane the double one
// passes. With u = 2^-24 (a float rounding) and e = 2^-53 (a double one):
//
// It suffices that each float entry E <= max(lowest, D) for the double entry
// D, with the float lowest' <= lowest, and that each float exit X >= DX
// wherever the double exit DX >= lowest: if the double test passes a lane,
// every DX >= its largest entry >= lowest, so max(lowest', E...) <=
// max(lowest, D...) <= min(limit, DX...) <= min(limit, X...), the limit
// being a float already (the best distance, the shadow limit).
//
// An entry with inverse i > 0 from origin o: i' = fl((1 - 6u) / (d +- slope)),
// within [i (1 - 7u - 2e), i (1 - 4.9u)], and o' >= o + m for m = 16u M (max
// |d| + slope) >= 16u M / i, with M = max(|lowest|, 2^-100): o' is the
// nearest float to the origin plus the pad grown by m + 2^-23 (max |origin| +
// pad) + 2^-140, whose last terms cover that rounding and the double sums'.
// Write x = f - o, so D >= x i (1 - 2e) for x >= 0.
// - f >= o': then x >= m, and E <= (x - m)(1 + u)^2 i (1 - 4.9u), below
//   x i (1 - 2e) by m i (1 - 2u) or more: E <= D.
// - f < o': E <= 0, so only D < 0 with lowest < 0 matters, and
//   |E| >= (|x| + m) i (1 - 9u - 2e). Where D > lowest, |x| i < |lowest| (1 +
//   4e), and m i >= 16u |lowest| outweighs |x| i (9u + 4e): |E| >= |D|, E <= D.
//   Where D <= lowest, |x| i >= |lowest| (1 - 2e), and with m i >= 16u |lowest|
//   |E| >= |lowest|: E <= lowest.
// Below the normal range a float result is off by at most 2^-150, far
// inside m i >= 2^-120. An exit is the mirror image, i' = fl((1 + 6u) / (d
// +- slope)) and o' <= o - m, and the same steps give X >= DX where DX >=
// lowest (where f < o', DX > lowest is what bounds |x|). A negative inverse
// is the mirror image of a positive one (f, o and i negated). So a lower
// face's origin moves up by m, an upper face's down, whichever bound it gives.
//
// Overflow: a product beyond float range is +-infinity in float and beyond
// float range in double, where it can only stand above every finite limit or
// below lowest, and an entry of +infinity passes only where every exit is
// +infinity too, as the double ones then are beyond float range. The
// subtraction cannot overflow, as |face| + |o'| stays within float range
// (faceSize bounds every face of the tree), and no term is NaN: faces and
// origins are finite, the inverses normal floats. Where the direction lies
// within the slope of 0 the upper face's exit origin stays -infinity, its
// term +infinity. A ray whose constants do not fit (a tiny slope's inverse,
// origins beyond float range) keeps the double test.
template <typename Real>
struct Slabs {
    // Where in a WideNode's bounds, in floats, the lanes of the face giving
    // the entry and of the one giving the exit start, set once per ray.
    int entryFace[3];
    int exitFace[3];
    Real entryOrigin[3];
    Real entryInverse[3];
    Real exitOrigin[3];
    Real exitInverse[3];
    Real lowest;
};

using LaneSlabs = Slabs<double>;
using FloatSlabs = Slabs<float>;

// The first float of the lanes of a side's face along axis in WideNode::bounds.
constexpr int LaneSlabs_face(int side, int axis)
{
    return (side * 3 + axis) * WideNode_width;
}

// One axis of the set-up: the face the cone enters by (side 0 the lower, 1
// the upper) and each face's start and inverse.
template <typename Real>
[[gnu::always_inline]] inline void Slabs_setAxis(Slabs<Real>& slabs, int axis, int entrySide, double entryOrigin,
                                                 double entryInverse, double exitOrigin, double exitInverse)
{
    slabs.entryFace[axis] = LaneSlabs_face(entrySide, axis);
    slabs.exitFace[axis] = LaneSlabs_face(1 - entrySide, axis);
    slabs.entryOrigin[axis] = static_cast<Real>(entryOrigin);
    slabs.entryInverse[axis] = static_cast<Real>(entryInverse);
    slabs.exitOrigin[axis] = static_cast<Real>(exitOrigin);
    slabs.exitInverse[axis] = static_cast<Real>(exitInverse);
}

// The faces of every axis, the lower face's origin moved up by pad and the
// upper's down, the inverses of an entry and of an exit scaled: 1 and 1 for
// the double test. A float set-up has its values checked to fit first.
template <typename Real>
[[gnu::always_inline]] inline void Slabs_setAxes(Slabs<Real>& slabs, Ray ray, double slope, double pad,
                                                 double entryScale, double exitScale)
{
    const double origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    for (int axis = 0; axis < 3; ++axis) {
        // The slope is off every float value, so neither is 0.
        const double plus = direction[axis] + slope;
        const double minus = direction[axis] - slope;
        const double lowerOrigin = origin[axis] + pad;
        const double upperOrigin = origin[axis] - pad;
        if (minus > 0.0)
            Slabs_setAxis(slabs, axis, 0, lowerOrigin, entryScale / plus, upperOrigin, exitScale / minus);
        else if (plus < 0.0)
            Slabs_setAxis(slabs, axis, 1, upperOrigin, entryScale / minus, lowerOrigin, exitScale / plus);
        else
            Slabs_setAxis(slabs, axis, 0, lowerOrigin, entryScale / plus, -infinity, 1.0);
    }
}

// max and min of doubles as single instructions: the compiler would branch
// on some, and the set-up runs once per ray on rays of every direction.
[[gnu::always_inline]] inline double Double_max(double a, double b)
{
    return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(a), _mm_set_sd(b)));
}

[[gnu::always_inline]] inline double Double_min(double a, double b)
{
    return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(a), _mm_set_sd(b)));
}

// The largest |component| of v, in double.
[[gnu::always_inline]] inline double Vector_largestMagnitude(Vector v)
{
    return Double_max(Double_max(std::fabs(double{v.x}), std::fabs(double{v.y})), std::fabs(double{v.z}));
}

// The double test's pad, with the largest |origin| component.
[[gnu::always_inline]] inline double Slabs_pad(Ray ray, double slope, double lowestDistance, double* originSize)
{
    *originSize = Vector_largestMagnitude(ray.origin);
    // Distances down to lowestDistance need the slack of |t|, which a pad of
    // twice the slope times |lowestDistance| gives for t in [lowest, 0].
    return Bounds_originSlope * *originSize + 2.0 * slope * -lowestDistance + 1e-30;
}

LaneSlabs LaneSlabs_create(Ray ray, double slope, double lowestDistance)
{
    double originSize;
    LaneSlabs slabs;
    Slabs_setAxes(slabs, ray, slope, Slabs_pad(ray, slope, lowestDistance, &originSize), 1.0, 1.0);
    slabs.lowest = lowestDistance;
    return slabs;
}

constexpr double FloatSlabs_unit = 0x1p-24;

// The float test's set-up for ray in a tree of slope and lowestDistance (a
// float, as the trees' are) whose faces lie within faceSize of 0; false
// where the ray keeps the double test. Inlined into each walk: the set-up is
// then built where the box tests read it instead of being returned through
// memory from a call.
[[gnu::always_inline]] inline bool FloatSlabs_create(Ray ray, double slope, double lowestDistance, float faceSize,
                                                     FloatSlabs* floats)
{
    double originSize;
    const double pad = Slabs_pad(ray, slope, lowestDistance, &originSize);
    const double directionSize = Vector_largestMagnitude(ray.direction);
    // 16u M / |i| with |1 / i| = |d +- slope| (1 +- e) <= (max |d| + slope)(1 + 2^-40).
    const double margin = 16.0 * FloatSlabs_unit * Double_max(std::fabs(lowestDistance), 0x1p-100) *
                          ((directionSize + slope) * (1.0 + 0x1p-40));
    const double floatPad = pad + (margin + 0x1p-23 * (originSize + pad) + 0x1p-140);
    // Every |d +- slope| the set-up divides by is at least ||d| - slope|, and
    // at most max |d| + slope: the inverses are normal floats. Rounding moves
    // each origin by at most 2^-24 of itself.
    const double gap = Double_min(Double_min(std::fabs(std::fabs(double{ray.direction.x}) - slope),
                                             std::fabs(std::fabs(double{ray.direction.y}) - slope)),
                                  std::fabs(std::fabs(double{ray.direction.z}) - slope));
    const double floatMax = std::numeric_limits<float>::max();
    if (!(gap >= 0x1p-125 && directionSize + slope <= 0x1p124 &&
          (originSize + floatPad) * (1.0 + 0x1p-22) + faceSize <= floatMax))
        return false;
    Slabs_setAxes(*floats, ray, slope, floatPad, 1.0 - 6.0 * FloatSlabs_unit, 1.0 + 6.0 * FloatSlabs_unit);
    floats->lowest = static_cast<float>(lowestDistance);
    return true;
}

// ---- What the walk does at a leaf.

template <typename Real>
struct StackEntry {
    Real entry;  // where the cone enters the child's box, never beyond the double test's entry
    int32_t child;
    int32_t count;  // leaf: its slots; 0: a node
};

// What a search counts for BVHCounts: nothing, which costs nothing, or its
// tests.
struct NoTally {
    void nodeTested() {}
    void objectsTested(int) {}
};

struct TestTally {
    uint64_t nodeTests = 0;
    uint64_t objectTests = 0;

    void nodeTested() { ++nodeTests; }
    void objectsTested(int count) { objectTests += static_cast<uint64_t>(count); }
};

// The nearest hit as asking every object in index order finds it.
template <typename Tally>
struct NearestSearch {
    Ray ray;
    RayLanes lanes;
    float bestDistance;  // the walk's limit too
    int32_t bestIndex;
    Tally& tally;

    [[gnu::always_inline]] void consider(float distance, int32_t index)
    {
        if (distance < bestDistance || (bestIndex >= 0 && distance == bestDistance && index < bestIndex)) {
            bestIndex = index;
            bestDistance = distance;
        }
    }

    [[gnu::always_inline]] void visitRecords(const RecordList& list)
    {
        tally.objectsTested(list.count);
        const unsigned char* record = list.records;
        for (int32_t k = 0; k < list.count; ++k, record += list.recordSize) {
            float distance;
            if (Record_distance(record, ray, &distance))
                consider(distance, Record_object(record));
        }
    }

    [[gnu::always_inline]] bool visitSlots(const unsigned char* packets, int32_t packetSize, int32_t first,
                                           int32_t count)
    {
        return Slots_visit(packets, packetSize, first, count, [&](const unsigned char* packet, int tested) {
            tally.objectsTested(__builtin_popcount(static_cast<unsigned>(tested)));
            __m128 distances;
            int hits = Packet_hits(packet, tested, lanes, distances);
            if (hits == 0)
                return false;
            float distance[Packet_width];
            _mm_storeu_ps(distance, distances);
            for (; hits != 0; hits &= hits - 1) {
                const int lane = __builtin_ctz(static_cast<unsigned>(hits));
                consider(distance[lane], Record_object(packet + lane * sizeof(RecordHeader)));
            }
            return false;
        });
    }
};

template <typename Tally>
struct OcclusionSearch {
    Ray ray;
    RayLanes lanes;
    float limit;
    Tally& tally;

    [[gnu::always_inline]] bool visitRecords(const RecordList& list)
    {
        const unsigned char* record = list.records;
        for (int32_t k = 0; k < list.count; ++k, record += list.recordSize) {
            tally.objectsTested(1);
            float distance;
            if (Record_distance(record, ray, &distance) && distance < limit)
                return true;
        }
        return false;
    }

    [[gnu::always_inline]] bool visitSlots(const unsigned char* packets, int32_t packetSize, int32_t first,
                                           int32_t count)
    {
        const __m128 limits = _mm_set1_ps(limit);
        return Slots_visit(packets, packetSize, first, count, [&](const unsigned char* packet, int tested) {
            tally.objectsTested(__builtin_popcount(static_cast<unsigned>(tested)));
            __m128 distances;
            const int hits = Packet_hits(packet, tested, lanes, distances);
            return (hits & _mm_movemask_ps(_mm_cmplt_ps(distances, limits))) != 0;
        });
    }
};

// ---- The walk, once for each instruction set: the same source over lanes
// of floats, or of doubles for the rays that keep the double test, each
// operation the IEEE operation lane by lane.

namespace portable {

// Two SSE registers of four lanes each.
struct FloatLanes {
    using Real = float;
    struct Vector {
        __m128 part[2];
    };

    [[gnu::always_inline]] static Vector splat(float x)
    {
        const __m128 v = _mm_set1_ps(x);
        return {{v, v}};
    }
    // (face - origin) * inverse
    [[gnu::always_inline]] static Vector face(const float* face, float origin, float inverse)
    {
        const __m128 o = _mm_set1_ps(origin);
        const __m128 i = _mm_set1_ps(inverse);
        return {{_mm_mul_ps(_mm_sub_ps(_mm_load_ps(face), o), i), _mm_mul_ps(_mm_sub_ps(_mm_load_ps(face + 4), o), i)}};
    }
    // t > entry ? t : entry, as max(entry, t) in scalar code.
    [[gnu::always_inline]] static Vector max(Vector entry, Vector t)
    {
        return {{_mm_max_ps(t.part[0], entry.part[0]), _mm_max_ps(t.part[1], entry.part[1])}};
    }
    // t < exit ? t : exit, as min(exit, t) in scalar code.
    [[gnu::always_inline]] static Vector min(Vector exit, Vector t)
    {
        return {{_mm_min_ps(t.part[0], exit.part[0]), _mm_min_ps(t.part[1], exit.part[1])}};
    }
    // Bit i set where lane i of a <= lane i of b.
    [[gnu::always_inline]] static int lessEqual(Vector a, Vector b)
    {
        return _mm_movemask_ps(_mm_cmple_ps(a.part[0], b.part[0])) |
               _mm_movemask_ps(_mm_cmple_ps(a.part[1], b.part[1])) << 4;
    }
    [[gnu::always_inline]] static void store(float* out, Vector v)
    {
        _mm_storeu_ps(out, v.part[0]);
        _mm_storeu_ps(out + 4, v.part[1]);
    }
};

// Four SSE registers of two lanes each.
struct DoubleLanes {
    using Real = double;
    struct Vector {
        __m128d part[4];
    };

    [[gnu::always_inline]] static Vector splat(double x)
    {
        const __m128d v = _mm_set1_pd(x);
        return {{v, v, v, v}};
    }
    // (face - origin) * inverse
    [[gnu::always_inline]] static Vector face(const float* face, double origin, double inverse)
    {
        const __m128d o = _mm_set1_pd(origin);
        const __m128d i = _mm_set1_pd(inverse);
        Vector t;
        for (int k = 0; k < 2; ++k) {
            const __m128 floats = _mm_load_ps(face + 4 * k);
            t.part[2 * k] = _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(floats), o), i);
            t.part[2 * k + 1] = _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(floats, floats)), o), i);
        }
        return t;
    }
    // t > entry ? t : entry, as max(entry, t) in scalar code.
    [[gnu::always_inline]] static Vector max(Vector entry, Vector t)
    {
        for (int k = 0; k < 4; ++k)
            entry.part[k] = _mm_max_pd(t.part[k], entry.part[k]);
        return entry;
    }
    // t < exit ? t : exit, as min(exit, t) in scalar code.
    [[gnu::always_inline]] static Vector min(Vector exit, Vector t)
    {
        for (int k = 0; k < 4; ++k)
            exit.part[k] = _mm_min_pd(t.part[k], exit.part[k]);
        return exit;
    }
    // Bit i set where lane i of a <= lane i of b.
    [[gnu::always_inline]] static int lessEqual(Vector a, Vector b)
    {
        int bits = 0;
        for (int k = 0; k < 4; ++k)
            bits |= _mm_movemask_pd(_mm_cmple_pd(a.part[k], b.part[k])) << (2 * k);
        return bits;
    }
    [[gnu::always_inline]] static void store(double* out, Vector v)
    {
        for (int k = 0; k < 4; ++k)
            _mm_storeu_pd(out + 2 * k, v.part[k]);
    }
};

#include "render/WideBVHWalk.inc"

}  // namespace portable

// Everything defined from here to the end of the namespace is compiled for AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace avx2 {

// One AVX register of eight lanes.
struct FloatLanes {
    using Real = float;
    using Vector = __m256;

    [[gnu::always_inline]] static Vector splat(float x) { return _mm256_set1_ps(x); }
    [[gnu::always_inline]] static Vector face(const float* face, float origin, float inverse)
    {
        return _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(face), _mm256_set1_ps(origin)), _mm256_set1_ps(inverse));
    }
    [[gnu::always_inline]] static Vector max(Vector entry, Vector t) { return _mm256_max_ps(t, entry); }
    [[gnu::always_inline]] static Vector min(Vector exit, Vector t) { return _mm256_min_ps(t, exit); }
    [[gnu::always_inline]] static int lessEqual(Vector a, Vector b)
    {
        return _mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_LE_OQ));
    }
    [[gnu::always_inline]] static void store(float* out, Vector v) { _mm256_storeu_ps(out, v); }
};

// Two AVX registers of four lanes each.
struct DoubleLanes {
    using Real = double;
    struct Vector {
        __m256d low;
        __m256d high;
    };

    [[gnu::always_inline]] static Vector splat(double x) { return {_mm256_set1_pd(x), _mm256_set1_pd(x)}; }
    [[gnu::always_inline]] static Vector face(const float* face, double origin, double inverse)
    {
        const __m256d o = _mm256_set1_pd(origin);
        const __m256d i = _mm256_set1_pd(inverse);
        return {_mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(_mm_load_ps(face)), o), i),
                _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(_mm_load_ps(face + 4)), o), i)};
    }
    [[gnu::always_inline]] static Vector max(Vector entry, Vector t)
    {
        return {_mm256_max_pd(t.low, entry.low), _mm256_max_pd(t.high, entry.high)};
    }
    [[gnu::always_inline]] static Vector min(Vector exit, Vector t)
    {
        return {_mm256_min_pd(t.low, exit.low), _mm256_min_pd(t.high, exit.high)};
    }
    [[gnu::always_inline]] static int lessEqual(Vector a, Vector b)
    {
        return _mm256_movemask_pd(_mm256_cmp_pd(a.low, b.low, _CMP_LE_OQ)) |
               _mm256_movemask_pd(_mm256_cmp_pd(a.high, b.high, _CMP_LE_OQ)) << 4;
    }
    [[gnu::always_inline]] static void store(double* out, Vector v)
    {
        _mm256_storeu_pd(out, v.low);
        _mm256_storeu_pd(out + 4, v.high);
    }
};

#include "render/WideBVHWalk.inc"

}  // namespace avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace

WideBVH WideBVH_createFromBVH(BVH bvh, ObjectArray objects, TaskPool& pool)
{
    WideBVH wide{};
    const auto releaseAll = [&] {
        WideBVH_destroy(wide);
        BVH_destroy(bvh);
    };
    try {
        if (objects.count > RecordHeader_maxObjects)
            Error_raise(WideBVH_outOfMemoryMessage);
        const std::vector<uint8_t> kinds = Objects_kinds(objects, pool);
        for (int tree = 0; tree < 2; ++tree)
            WideTree_create(wide.trees[tree], bvh.trees[tree], objects, kinds, pool);
        wide.unbounded.count = bvh.unboundedCount;
        wide.unbounded.records =
            Records_create(objects, bvh.unbounded, bvh.unboundedCount, &wide.unbounded.recordSize);
    } catch (const std::bad_alloc&) {
        releaseAll();
        Error_raise(WideBVH_outOfMemoryMessage);
    } catch (...) {
        releaseAll();
        throw;
    }
    BVH_destroy(bvh);
    return wide;
}

void WideBVH_destroy(WideBVH wide)
{
    for (const WideTree& tree : wide.trees) {
        std::free(tree.nodes);
        std::free(tree.packets);
    }
    std::free(wide.unbounded.records);
}

// search(tally) with the tally the BVH asks for: its counts, when it keeps
// them, get the search's tests.
template <typename Search>
auto WideBVH_tallied(const WideBVH& wide, Search search)
{
    if (wide.counts == nullptr) {
        NoTally none;
        return search(none);
    }
    TestTally tally;
    const auto result = search(tally);
    wide.counts->nodeTests.fetch_add(tally.nodeTests, std::memory_order_relaxed);
    wide.counts->objectTests.fetch_add(tally.objectTests, std::memory_order_relaxed);
    return result;
}

int32_t WideBVH_nearestHit(const WideBVH* wide, ObjectArray objects, Ray ray, HitData* hit, InstructionSet set)
{
    const int32_t index = WideBVH_tallied(*wide, [&](auto& tally) {
        return set == InstructionSet::avx2 ? avx2::WideBVH_nearestIndex(*wide, ray, tally)
                                           : portable::WideBVH_nearestIndex(*wide, ray, tally);
    });
    // The whole hit only for the winner, from the object itself.
    if (index >= 0)
        *hit = objects.items[index]->hitData(objects.items[index], ray);
    return index;
}

int WideBVH_isOccluded(const WideBVH* wide, Ray ray, float limit, InstructionSet set)
{
    const bool occluded = WideBVH_tallied(*wide, [&](auto& tally) {
        return set == InstructionSet::avx2 ? avx2::WideBVH_occluded(*wide, ray, limit, tally)
                                           : portable::WideBVH_occluded(*wide, ray, limit, tally);
    });
    return occluded ? 1 : 0;
}

int WideBVH_overlappingLanes(const WideNode* node, Ray ray, double slope, float lowestDistance, float limit,
                             InstructionSet set)
{
    const bool onAvx2 = set == InstructionSet::avx2;
    FloatSlabs floats;
    if (FloatSlabs_create(ray, slope, lowestDistance, WideNode_faceSize(*node), &floats))
        return onAvx2 ? avx2::Slabs_overlappingLanes<avx2::FloatLanes>(floats, *node, limit)
                      : portable::Slabs_overlappingLanes<portable::FloatLanes>(floats, *node, limit);
    const LaneSlabs slabs = LaneSlabs_create(ray, slope, lowestDistance);
    return onAvx2 ? avx2::Slabs_overlappingLanes<avx2::DoubleLanes>(slabs, *node, limit)
                  : portable::Slabs_overlappingLanes<portable::DoubleLanes>(slabs, *node, limit);
}
