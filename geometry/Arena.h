// A bump allocator for the records a scene builds and never frees one by one
// (objects, primitives, list nodes): carved from large blocks, released together.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

#include "geometry/Error.h"
#include "geometry/TaskPool.h"

class Arena {
public:
    Arena() = default;
    ~Arena();
    // Takes over other's blocks, which it leaves empty.
    Arena(Arena&& other) noexcept;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // size bytes aligned to alignment (at most alignof(std::max_align_t)), or
    // null when memory runs out.
    void* allocate(std::size_t size, std::size_t alignment);

    // A copy of value in the arena; raises outOfMemoryMessage when memory runs
    // out. Nothing is ever destroyed, so only trivially destructible records fit.
    template <typename T>
    T* create(const T& value, const char* outOfMemoryMessage)
    {
        static_assert(std::is_trivially_destructible_v<T>);
        void* memory = allocate(sizeof(T), alignof(T));
        if (memory == nullptr)
            Error_raise(outOfMemoryMessage);
        return new (memory) T(value);
    }

    // Releases every block: every record made so far becomes invalid. For tests
    // and fuzzers that build many scenes in one process.
    void clear();
    // The same, the blocks' pages given back on the pool's threads side by
    // side before they are unmapped: unmapping frees pages on one thread
    // only, holding the process's lock on its memory map.
    void clear(TaskPool& pool);

    // Where the arena stands, and back there: the records made since become
    // invalid and their room is taken again (where they went into a new
    // block, that block's). For records made and dropped at once, over and
    // over, whose pages stay resident.
    struct Mark {
        const void* block;
        std::size_t used;
    };
    Mark mark() const { return {current_, used_}; }
    void rewindTo(Mark mark);

    // Takes over every block of other, which is left empty; the records in
    // them stay valid and are released with this arena's.
    void adopt(Arena& other);

    // Whether the blocks after the first are faulted in whole as they are
    // mapped: for an arena that one thread fills on its own, where taking a
    // block's pages in one go costs less than a fault for each. Off in a new
    // arena; a small scene that fits its first block never pays for a whole one.
    void setFaultsInBlocks(bool faultsInBlocks) { faultsInBlocks_ = faultsInBlocks; }

    // Bytes held in blocks, headers included.
    std::size_t reservedBytes() const;

    // How many times clear has been called: a record noted at one count is
    // gone once the count has moved on.
    std::size_t clears() const { return clears_; }

private:
    struct alignas(std::max_align_t) Block {
        Block* previous;
        std::size_t size;  // bytes of storage after the header
    };

    Block* current_ = nullptr;
    std::size_t used_ = 0;  // bytes taken from the current block's storage
    std::size_t clears_ = 0;
    bool faultsInBlocks_ = false;
};

// The arena of the one scene a run parses; it lives until the process ends.
extern Arena global_sceneArena;

// Where what this thread takes from global_sceneArena comes from: its
// redirect (SceneArenaRedirect), or global_sceneArena itself.
Arena& Arena_sceneRecords();

// While it lives, what its thread takes from global_sceneArena comes from
// records instead, and what it takes from global_listArena from lists:
// threads that build parts of a scene side by side, each in arenas of its
// own, until the global arenas adopt them.
class SceneArenaRedirect {
public:
    SceneArenaRedirect(Arena& records, Arena& lists);
    // Only the records; the lists go where they went.
    explicit SceneArenaRedirect(Arena& records);
    ~SceneArenaRedirect();
    SceneArenaRedirect(const SceneArenaRedirect&) = delete;
    SceneArenaRedirect& operator=(const SceneArenaRedirect&) = delete;

private:
    Arena* previousRecords_;
    Arena* previousLists_;
};

// The parse-time list nodes, apart: a run releases them once its World has
// read the lists (WorldOptions::releasedLists).
extern Arena global_listArena;
