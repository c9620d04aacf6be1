#include "render/BVH.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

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
// The unit of work over objects and items. What a chunk computes, and the
// order in which chunks' results are combined, are the same on any number of
// threads; so is every tree.
constexpr int32_t BVH_chunkSize = 8192;
// Below the top of a tree, whole subtrees go to the threads as tasks: several
// per thread, so that uneven ones even out, and none smaller than this.
constexpr int32_t BVH_minTaskSize = 256;
constexpr int BVH_tasksPerThread = 8;

const char* const BVH_outOfMemoryMessage = "Out of memory building the object hierarchy";

// Three coordinates in lanes 0 to 2 of one register where the target has
// one, each lane computed as the lone float would be. Lane 3 is kept 0 where
// it takes part in arithmetic, and is never read.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

Float4 Float4_min(Float4 a, Float4 b)
{
    return b < a ? b : a;
}

Float4 Float4_max(Float4 a, Float4 b)
{
    return a < b ? b : a;
}

struct Box {
    Float4 lower;
    Float4 upper;
};

// 28 bytes: the box as the object's bounds give it, and the object's index.
struct BuildItem {
    float lower[3];
    float upper[3];
    int32_t index;
};
static_assert(sizeof(BuildItem) == 28);

Box Box_empty()
{
    const float infinity = std::numeric_limits<float>::infinity();
    return {Float4{infinity, infinity, infinity, 0.0f}, Float4{-infinity, -infinity, -infinity, 0.0f}};
}

Box Box_ofItem(const BuildItem& item)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&item);
    Float4 lower;
    Float4 upper;
    std::memcpy(&lower, bytes + offsetof(BuildItem, lower), sizeof lower);
    std::memcpy(&upper, bytes + offsetof(BuildItem, upper), sizeof upper);
    // Lane 3 held the next field; zero keeps arithmetic on it ordinary.
    const Int4 firstThree{-1, -1, -1, 0};
    return {reinterpret_cast<Float4>(reinterpret_cast<Int4>(lower) & firstThree),
            reinterpret_cast<Float4>(reinterpret_cast<Int4>(upper) & firstThree)};
}

void Box_include(Box& box, const Box& other)
{
    box.lower = Float4_min(box.lower, other.lower);
    box.upper = Float4_max(box.upper, other.upper);
}

Float4 Box_centroid(const Box& box)
{
    return 0.5f * box.lower + 0.5f * box.upper;
}

// Grows centroids, a box around centroids, to take in box's centroid.
void Box_includeCentroid(Box& centroids, const Box& box)
{
    const Float4 centroid = Box_centroid(box);
    centroids.lower = Float4_min(centroids.lower, centroid);
    centroids.upper = Float4_max(centroids.upper, centroid);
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

struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using Block = std::unique_ptr<T[], FreeDeleter>;

// Whether one thread fills the build's blocks: they are then faulted in as
// they are mapped.
bool BVH_fillsAlone(const TaskPool& pool)
{
    return pool.threadCount() == 1;
}

int64_t BVH_chunkCount(int32_t count)
{
    return (int64_t{count} + BVH_chunkSize - 1) / BVH_chunkSize;
}

// Calls visit(chunk, begin, end) on the pool's threads for each chunk
// [begin, end) of the indices [0, count).
template <typename Visit>
void BVH_runChunks(TaskPool& pool, int32_t count, const Visit& visit)
{
    pool.run(BVH_chunkCount(count), [&](int64_t chunk) {
        const auto begin = static_cast<int32_t>(chunk * BVH_chunkSize);
        visit(chunk, begin, std::min(count, begin + BVH_chunkSize));
    });
}

// Where a centroid falls among the bins of each axis: the same function bins
// a node's items and then sends them to the two sides of the chosen boundary.
struct BinGrid {
    Float4 low;
    Float4 scale;  // bins per unit; 0 along an axis the centroids do not spread along
};

BinGrid BinGrid_create(const Box& centroids)
{
    BinGrid grid{centroids.lower, Float4{0.0f, 0.0f, 0.0f, 0.0f}};
    grid.low[3] = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float extent = centroids.upper[axis] - centroids.lower[axis];
        const float scale = BVH_binCount / extent;
        // A spread so small that its scale overflows is no spread to bin.
        grid.scale[axis] = extent > 0.0f && std::isfinite(scale) ? scale : 0.0f;
    }
    return grid;
}

// The box's bin along each axis.
Int4 BinGrid_bins(const BinGrid& grid, const Box& box)
{
    const Int4 bins = __builtin_convertvector((Box_centroid(box) - grid.low) * grid.scale, Int4);
    return bins < BVH_binCount - 1 ? bins : BVH_binCount - 1;
}

