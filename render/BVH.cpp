#include "render/BVH.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "geometry/Bounds.h"
#include "geometry/Error.h"

namespace {

constexpr int BVH_binCount = 12;
constexpr int BVH_maxLeafCount = 4;
// Relative to one node test; an object's own test costs a call and a few
// roots or divisions.
constexpr float BVH_objectCost = 2.0f;
// From this depth on, splits are at the median, so that the depth stays far
// below what a search's stack holds whatever the heuristic would have done.
constexpr int BVH_medianDepth = 48;

const char* const BVH_outOfMemoryMessage = "Out of memory building the object hierarchy";

struct Box {
    float lower[3];
    float upper[3];
};

struct BuildItem {
    Box box;
    int32_t index;
};

Box Box_empty()
{
    const float infinity = std::numeric_limits<float>::infinity();
    return {{infinity, infinity, infinity}, {-infinity, -infinity, -infinity}};
}

void Box_include(Box& box, const Box& other)
{
    for (int axis = 0; axis < 3; ++axis) {
        box.lower[axis] = std::min(box.lower[axis], other.lower[axis]);
        box.upper[axis] = std::max(box.upper[axis], other.upper[axis]);
    }
}

float Box_centroid(const Box& box, int axis)
{
    return 0.5f * box.lower[axis] + 0.5f * box.upper[axis];
}

// Half the surface area, in double: the boxes may be huge.
double Box_area(const Box& box)
{
    if (box.lower[0] > box.upper[0])
        return 0.0;
    const double dx = double{box.upper[0]} - box.lower[0];
    const double dy = double{box.upper[1]} - box.lower[1];
    const double dz = double{box.upper[2]} - box.lower[2];
    return dx * dy + dy * dz + dz * dx;
}

template <typename T>
T* BVH_allocate(std::size_t count)
{
    T* memory = static_cast<T*>(std::malloc(std::max<std::size_t>(count, 1) * sizeof(T)));
    if (memory == nullptr)
        Error_raise(BVH_outOfMemoryMessage);
    return memory;
}

// Gives back the unused tail of a block; keeps the block if that fails.
template <typename T>
T* BVH_shrink(T* memory, std::size_t count)
{
    T* shrunk = static_cast<T*>(std::realloc(memory, std::max<std::size_t>(count, 1) * sizeof(T)));
    return shrunk != nullptr ? shrunk : memory;
}

struct Builder {
    BuildItem* items;
    BVHNode* nodes;
    int32_t nodeCount;
};

struct Split {
    int axis;
    int32_t middle;  // items [begin, middle) go to the first child
};

Split Builder_medianSplit(Builder& builder, int32_t begin, int32_t end, const Box& centroids)
{
    int axis = 0;
    for (int candidate = 1; candidate < 3; ++candidate)
        if (centroids.upper[candidate] - centroids.lower[candidate] >
            centroids.upper[axis] - centroids.lower[axis])
            axis = candidate;
    const int32_t middle = begin + (end - begin) / 2;
    std::nth_element(builder.items + begin, builder.items + middle, builder.items + end,
                     [axis](const BuildItem& a, const BuildItem& b) {
                         return Box_centroid(a.box, axis) < Box_centroid(b.box, axis);
                     });
    return {axis, middle};
}

// The bin of a box's centroid among the centroids spanning [low, low + extent] on axis.
int Builder_binOf(const Box& box, int axis, float low, float extent)
{
    return std::min(BVH_binCount - 1, static_cast<int>(BVH_binCount * ((Box_centroid(box, axis) - low) / extent)));
}

// The binned surface-area heuristic over all three axes; middle == begin when
// a leaf costs no more than the best split.
Split Builder_chooseSplit(Builder& builder, int32_t begin, int32_t end, const Box& nodeBox,
                          const Box& centroids)
{
    const int32_t count = end - begin;
    double bestCost = BVH_objectCost * count;
    int bestAxis = -1;
    int bestBin = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const float low = centroids.lower[axis];
        const float extent = centroids.upper[axis] - low;
        if (!(extent > 0.0f))
            continue;
        int32_t binCounts[BVH_binCount] = {};
        Box binBoxes[BVH_binCount];
        std::fill(std::begin(binBoxes), std::end(binBoxes), Box_empty());
        for (int32_t i = begin; i < end; ++i) {
            const int bin = Builder_binOf(builder.items[i].box, axis, low, extent);
            ++binCounts[bin];
            Box_include(binBoxes[bin], builder.items[i].box);
        }
        // Sweep from the right, then from the left, pricing each boundary.
        double rightCost[BVH_binCount];
        Box right = Box_empty();
        int32_t rightCount = 0;
        for (int bin = BVH_binCount - 1; bin > 0; --bin) {
            Box_include(right, binBoxes[bin]);
            rightCount += binCounts[bin];
            rightCost[bin] = rightCount * Box_area(right);
        }
        Box left = Box_empty();
        int32_t leftCount = 0;
        const double area = Box_area(nodeBox);
        for (int bin = 1; bin < BVH_binCount; ++bin) {
            Box_include(left, binBoxes[bin - 1]);
            leftCount += binCounts[bin - 1];
            if (leftCount == 0 || leftCount == count)
                continue;
            const double cost = 1.0 + BVH_objectCost * (leftCount * Box_area(left) + rightCost[bin]) / area;
            if (cost < bestCost) {
                bestCost = cost;
                bestAxis = axis;
                bestBin = bin;
            }
        }
    }
    if (bestAxis < 0) {
        if (count <= BVH_maxLeafCount)
            return {0, begin};
        // No boundary separates the centroids, or none pays: leaves stay small.
        return Builder_medianSplit(builder, begin, end, centroids);
    }
    const float low = centroids.lower[bestAxis];
    const float extent = centroids.upper[bestAxis] - low;
    BuildItem* middle = std::partition(builder.items + begin, builder.items + end, [&](const BuildItem& item) {
        return Builder_binOf(item.box, bestAxis, low, extent) < bestBin;
    });
    return {bestAxis, static_cast<int32_t>(middle - builder.items)};
}

