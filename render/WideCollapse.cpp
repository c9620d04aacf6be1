#include "render/WideCollapse.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "geometry/Error.h"
#include "render/WideBuild.h"

namespace {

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

}  // namespace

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
    MappedBlock<WideNode> scratch = BVH_map<WideNode>(scratchNodes);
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
    BVH_release(scratch, pool);
}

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
