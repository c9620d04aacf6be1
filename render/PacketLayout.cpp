#include "render/PacketLayout.h"

#include <algorithm>
#include <cstring>

#include "render/ObjectPacket.h"
#include "render/SearchRecord.h"
#include "render/WideBuild.h"

namespace {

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

}  // namespace

void WideTree_fillPackets(WideTree& wide, BVHTree& tree, const ObjectSource& objects,
                          const std::vector<uint8_t>& kinds, TaskPool& pool)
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
    // In leaf order the objects' records lie apart: what each one's are read
    // from is asked for in stages some slots ahead of the copy, each stage
    // once the one before has come (ObjectSource::prefetch).
    constexpr int32_t aheads[] = {24, 16, 8};
    WideBVH_parallel(wide.packetCount * Packet_width, pool, [&](int32_t, int32_t firstSlot, int32_t end) {
        // The object in the slot, or -1.
        const auto indexAt = [&](int32_t slot) -> int32_t {
            uint32_t objectAndKind;
            std::memcpy(&objectAndKind, headerAt(slot), sizeof objectAndKind);
            return objectAndKind == PacketHeader_unused ? -1
                                                        : static_cast<int32_t>(objectAndKind >> RecordHeader_kindBits);
        };
        for (int32_t slot = firstSlot; slot < end; ++slot) {
            for (int stage = 0; stage < 3; ++stage)
                if (slot + aheads[stage] < end && indexAt(slot + aheads[stage]) >= 0)
                    objects.prefetch(indexAt(slot + aheads[stage]), stage);
            const int32_t index = indexAt(slot);
            if (index >= 0)
                objects.with(index, [&](const Object* object) {
                    Packet_fillLane(packetAt(slot / Packet_width), slot % Packet_width, object, index);
                });
        }
    });
}

// The largest |face| of the node's boxes; a node's boxes hold those of every