// Each item lies in one bin of every axis. Only the bins marked used hold a
// box and a count: most nodes have few items, and clearing all the bins
// would cost them more than binning.
struct Bins {
    uint32_t used[3];  // bit b: bin b holds items
    Box boxes[3][BVH_binCount];
    int32_t counts[3][BVH_binCount];
};

void Bins_clear(Bins& bins)
{
    std::fill(std::begin(bins.used), std::end(bins.used), 0u);
}

void Bins_include(Bins& bins, int axis, int bin, const Box& box, int32_t count)
{
    const uint32_t bit = 1u << bin;
    if ((bins.used[axis] & bit) == 0) {
        bins.used[axis] |= bit;
        bins.boxes[axis][bin] = box;
        bins.counts[axis][bin] = count;
        return;
    }
    Box_include(bins.boxes[axis][bin], box);
    bins.counts[axis][bin] += count;
}

// Calls visit(bin) for each used bin of the axis below limit, in order.
template <typename Visit>
void Bins_eachUsed(const Bins& bins, int axis, int limit, Visit visit)
{
    for (uint32_t left = bins.used[axis] & ((1u << limit) - 1u); left != 0; left &= left - 1u)
        visit(std::countr_zero(left));
}

void Bins_merge(Bins& bins, const Bins& other)
{
    for (int axis = 0; axis < 3; ++axis)
        Bins_eachUsed(other, axis, BVH_binCount, [&](int bin) {
            Bins_include(bins, axis, bin, other.boxes[axis][bin], other.counts[axis][bin]);
        });
}

// A run of neighbouring items in one bin of an axis, gathered in registers.
struct BinRun {
    int bin;
    int32_t count;
    Box box;
};

// Takes the item in its bin of the axis into the axis's run, or ends the
// run in the bins and starts the next.
void BinRun_add(Bins& bins, int axis, BinRun& run, int bin, const Box& box)
{
    if (bin == run.bin) {
        Box_include(run.box, box);
        ++run.count;
        return;
    }
    Bins_include(bins, axis, run.bin, run.box, run.count);
    run = {bin, 1, box};
}

// Bins items [begin, end) along the three axes in one pass. Neighbouring
// items mostly share a bin, and updating the bin itself for each would make
// every item wait for the last one's store; so each axis gathers its current
// run in registers and puts it into its bin when the run ends. The boxes come
// out the same: a box's min and max keep the first of equal values either way.
void Bins_add(Bins& bins, const BuildItem* items, int32_t begin, int32_t end, const BinGrid& grid)
{
    if (begin == end)
        return;
    const Box first = Box_ofItem(items[begin]);
    const Int4 firstBins = BinGrid_bins(grid, first);
    BinRun x{firstBins[0], 1, first};
    BinRun y{firstBins[1], 1, first};
    BinRun z{firstBins[2], 1, first};
    for (int32_t i = begin + 1; i < end; ++i) {
        const Box box = Box_ofItem(items[i]);
        const Int4 itemBins = BinGrid_bins(grid, box);
        BinRun_add(bins, 0, x, itemBins[0], box);
        BinRun_add(bins, 1, y, itemBins[1], box);
        BinRun_add(bins, 2, z, itemBins[2], box);
    }
    Bins_include(bins, 0, x.bin, x.box, x.count);
    Bins_include(bins, 1, y.bin, y.box, y.count);
    Bins_include(bins, 2, z.bin, z.box, z.count);
}

// A node's bins: its chunks binned one by one and merged in order, as when
// the chunks are binned on several threads.
void Bins_ofRange(Bins& bins, const BuildItem* items, int32_t begin, int32_t end, const BinGrid& grid)
{
    Bins_clear(bins);
    if (end - begin <= BVH_chunkSize) {
        Bins_add(bins, items, begin, end, grid);
        return;
    }
    Bins chunk;
    for (int32_t first = begin; first < end; first += std::min(BVH_chunkSize, end - first)) {
        Bins_clear(chunk);
        Bins_add(chunk, items, first, first + std::min(BVH_chunkSize, end - first), grid);
        Bins_merge(bins, chunk);
    }
}

// How a node divides: along an axis's bins, at the median, or not at all.
enum class Way { leaf, bins, median };

struct Split {
    Way way;
    int axis;
    int bin;  // items in bins below it go to the first child
};