void Builder_build(Builder& builder, int32_t begin, int32_t end, int depth)
{
    const int32_t nodeIndex = builder.nodeCount++;
    Box nodeBox = Box_empty();
    Box centroids = Box_empty();
    for (int32_t i = begin; i < end; ++i) {
        const Box& box = builder.items[i].box;
        Box_include(nodeBox, box);
        for (int axis = 0; axis < 3; ++axis) {
            centroids.lower[axis] = std::min(centroids.lower[axis], Box_centroid(box, axis));
            centroids.upper[axis] = std::max(centroids.upper[axis], Box_centroid(box, axis));
        }
    }
    BVHNode& node = builder.nodes[nodeIndex];
    std::copy(std::begin(nodeBox.lower), std::end(nodeBox.lower), node.lower);
    std::copy(std::begin(nodeBox.upper), std::end(nodeBox.upper), node.upper);

    const int32_t count = end - begin;
    Split split{0, begin};
    if (count > 1)
        split = depth >= BVH_medianDepth ? Builder_medianSplit(builder, begin, end, centroids)
                                         : Builder_chooseSplit(builder, begin, end, nodeBox, centroids);
    if (split.middle == begin) {
        node.offset = begin;
        node.count = static_cast<uint16_t>(count);
        node.axis = 0;
        return;
    }
    Builder_build(builder, begin, split.middle, depth + 1);
    const int32_t secondChild = builder.nodeCount;
    Builder_build(builder, split.middle, end, depth + 1);
    BVHNode& parent = builder.nodes[nodeIndex];
    parent.offset = secondChild;
    parent.count = 0;
    parent.axis = static_cast<uint16_t>(split.axis);
}

