#include "geometry/Arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/Resident.h"

namespace {

// The arena's block, as Arena.cpp sets it.
constexpr std::size_t blockSize = std::size_t{8} << 20;

struct Record {
    double value;
    char tag;
};

TEST(Arena, RecordsAreAlignedDistinctAndKeepTheirValues)
{
    Arena arena;
    std::vector<Record*> records;
    for (int i = 0; i < 1000; ++i) {
        // A single byte between records upsets the alignment unless it is restored.
        arena.create(static_cast<char>(i), "out of memory");
        records.push_back(arena.create(Record{double(i), static_cast<char>(i)}, "out of memory"));
    }
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(records[i]) % alignof(Record), 0u);
        EXPECT_EQ(records[i]->value, double(i));
        EXPECT_EQ(records[i]->tag, static_cast<char>(i));
    }
}

TEST(Arena, ManySmallRecordsShareFewBlocks)
{
    Arena arena;
    EXPECT_EQ(arena.reservedBytes(), 0u);
    const std::size_t count = 3 * blockSize / sizeof(Record);
    for (std::size_t i = 0; i < count; ++i)
        arena.create(Record{}, "out of memory");
    // All but the last block are nearly full.
    const std::size_t needed = count * sizeof(Record);
    EXPECT_GE(arena.reservedBytes(), needed);
    EXPECT_LE(arena.reservedBytes(), needed + blockSize + 64 * 16);
    arena.clear();
    EXPECT_EQ(arena.reservedBytes(), 0u);
    EXPECT_NE(arena.create(Record{1, 'a'}, "out of memory"), nullptr);
}

TEST(Arena, RequestLargerThanABlock)
{
    Arena arena;
    void* big = arena.allocate(3 * blockSize, 16);
    ASSERT_NE(big, nullptr);
    static_cast<unsigned char*>(big)[3 * blockSize - 1] = 1;
    EXPECT_NE(arena.create(Record{}, "out of memory"), nullptr);
}

// Where a block's pages are faulted in whole, its first untouched page is
// already in memory: never in the first block, in every later one.
TEST(Arena, BlocksAfterTheFirstAreFaultedInWholeOnlyWhenAsked)
{
    for (const bool faultsInBlocks : {false, true}) {
        Arena arena;
        arena.setFaultsInBlocks(faultsInBlocks);
        auto* first = static_cast<unsigned char*>(arena.allocate(16, 16));
        ASSERT_NE(first, nullptr);
        first[0] = 1;
        EXPECT_FALSE(Resident_isPage(first + blockSize / 2)) << faultsInBlocks;
        // Fills the first block, so that the next record starts a second.
        ASSERT_NE(arena.allocate(blockSize - 16, 16), nullptr);
        auto* second = static_cast<unsigned char*>(arena.allocate(16, 16));
        ASSERT_NE(second, nullptr);
        second[0] = 2;
        EXPECT_EQ(Resident_isPage(second + blockSize / 2), faultsInBlocks) << faultsInBlocks;
        EXPECT_EQ(first[0], 1);
        EXPECT_EQ(second[0], 2);
        EXPECT_EQ(arena.reservedBytes(), 2 * (blockSize + 16));
    }
}

}  // namespace

// Records made and dropped at once take the same room again, within a block
// and where one went into a new block; what was made before stays.
TEST(Arena, RewindingToAMarkTakesTheRoomAgainAndKeepsWhatCameBefore)
{
    Arena arena;
    const Record* kept = arena.create(Record{1.0, 'k'}, "out of memory");
    const Arena::Mark mark = arena.mark();
    const Record* dropped = arena.create(Record{2.0, 'd'}, "out of memory");
    arena.rewindTo(mark);
    EXPECT_EQ(arena.create(Record{3.0, 'a'}, "out of memory"), dropped);

    // Nearly full: a record too large for the rest starts a new block.
    arena.allocate(blockSize - 256, alignof(Record));
    const Record* last = arena.create(Record{4.0, 'l'}, "out of memory");
    const Arena::Mark nearEnd = arena.mark();
    void* large = arena.allocate(1024, alignof(Record));
    EXPECT_EQ(arena.reservedBytes(), 2 * (blockSize + 16));
    arena.rewindTo(nearEnd);
    EXPECT_EQ(arena.allocate(1024, alignof(Record)), large);
    EXPECT_EQ(arena.reservedBytes(), 2 * (blockSize + 16));
    EXPECT_EQ(kept->tag, 'k');
    EXPECT_EQ(last->value, 4.0);
}