// The binned surface-area heuristic over all three axes. Only boundaries
// between bins that hold items are priced: those in a run of empty bins divide
// the items alike, and the first of them stands for the run.
Split Builder_chooseSplit(const Bins& bins, int32_t count, const BinGrid& grid)
{
    Box nodeBox = Box_empty();
    Bins_eachUsed(bins, 0, BVH_binCount, [&](int bin) { Box_include(nodeBox, bins.boxes[0][bin]); });
    // Half the areas of the two sides weighted by their counts, the part of
    // the cost that differs between boundaries.
    double bestWeight = std::numeric_limits<double>::infinity();
    Split best{Way::bins, -1, 0};
    for (int axis = 0; axis < 3; ++axis) {
        if (grid.scale[axis] == 0.0f)
            continue;
        int used[BVH_binCount];
        int usedCount = 0;
        Bins_eachUsed(bins, axis, BVH_binCount, [&](int bin) { used[usedCount++] = bin; });
        // Sweep from the right, then from the left.
        double rightWeight[BVH_binCount];
        Box right = Box_empty();
        int32_t rightCount = 0;
        for (int k = usedCount - 1; k > 0; --k) {
            Box_include(right, bins.boxes[axis][used[k]]);
            rightCount += bins.counts[axis][used[k]];
            rightWeight[k] = rightCount * Box_area(right);
        }
        Box left = Box_empty();
        int32_t leftCount = 0;
        for (int k = 1; k < usedCount; ++k) {
            Box_include(left, bins.boxes[axis][used[k - 1]]);
            leftCount += bins.counts[axis][used[k - 1]];
            const double weight = leftCount * Box_area(left) + rightWeight[k];
            if (weight < bestWeight) {
                bestWeight = weight;
                best = {Way::bins, axis, used[k - 1] + 1};
            }
        }
    }
    const double cost = 1.0 + BVH_objectCost * bestWeight / Box_area(nodeBox);
    if (best.axis >= 0 && cost < BVH_objectCost * count)
        return best;
    // No boundary separates the centroids, or none pays: leaves stay small.
    return {count <= BVH_maxLeafCount ? Way::leaf : Way::median, 0, 0};
}

// How many of the binned items go to the split's first child.
int32_t Split_firstCount(const Split& split, const Bins& bins)
{
    int32_t count = 0;
    Bins_eachUsed(bins, split.axis, split.bin, [&](int bin) { count += bins.counts[split.axis][bin]; });
    return count;
}

bool Split_isFirst(const Split& split, const BinGrid& grid, const Box& box)
{
    return BinGrid_bins(grid, box)[split.axis] < split.bin;
}

// How a node's items divide: [begin, middle) go to the first child, the rest
// to the second, each side with the box around its centroids. middle == begin
// makes the node a leaf.
struct Division {
    int32_t middle;
    Box centroids[2];
};

Division Division_leaf(int32_t begin)
{
    return {begin, {Box_empty(), Box_empty()}};
}

// The block a node's items lie in, and one as large to move them through:
// a node's range of the one is worked through the same range of the other.
struct Builder {
    BuildItem* items;
    BuildItem* scratch;
};

// A tree's two blocks of items; the top's divisions move a node's items from
// the one to the other.
struct BuildBlocks {
    BuildItem* blocks[2];

    Builder builder(int block) const { return {blocks[block], blocks[1 - block]}; }
};

// The first side's items before the second side's, each side in the order it
// had: the one result, however the work is cut up.
Division Builder_partition(const Builder& builder, int32_t begin, int32_t end, const BinGrid& grid, Split split)
{
    Division division{begin, {Box_empty(), Box_empty()}};
    BuildItem* second = builder.scratch + begin;
    int32_t first = begin;
    for (int32_t i = begin; i < end; ++i) {
        const Box box = Box_ofItem(builder.items[i]);
        if (Split_isFirst(split, grid, box)) {
            Box_includeCentroid(division.centroids[0], box);
            builder.items[first++] = builder.items[i];
        } else {
            Box_includeCentroid(division.centroids[1], box);
            *second++ = builder.items[i];
        }
    }
    std::copy(builder.scratch + begin, second, builder.items + first);
    division.middle = first;
    return division;
}

Division Builder_medianSplit(const Builder& builder, int32_t begin, int32_t end, const Box& centroids)
{
    int axis = 0;
    for (int candidate = 1; candidate < 3; ++candidate)
        if (centroids.upper[candidate] - centroids.lower[candidate] >
            centroids.upper[axis] - centroids.lower[axis])
            axis = candidate;
    const int32_t middle = begin + (end - begin) / 2;
    BuildItem* items = builder.items;
    std::nth_element(items + begin, items + middle, items + end, [axis](const BuildItem& a, const BuildItem& b) {
        return Box_centroid(Box_ofItem(a))[axis] < Box_centroid(Box_ofItem(b))[axis];
    });
    Division division{middle, {Box_empty(), Box_empty()}};
    for (int32_t i = begin; i < end; ++i)
        Box_includeCentroid(division.centroids[i < middle ? 0 : 1], Box_ofItem(items[i]));
    return division;
}