// Flat objects' slopes are a few float roundings; a sphere's is far larger.
int BVH_treeOf(const Bounds& bounds)
{
    return bounds.slope <= 0x1p-16 ? 0 : 1;
}

// Takes over items, a block of its own.
BVHTree BVHTree_create(BuildItem* items, int32_t count, double slope, double lowestDistance)
{
    // At most 2n - 1 nodes; the pages a smaller tree never touches cost nothing.
    Builder builder{items, BVH_allocate<BVHNode>(2 * static_cast<std::size_t>(count)), 0};
    if (count > 0)
        Builder_build(builder, 0, count, 0);
    // The object indices, in leaf order, replace the items in their own
    // memory: index i lands at or before where item i starts.
    auto* order = reinterpret_cast<int32_t*>(items);
    for (int32_t i = 0; i < count; ++i)
        order[i] = items[i].index;
    order = BVH_shrink(order, static_cast<std::size_t>(count));
    // Off every float value (and every direction component), so that no
    // direction component plus or minus it is 0.
    const double nudgedSlope = slope * (1.0 + 0x1p-30) + 0x1p-60;
    return {BVH_shrink(builder.nodes, static_cast<std::size_t>(builder.nodeCount)), builder.nodeCount, order,
            nudgedSlope, lowestDistance};
}

void BVHTree_destroy(BVHTree tree)
{
    std::free(tree.nodes);
    std::free(tree.order);
}

}  // namespace

BVH BVH_create(ObjectArray objects)
{
    int32_t counts[2] = {0, 0};
    int32_t unboundedCount = 0;
    for (int32_t i = 0; i < objects.count; ++i) {
        const Object* object = objects.items[i];
        const Bounds bounds = object->bounds(object);
        if (!Bounds_isFinite(bounds))
            ++unboundedCount;
        else
            ++counts[BVH_treeOf(bounds)];
    }
    BuildItem* items[2] = {BVH_allocate<BuildItem>(static_cast<std::size_t>(counts[0])),
                           BVH_allocate<BuildItem>(static_cast<std::size_t>(counts[1]))};
    int32_t* unbounded = BVH_allocate<int32_t>(static_cast<std::size_t>(unboundedCount));
    int32_t filled[2] = {0, 0};
    unboundedCount = 0;
    double slopes[2] = {0.0, 0.0};
    double lowestDistances[2] = {0.0, 0.0};
    for (int32_t i = 0; i < objects.count; ++i) {
        const Object* object = objects.items[i];
        const Bounds bounds = object->bounds(object);
        if (!Bounds_isFinite(bounds)) {
            unbounded[unboundedCount++] = i;
            continue;
        }
        const int tree = BVH_treeOf(bounds);
        items[tree][filled[tree]++] = {{{bounds.lower.x, bounds.lower.y, bounds.lower.z},
                                        {bounds.upper.x, bounds.upper.y, bounds.upper.z}},
                                       i};
        slopes[tree] = std::max(slopes[tree], double{bounds.slope});
        lowestDistances[tree] = std::min(lowestDistances[tree], double{bounds.lowestDistance});
    }
    return {{BVHTree_create(items[0], counts[0], slopes[0], lowestDistances[0]),
             BVHTree_create(items[1], counts[1], slopes[1], lowestDistances[1])},
            unbounded,
            unboundedCount};
}

void BVH_destroy(BVH bvh)
{
    for (const BVHTree& tree : bvh.trees)
        BVHTree_destroy(tree);
    std::free(bvh.unbounded);
}

int BVH_acceptsRay(Ray ray)
{
    const double origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const double lengthSquared =
        direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2];
    const bool originModerate = std::fabs(origin[0]) <= Bounds_maxOrigin &&
                                std::fabs(origin[1]) <= Bounds_maxOrigin &&
                                std::fabs(origin[2]) <= Bounds_maxOrigin;
    return originModerate && std::fabs(lengthSquared - 1.0) <= Bounds_directionTolerance ? 1 : 0;
}
