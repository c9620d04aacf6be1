#include "geometry/Arena.h"

#include <sys/mman.h>

#include <vector>

Arena global_sceneArena;
Arena global_listArena;

static thread_local Arena* Arena_recordsRedirect = nullptr;
static thread_local Arena* Arena_listsRedirect = nullptr;

// Large enough that threads building a scene side by side seldom map a new
// block (each is a mapping of its own, made under the process's one lock on
// its memory map); a block's pages cost nothing until they are written, so a
// tiny scene does not notice it. Blocks are mapped directly rather than
// taken from malloc: freeing a mapped block of this size would teach malloc
// to keep blocks up to it in its heap, where the World's freed scratch
// would stay resident.
static constexpr std::size_t Arena_blockSize = std::size_t{1} << 23;

Arena::~Arena()
{
    clear();
}

Arena::Arena(Arena&& other) noexcept
    : current_(other.current_), used_(other.used_), faultsInBlocks_(other.faultsInBlocks_)
{
    other.current_ = nullptr;
    other.used_ = 0;
}

void* Arena::allocate(std::size_t size, std::size_t alignment)
{
    if (this == &global_sceneArena && Arena_recordsRedirect != nullptr)
        return Arena_recordsRedirect->allocate(size, alignment);
    if (this == &global_listArena && Arena_listsRedirect != nullptr)
        return Arena_listsRedirect->allocate(size, alignment);
    std::size_t offset = (used_ + alignment - 1) / alignment * alignment;
    if (current_ == nullptr || offset + size > current_->size) {
        const std::size_t storage = size > Arena_blockSize ? size : Arena_blockSize;
        const int populate = faultsInBlocks_ && current_ != nullptr ? MAP_POPULATE : 0;
        void* memory = mmap(nullptr, sizeof(Block) + storage, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
        if (memory == MAP_FAILED)
            return nullptr;
        current_ = new (memory) Block{current_, storage};
        offset = 0;
    }
    used_ = offset + size;
    return reinterpret_cast<unsigned char*>(current_ + 1) + offset;
}

void Arena::clear()
{
    while (current_ != nullptr) {
        Block* previous = current_->previous;
        munmap(current_, sizeof(Block) + current_->size);
        current_ = previous;
    }
    used_ = 0;
    ++clears_;
}

void Arena::clear(TaskPool& pool)
{
    std::vector<Block*> blocks;
    for (Block* block = current_; block != nullptr; block = block->previous)
        blocks.push_back(block);
    pool.run(static_cast<int64_t>(blocks.size()), [&](int64_t k) {
        Block* block = blocks[static_cast<std::size_t>(k)];
        // The header stays: clear reads it.
        const std::size_t page = 4096;
        madvise(reinterpret_cast<unsigned char*>(block) + page, sizeof(Block) + block->size - page, MADV_DONTNEED);
    });
    clear();
}

void Arena::rewindTo(Mark mark)
{
    // Records too large for the rest of a block start a new one, which then
    // holds them alone; the old block's rest stays unused.
    used_ = current_ == mark.block ? mark.used : 0;
}

Arena& Arena_sceneRecords()
{
    return Arena_recordsRedirect != nullptr ? *Arena_recordsRedirect : global_sceneArena;
}

void Arena::adopt(Arena& other)
{
    if (other.current_ == nullptr)
        return;
    if (current_ == nullptr) {
        current_ = other.current_;
        used_ = other.used_;
    } else {
        // Behind this arena's current block, which goes on being filled.
        Block* oldest = other.current_;
        while (oldest->previous != nullptr)
            oldest = oldest->previous;
        oldest->previous = current_->previous;
        current_->previous = other.current_;
    }
    other.current_ = nullptr;
    other.used_ = 0;
}

std::size_t Arena::reservedBytes() const
{
    std::size_t bytes = 0;
    for (const Block* block = current_; block != nullptr; block = block->previous)
        bytes += sizeof(Block) + block->size;
    return bytes;
}

SceneArenaRedirect::SceneArenaRedirect(Arena& records, Arena& lists)
    : previousRecords_(Arena_recordsRedirect), previousLists_(Arena_listsRedirect)
{
    Arena_recordsRedirect = &records;
    Arena_listsRedirect = &lists;
}

SceneArenaRedirect::SceneArenaRedirect(Arena& records)
    : previousRecords_(Arena_recordsRedirect), previousLists_(Arena_listsRedirect)
{
    Arena_recordsRedirect = &records;
}

SceneArenaRedirect::~SceneArenaRedirect()
{
    Arena_recordsRedirect = previousRecords_;
    Arena_listsRedirect = previousLists_;
}