// Whether a node of count items at depth is divided by its bins.
bool Builder_isBinned(int32_t count, int depth)
{
    return count > 1 && depth < BVH_medianDepth;
}

Division Builder_divide(const Builder& builder, int32_t begin, int32_t end, int depth, const Box& centroids)
{
    if (end - begin <= 1)
        return Division_leaf(begin);
    if (!Builder_isBinned(end - begin, depth))
        return Builder_medianSplit(builder, begin, end, centroids);
    const BinGrid grid = BinGrid_create(centroids);
    Bins bins;
    Bins_ofRange(bins, builder.items, begin, end, grid);
    const Split split = Builder_chooseSplit(bins, end - begin, grid);
    switch (split.way) {
    case Way::leaf:
        return Division_leaf(begin);
    case Way::median:
        return Builder_medianSplit(builder, begin, end, centroids);
    case Way::bins:
        break;
    }
    return Builder_partition(builder, begin, end, grid, split);
}

// How a subtree divides, depth first, one record per node: 0 for a leaf,
// else the first child's item count. Sorts the items into leaf order on the way.
void Builder_record(const Builder& builder, int32_t begin, int32_t end, int depth, const Box& centroids,
                    uint32_t* records, int32_t& recordCount)
{
    const int32_t record = recordCount++;
    const Division division = Builder_divide(builder, begin, end, depth, centroids);
    if (division.middle == begin) {
        records[record] = 0;
        return;
    }
    records[record] = static_cast<uint32_t>(division.middle - begin);
    Builder_record(builder, begin, division.middle, depth + 1, division.centroids[0], records, recordCount);
    Builder_record(builder, division.middle, end, depth + 1, division.centroids[1], records, recordCount);
}

void BVHNode_setBox(BVHNode& node, const Box& box)
{
    for (int axis = 0; axis < 3; ++axis) {
        node.lower[axis] = box.lower[axis];
        node.upper[axis] = box.upper[axis];
    }
}

Box BVHNode_box(const BVHNode& node)
{
    return {Float4{node.lower[0], node.lower[1], node.lower[2], 0.0f},
            Float4{node.upper[0], node.upper[1], node.upper[2], 0.0f}};
}

// An interior node over its two children, already written.
void BVHNode_join(BVHNode* nodes, int32_t index, int32_t secondChild)
{
    Box box = BVHNode_box(nodes[index + 1]);
    Box_include(box, BVHNode_box(nodes[secondChild]));
    BVHNode& node = nodes[index];
    BVHNode_setBox(node, box);
    node.offset = secondChild;
    node.count = 0;
}

// Writes the nodes of a recorded subtree over items [begin, end), its root at
// nodes[index], every box the union of what lies below. Returns the index
// after the subtree.
int32_t Builder_writeNodes(const BuildItem* items, const uint32_t* records, int32_t& cursor, int32_t begin,
                           int32_t end, BVHNode* nodes, int32_t index)
{
    const uint32_t record = records[cursor++];
    if (record == 0) {
        Box box = Box_empty();
        for (int32_t i = begin; i < end; ++i)
            Box_include(box, Box_ofItem(items[i]));
        BVHNode& leaf = nodes[index];
        BVHNode_setBox(leaf, box);
        leaf.offset = begin;
        leaf.count = end - begin;
        return index + 1;
    }
    const int32_t middle = begin + static_cast<int32_t>(record);
    const int32_t secondChild = Builder_writeNodes(items, records, cursor, begin, middle, nodes, index + 1);
    const int32_t after = Builder_writeNodes(items, records, cursor, middle, end, nodes, secondChild);
    BVHNode_join(nodes, index, secondChild);
    return after;
}

// A node of a tree's top, which is divided level by level with each level's
// work spread over the threads, or a subtree below the top, which one task
// records and later writes.
struct TopNode {
    int32_t begin;
    int32_t end;
    int depth;
    int block;  // the one its items lie in
    Box centroids;
    bool isTask;
    int32_t children[2];  // top nodes
    int32_t nodeIndex;    // of the node, or of the subtree's root
    int32_t nodeCount;    // a subtree's
};

