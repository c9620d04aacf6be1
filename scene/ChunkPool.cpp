/*
 * Spreads a round's numbered chunks over waiting threads and the caller, which joins the results
 * in order. run publishes the round under the one mutex and raises round_; woken threads claim
 * indexes from next_ until none is left and mark each in done_. The mutex is released while work
 * or join runs, so only the bookkeeping is serial.
 */
#include "scene/ChunkPool.h"

#include "geometry/CompactScene.h"

ChunkPool::ChunkPool(int threadCount, Arena* compactEntries) : compactEntries_(compactEntries)
{
    // Counts from 1 because the caller works too: 4 starts three threads, and 1 starts none,
    // leaving run to do each chunk just before its join.
    for (int i = 1; i < threadCount; ++i) {
        arenas_.push_back(std::make_unique<ThreadArenas>());
        threads_.emplace_back(&ChunkPool::serve, this, std::ref(*arenas_.back()));
    }
}

ChunkPool::~ChunkPool()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    roundBegun_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
    for (const std::unique_ptr<ThreadArenas>& arenas : arenas_) {
        global_sceneArena.adopt(arenas->records);
        global_listArena.adopt(arenas->lists);
        if (compactEntries_ != nullptr)
            compactEntries_->adopt(arenas->compact);
    }
}

void ChunkPool::serve(ThreadArenas& arenas)
{
    const SceneArenaRedirect redirect(arenas.records, arenas.lists);
    const CompactEntriesRedirect compactRedirect(arenas.compact);
    size_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A thread that slept through a whole round still sees a changed count, finds nothing to
        // claim and waits again.
        roundBegun_.wait(lock, [&] { return stopping_ || round_ != seen; });
        if (stopping_)
            return;
        seen = round_;
        size_t index;
        while (claim(index))
            workOn(index, lock);
    }
}

bool ChunkPool::claim(size_t& index)
{
    if (next_ >= count_)
        return false;
    index = next_++;
    ++busy_;
    return true;
}

void ChunkPool::workOn(size_t index, std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    (*work_)(index);
    lock.lock();
    done_[index] = 1;
    --busy_;
    chunkDone_.notify_all();
}

void ChunkPool::run(size_t count, const std::function<void(size_t)>& work,
                    const std::function<bool(size_t)>& join)
{
    std::unique_lock<std::mutex> lock(mutex_);
    work_ = &work;
    count_ = count;
    next_ = 0;
    done_.assign(count, 0);
    ++round_;
    roundBegun_.notify_all();
    // Whatever ends the round, nothing more is begun and what was begun ends
    // before the work and the text it reads go away.
    struct RoundEnd {
        ChunkPool& pool;
        std::unique_lock<std::mutex>& lock;
        ~RoundEnd()
        {
            if (!lock.owns_lock())
                lock.lock();
            // Makes claim fail from here on: if join(2) returns false with chunks 0 to 5 of 10
            // claimed, 6 to 9 are never begun.
            pool.next_ = pool.count_;
            pool.chunkDone_.wait(lock, [this] { return pool.busy_ == 0; });
            pool.work_ = nullptr;
        }
    } roundEnd{*this, lock};
    for (size_t joined = 0; joined < count; ++joined) {
        size_t index;
        // Sooner than wait, the caller may do a later chunk: with 0 taken by another thread, it
        // does 1.
        while (!done_[joined]) {
            if (claim(index))
                workOn(index, lock);
            else
                chunkDone_.wait(lock);
        }
        lock.unlock();
        const bool goOn = join(joined);
        lock.lock();
        if (!goOn)
            return;
    }
}
