// Threads that work through the numbered chunks of a round side by side while
// the calling thread joins their results in order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "geometry/Arena.h"

class ChunkPool {
public:
    // threadCount threads in all: the caller and threadCount - 1 started here.
    // Each started thread builds scene records and list nodes in arenas of
    // its own, which global_sceneArena and global_listArena adopt when the
    // pool goes, and a compact scene's objects in one that compactEntries
    // (when given) adopts.
    explicit ChunkPool(int threadCount, Arena* compactEntries = nullptr);
    ~ChunkPool();
    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;

    // Calls work(i) once for each i in [0, count), on any of the threads (the
    // caller too), and join(i) on the caller in the order of i, each once
    // work(i) is done. When join returns false or throws, no further work is
    // begun and no further join made; run returns (or rethrows) once the work
    // already begun is done.
    void run(size_t count, const std::function<void(size_t)>& work, const std::function<bool(size_t)>& join);

private:
    struct ThreadArenas {
        Arena records;
        Arena lists;
        Arena compact;
    };

    void serve(ThreadArenas& arenas);
    // Claims the next chunk under the lock; false when none is left.
    bool claim(size_t& index);
    // Does a claimed chunk with the lock released and marks it done.
    void workOn(size_t index, std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable roundBegun_;
    std::condition_variable chunkDone_;
    const std::function<void(size_t)>* work_ = nullptr;
    size_t count_ = 0;
    size_t next_ = 0;      // the first chunk not yet claimed
    size_t busy_ = 0;      // chunks claimed and not yet done
    size_t round_ = 0;
    bool stopping_ = false;
    std::vector<char> done_;
    std::vector<std::unique_ptr<ThreadArenas>> arenas_;
    Arena* compactEntries_;
    std::vector<std::thread> threads_;
};