// The box around the items' centroids, chunk by chunk.
Box Builder_centroids(const BuildItem* items, int32_t count, TaskPool& pool)
{
    std::vector<Box> chunks(static_cast<std::size_t>(BVH_chunkCount(count)), Box_empty());
    BVH_runChunks(pool, count, [&](int64_t chunk, int32_t begin, int32_t end) {
        for (int32_t i = begin; i < end; ++i)
            Box_includeCentroid(chunks[static_cast<std::size_t>(chunk)], Box_ofItem(items[i]));
    });
    Box centroids = Box_empty();
    for (const Box& chunk : chunks)
        Box_include(centroids, chunk);
    return centroids;
}

// One level of a tree's top: nodes larger than a task, each cut into chunks
// from its first item on. The chunks are binned, each node's split chosen,
// and the chunks' items sent to their side in the other block, all on the
// threads; a node divided at the median is one task, in its own block.
class TopLevel {
public:
    TopLevel(const BuildBlocks& blocks, std::vector<TopNode>& top, const std::vector<int32_t>& level)
        : blocks_(blocks), top_(top), level_(level), splits_(level.size()), grids_(level.size()),
          divisions_(level.size()), firstChunks_(level.size() + 1, 0)
    {
        for (std::size_t k = 0; k < level.size(); ++k) {
            const TopNode& node = this->node(k);
            firstChunks_[k] = chunks_.size();
            splits_[k] = {Way::median, 0, 0};
            if (!Builder_isBinned(node.end - node.begin, node.depth))
                continue;
            grids_[k] = BinGrid_create(node.centroids);
            for (int32_t first = node.begin; first < node.end; first += BVH_chunkSize)
                chunks_.push_back({k, node.block, first, std::min(node.end, first + BVH_chunkSize), {}, 0, 0, {}});
        }
        firstChunks_[level.size()] = chunks_.size();
    }

    // Returns the next level.
    std::vector<int32_t> divide(TaskPool& pool)
    {
        pool.run(static_cast<int64_t>(chunks_.size()), [this](int64_t c) { bin(chunks_[static_cast<std::size_t>(c)]); });
        for (std::size_t k = 0; k < level_.size(); ++k)
            choose(k);
        // The chunks, then the nodes divided at the median.
        std::vector<std::size_t> medians;
        for (std::size_t k = 0; k < level_.size(); ++k)
            if (splits_[k].way == Way::median)
                medians.push_back(k);
        pool.run(static_cast<int64_t>(chunks_.size() + medians.size()), [&](int64_t task) {
            const auto t = static_cast<std::size_t>(task);
            if (t < chunks_.size()) {
                scatter(chunks_[t]);
                return;
            }
            const std::size_t k = medians[t - chunks_.size()];
            const TopNode& median = node(k);
            divisions_[k] = Builder_medianSplit(blocks_.builder(median.block), median.begin, median.end,
                                                median.centroids);
        });
        return children();
    }

private:
    struct Chunk {
        std::size_t node;  // in the level
        int block;
        int32_t begin;
        int32_t end;
        Bins bins;
        int32_t firstTarget;   // where its first side's items go
        int32_t secondTarget;  // and its second side's
        Box centroids[2];
    };

    TopNode& node(std::size_t k) { return top_[static_cast<std::size_t>(level_[k])]; }

    void bin(Chunk& chunk)
    {
        Bins_clear(chunk.bins);
        Bins_add(chunk.bins, blocks_.blocks[chunk.block], chunk.begin, chunk.end, grids_[chunk.node]);
    }

    // The node's bins merged in chunk order; where each chunk's sides go.
    void choose(std::size_t k)
    {
        if (firstChunks_[k] == firstChunks_[k + 1])
            return;
        Bins bins = chunks_[firstChunks_[k]].bins;
        for (std::size_t c = firstChunks_[k] + 1; c < firstChunks_[k + 1]; ++c)
            Bins_merge(bins, chunks_[c].bins);
        const TopNode& node = this->node(k);
        // A node larger than a task is never a leaf.
        splits_[k] = Builder_chooseSplit(bins, node.end - node.begin, grids_[k]);
        if (splits_[k].way != Way::bins)
            return;
        int32_t firstTarget = node.begin;
        int32_t secondTarget = node.begin + Split_firstCount(splits_[k], bins);
        divisions_[k] = {secondTarget, {Box_empty(), Box_empty()}};
        for (std::size_t c = firstChunks_[k]; c < firstChunks_[k + 1]; ++c) {
            Chunk& chunk = chunks_[c];
            chunk.firstTarget = firstTarget;
            chunk.secondTarget = secondTarget;
            const int32_t firstCount = Split_firstCount(splits_[k], chunk.bins);
            firstTarget += firstCount;
            secondTarget += chunk.end - chunk.begin - firstCount;
        }
    }

