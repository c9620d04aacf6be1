#include "geometry/TaskPool.h"

#include <algorithm>

TaskPool::TaskPool(int threadCount) : threadCount_(std::max(1, threadCount))
{
    try {
        threads_.reserve(static_cast<std::size_t>(threadCount_ - 1));
    } catch (const std::bad_alloc&) {
        // Without room to keep threads the caller does all the work.
    }
}

TaskPool::~TaskPool()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (pthread_t thread : threads_)
        pthread_join(thread, nullptr);
}

void TaskPool::runTasks(int64_t count, TaskReference task)
{
    if (count <= 0)
        return;
    startThreads(count);
    if (threads_.empty()) {
        for (int64_t i = 0; i < count; i++)
            task.call(task.function, i);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        task_ = task;
        count_ = count;
        next_.store(0, std::memory_order_relaxed);
        failedIndex_.store(count, std::memory_order_relaxed);
        failure_ = nullptr;
        open_ = true;
        generation_++;
    }
    wake_.notify_all();
    work();
    // Every task is handed out by now; what is left is to let the threads
    // still running one finish it.
    std::unique_lock<std::mutex> lock(mutex_);
    open_ = false;
    done_.wait(lock, [this] { return joined_ == 0; });
    if (failure_)
        std::rethrow_exception(failure_);
}

// Up to one thread per task beyond the caller's, and never more than
// threadCount_ - 1. The tasks recurse only as deep as a hierarchy's nodes, so
// the threads get small stacks, which keeps the address space they take small.
void TaskPool::startThreads(int64_t count)
{
    constexpr std::size_t stackSize = std::size_t{1} << 19;
    const int64_t wanted = std::min<int64_t>(threadCount_, count) - 1;
    while (static_cast<int64_t>(threads_.size()) < wanted && threads_.size() < threads_.capacity()) {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0)
            return;
        pthread_attr_setstacksize(&attributes, stackSize);
        pthread_t thread;
        const int failed = pthread_create(&thread, &attributes, &TaskPool::serveThread, this);
        pthread_attr_destroy(&attributes);
        if (failed != 0)
            return;
        threads_.push_back(thread);
    }
}

void* TaskPool::serveThread(void* pool)
{
    static_cast<TaskPool*>(pool)->serve();
    return nullptr;
}

// A pool thread: one pass through every run it wakes in time for, until the
// pool stops.
void TaskPool::serve()
{
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_)
                return;
            seen = generation_;
            if (!open_)
                continue;
            joined_++;
        }
        work();
        const std::lock_guard<std::mutex> lock(mutex_);
        if (--joined_ == 0)
            done_.notify_one();
    }
}

// Takes the next task until none is left below the lowest failure known.
void TaskPool::work()
{
    for (;;) {
        const int64_t i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i >= failedIndex_.load(std::memory_order_relaxed))
            return;
        try {
            task_.call(task_.function, i);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (i < failedIndex_.load(std::memory_order_relaxed)) {
                failedIndex_.store(i, std::memory_order_relaxed);
                failure_ = std::current_exception();
            }
        }
    }
}