    // The chunk's items to their places in the other block, in order.
    void scatter(Chunk& chunk)
    {
        const Split& split = splits_[chunk.node];
        chunk.centroids[0] = Box_empty();
        chunk.centroids[1] = Box_empty();
        if (split.way != Way::bins)
            return;
        const Builder builder = blocks_.builder(chunk.block);
        int32_t targets[2] = {chunk.firstTarget, chunk.secondTarget};
        for (int32_t i = chunk.begin; i < chunk.end; ++i) {
            const Box box = Box_ofItem(builder.items[i]);
            const int side = Split_isFirst(split, grids_[chunk.node], box) ? 0 : 1;
            Box_includeCentroid(chunk.centroids[side], box);
            builder.scratch[targets[side]++] = builder.items[i];
        }
    }

    std::vector<int32_t> children()
    {
        std::vector<int32_t> next;
        for (std::size_t k = 0; k < level_.size(); ++k) {
            Division& division = divisions_[k];
            if (splits_[k].way == Way::bins)
                for (std::size_t c = firstChunks_[k]; c < firstChunks_[k + 1]; ++c)
                    for (int side = 0; side < 2; ++side)
                        Box_include(division.centroids[side], chunks_[c].centroids[side]);
            const auto parent = static_cast<std::size_t>(level_[k]);
            const int32_t bounds[3] = {top_[parent].begin, division.middle, top_[parent].end};
            const int block = splits_[k].way == Way::bins ? 1 - top_[parent].block : top_[parent].block;
            for (int side = 0; side < 2; ++side) {
                top_[parent].children[side] = static_cast<int32_t>(top_.size());
                next.push_back(static_cast<int32_t>(top_.size()));
                top_.push_back({bounds[side], bounds[side + 1], top_[parent].depth + 1, block,
                                division.centroids[side], false, {-1, -1}, 0, 0});
            }
        }
        return next;
    }

    const BuildBlocks& blocks_;
    std::vector<TopNode>& top_;
    const std::vector<int32_t>& level_;
    std::vector<Split> splits_;
    std::vector<BinGrid> grids_;
    std::vector<Division> divisions_;
    std::vector<Chunk> chunks_;
    std::vector<std::size_t> firstChunks_;  // per node, and one past the last
};

// Flat objects' slopes are a few float roundings; a sphere's is far larger.
int BVH_treeOf(const Bounds& bounds)
{
    return bounds.slope <= 0x1p-16 ? 0 : 1;
}

// Where each top node, and each task's subtree, lands: depth first, the first
// child right after its parent. Returns the top's nodes that are not tasks, in
// that order, and sets nodeCount to the tree's.
std::vector<int32_t> Builder_layOut(std::vector<TopNode>& top, int32_t& nodeCount)
{
    std::vector<int32_t> interior;
    std::vector<int32_t> stack{0};
    nodeCount = 0;
    while (!stack.empty()) {
        TopNode& node = top[static_cast<std::size_t>(stack.back())];
        stack.pop_back();
        node.nodeIndex = nodeCount;
        if (node.isTask) {
            nodeCount += node.nodeCount;
            continue;
        }
        interior.push_back(static_cast<int32_t>(&node - top.data()));
        nodeCount += 1;
        stack.push_back(node.children[1]);
        stack.push_back(node.children[0]);
    }
    return interior;
}

// The top is divided level by level until every node left is small enough
// for a task; the tasks record their subtrees, largest first; then every node
// is written where it lands, and the leaf order taken from the items.
BVHTree BVHTree_create(MappedBlock<BuildItem> itemBlock, int32_t count, double slope, double lowestDistance,
                       TaskPool& pool)
{
    // Off every float value (and every direction component), so that no
    // direction component plus or minus it is 0.
    const double nudgedSlope = slope * (1.0 + 0x1p-30) + 0x1p-60;
    if (count == 0)
        return {BVH_allocate<BVHNode>(0), 0, BVH_allocate<int32_t>(0), nudgedSlope, lowestDistance};

    BuildItem* items = itemBlock.get();
    MappedBlock<BuildItem> scratch = BVH_map<BuildItem>(static_cast<std::size_t>(count), BVH_fillsAlone(pool));
    const BuildBlocks blocks{{items, scratch.get()}};
    // One thread builds the whole tree as one task.
    const int32_t taskSize = pool.threadCount() == 1
                                 ? count
                                 : std::max(BVH_minTaskSize, count / (pool.threadCount() * BVH_tasksPerThread));
    std::vector<TopNode> top{{0, count, 0, 0, Builder_centroids(items, count, pool), false, {-1, -1}, 0, 0}};
    std::vector<int32_t> tasks;
    std::vector<int32_t> level{0};
    while (!level.empty()) {
        std::vector<int32_t> larger;
        for (int32_t index : level) {
            TopNode& node = top[static_cast<std::size_t>(index)];
            node.isTask = node.end - node.begin <= taskSize;
            (node.isTask ? tasks : larger).push_back(index);
        }
        level = TopLevel(blocks, top, larger).divide(pool);
    }
    std::stable_sort(tasks.begin(), tasks.end(), [&](int32_t a, int32_t b) {
        const TopNode& first = top[static_cast<std::size_t>(a)];
        const TopNode& second = top[static_cast<std::size_t>(b)];
        return first.end - first.begin > second.end - second.begin;
    });

    // A subtree over m items has at most 2m - 1 nodes, so each task's records
    // fit at twice its first item's index.
    MappedBlock<uint32_t> records = BVH_map<uint32_t>(2 * static_cast<std::size_t>(count));
    pool.run(static_cast<int64_t>(tasks.size()), [&](int64_t t) {
        TopNode& task = top[static_cast<std::size_t>(tasks[static_cast<std::size_t>(t)])];
        Builder_record(blocks.builder(task.block), task.begin, task.end, task.depth, task.centroids,
                       records.get() + 2 * task.begin, task.nodeCount);
        // Back to the first block, so that the second is gone before the nodes are made.
        if (task.block == 1)
            std::copy(scratch.get() + task.begin, scratch.get() + task.end, items + task.begin);
    });
    BVH_release(scratch, pool);

    int32_t nodeCount = 0;
    const std::vector<int32_t> interior = Builder_layOut(top, nodeCount);
    Block<BVHNode> nodes(BVH_allocate<BVHNode>(static_cast<std::size_t>(nodeCount)));
    pool.run(static_cast<int64_t>(tasks.size()), [&](int64_t t) {
        const TopNode& task = top[static_cast<std::size_t>(tasks[static_cast<std::size_t>(t)])];
        int32_t cursor = 0;
        Builder_writeNodes(items, records.get() + 2 * task.begin, cursor, task.begin, task.end, nodes.get(),
                           task.nodeIndex);
    });
    // Children come after their parent, so in reverse every child is written first.
    for (auto it = interior.rbegin(); it != interior.rend(); ++it) {
        const TopNode& node = top[static_cast<std::size_t>(*it)];
        BVHNode_join(nodes.get(), node.nodeIndex, top[static_cast<std::size_t>(node.children[1])].nodeIndex);
    }
    BVH_release(records, pool);

    // The records gone, the order costs no more than they did.
    Block<int32_t> order(BVH_allocate<int32_t>(static_cast<std::size_t>(count)));
    BVH_runChunks(pool, count, [&](int64_t, int32_t begin, int32_t end) {
        for (int32_t i = begin; i < end; ++i)
            order[i] = items[i].index;
    });
    BVH_release(itemBlock, pool);
    return {nodes.release(), nodeCount, order.release(), nudgedSlope, lowestDistance};
}

// What one chunk of objects puts into the trees and the unbounded list.
struct ChunkSorting {
    int32_t counts[2];
    int32_t unboundedCount;
    double slopes[2];
    double lowestDistances[2];
    int32_t starts[2];  // where its items go in each tree
    int32_t unboundedStart;
};

}  // namespace

void MappedDeleter::operator()(void* memory) const
{
    munmap(memory, bytes);
}

void BVH_releasePages(void* memory, std::size_t bytes, TaskPool& pool)
{
    // Stretches of whole pages, large enough that each is worth a call.
    constexpr uintptr_t page = 4096;
    constexpr std::size_t stretch = std::size_t{4} << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(memory) + page - 1) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + bytes) / page * page;
    if (pool.threadCount() <= 1 || end <= first || end - first < 2 * stretch)
        return;
    const std::size_t length = end - first;
    pool.run(static_cast<int64_t>((length + stretch - 1) / stretch), [&](int64_t k) {
        const std::size_t begin = static_cast<std::size_t>(k) * stretch;
        madvise(reinterpret_cast<void*>(first + begin), std::min(stretch, length - begin), MADV_DONTNEED);
    });
}

void* BVH_mapBytes(std::size_t bytes, bool faultIn)
{
    const int populate = faultIn ? MAP_POPULATE : 0;
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
    if (memory == MAP_FAILED)
        Error_raise(BVH_outOfMemoryMessage);
    return memory;
}

BoundsArray BVH_objectBounds(const ObjectSource& objects, TaskPool& pool)
{
    BoundsArray bounds = BVH_map<Bounds>(static_cast<std::size_t>(objects.count()), BVH_fillsAlone(pool));
    BVH_runChunks(pool, objects.count(), [&](int64_t, int32_t begin, int32_t end) {
        for (int32_t i = begin; i < end; ++i)
            bounds[i] = objects.with(i, [](const Object* object) { return object->bounds(object); });
    });
    return bounds;
}

BVH BVH_create(const ObjectSource& objects, BoundsArray bounds, TaskPool& pool)
{
    try {
        // Each chunk counts its objects per tree, then puts them in place, in index order.
        std::vector<ChunkSorting> chunks(static_cast<std::size_t>(BVH_chunkCount(objects.count())));
        // Calls unbounded(i) or bounded(tree, i, bounds) for each object of [begin, end), in index order.
        auto sortChunk = [&](int32_t begin, int32_t end, auto unbounded, auto bounded) {
            for (int32_t i = begin; i < end; ++i) {
                if (Bounds_isFinite(bounds[i]))
                    bounded(BVH_treeOf(bounds[i]), i, bounds[i]);
                else
                    unbounded(i);
            }
        };
        BVH_runChunks(pool, objects.count(), [&](int64_t chunk, int32_t begin, int32_t end) {
            ChunkSorting& sorting = chunks[static_cast<std::size_t>(chunk)];
            sorting = {{0, 0}, 0, {0.0, 0.0}, {0.0, 0.0}, {0, 0}, 0};
            sortChunk(
                begin, end, [&](int32_t) { ++sorting.unboundedCount; },
                [&](int tree, int32_t, const Bounds& b) {
                    ++sorting.counts[tree];
                    sorting.slopes[tree] = std::max(sorting.slopes[tree], double{b.slope});
                    sorting.lowestDistances[tree] =
                        std::min(sorting.lowestDistances[tree], double{b.lowestDistance});
                });
        });
        int32_t counts[2] = {0, 0};
        int32_t unboundedCount = 0;
        double slopes[2] = {0.0, 0.0};
        double lowestDistances[2] = {0.0, 0.0};
        for (ChunkSorting& sorting : chunks) {
            for (int tree = 0; tree < 2; ++tree) {
                sorting.starts[tree] = counts[tree];
                counts[tree] += sorting.counts[tree];
                slopes[tree] = std::max(slopes[tree], sorting.slopes[tree]);
                lowestDistances[tree] = std::min(lowestDistances[tree], sorting.lowestDistances[tree]);
            }
            sorting.unboundedStart = unboundedCount;
            unboundedCount += sorting.unboundedCount;
        }
        MappedBlock<BuildItem> items[2] = {BVH_map<BuildItem>(static_cast<std::size_t>(counts[0]), BVH_fillsAlone(pool)),
                                           BVH_map<BuildItem>(static_cast<std::size_t>(counts[1]), BVH_fillsAlone(pool))};
        Block<int32_t> unbounded(BVH_allocate<int32_t>(static_cast<std::size_t>(unboundedCount)));
        BVH_runChunks(pool, objects.count(), [&](int64_t chunk, int32_t begin, int32_t end) {
            ChunkSorting& sorting = chunks[static_cast<std::size_t>(chunk)];
            sortChunk(
                begin, end, [&](int32_t i) { unbounded[sorting.unboundedStart++] = i; },
                [&](int tree, int32_t i, const Bounds& b) {
                    items[tree][sorting.starts[tree]++] = {
                        {b.lower.x, b.lower.y, b.lower.z}, {b.upper.x, b.upper.y, b.upper.z}, i};
                });
        });
        BVH_release(bounds, pool);
        BVH bvh{{}, unbounded.release(), unboundedCount};
        try {
            for (int tree = 0; tree < 2; ++tree)
                bvh.trees[tree] = BVHTree_create(std::move(items[tree]), counts[tree], slopes[tree],
                                                 lowestDistances[tree], pool);
        } catch (...) {
            BVH_destroy(bvh);
            throw;
        }
        return bvh;
    } catch (const std::bad_alloc&) {
        Error_raise(BVH_outOfMemoryMessage);
    }
}

void BVHTree_releaseNodes(BVHTree& tree, TaskPool* pool)
{
    if (pool != nullptr && tree.nodes != nullptr)
        BVH_releasePages(tree.nodes, static_cast<std::size_t>(tree.nodeCount) * sizeof(BVHNode), *pool);
    std::free(tree.nodes);
    tree.nodes = nullptr;
}

void BVHTree_releaseOrder(BVHTree& tree)
{
    std::free(tree.order);
    tree.order = nullptr;
}

void BVH_destroy(BVH bvh)
{
    for (BVHTree& tree : bvh.trees) {
        BVHTree_releaseNodes(tree);
        BVHTree_releaseOrder(tree);
    }
    std::free(bvh.unbounded);
}
