// Threads that run numbered tasks for the thread that owns them, which joins
// in; what the tasks compute is all that a run leaves behind.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

#include <pthread.h>

class TaskPool {
public:
    // threadCount counts the calling thread: with 1 or less no thread is ever
    // started. Threads start with the first run that has work for them; a
    // thread the system will not start leaves its share to the others. Their
    // stacks hold 512 KiB, so that they take little address space: tasks must
    // not recurse deeply.
    explicit TaskPool(int threadCount);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Calls task(i) once for each i in [0, count), in no set order, and
    // returns when every call has returned. When calls throw, the exception
    // of the lowest failing i is rethrown here, and calls of higher i may be
    // left out; no exception leaves a pool thread. Allocates nothing.
    template <typename Task>
    void run(int64_t count, const Task& task)
    {
        runTasks(count, {&task, [](const void* function, int64_t i) { (*static_cast<const Task*>(function))(i); }});
    }

    int threadCount() const { return threadCount_; }

private:
    // The caller's task, not copied.
    struct TaskReference {
        const void* function;
        void (*call)(const void* function, int64_t i);
    };

    void runTasks(int64_t count, TaskReference task);
    void startThreads(int64_t count);
    static void* serveThread(void* pool);
    void serve();
    void work();

    const int threadCount_;
    std::vector<pthread_t> threads_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    uint64_t generation_ = 0;  // one more for every run that wakes the threads
    bool stopping_ = false;
    // Pool threads join a run only while it is open, so that its end waits
    // for no thread the system has yet to wake.
    bool open_ = false;
    int joined_ = 0;  // pool threads in the current run

    // The current run: set under the lock before its generation is announced.
    TaskReference task_{nullptr, nullptr};
    int64_t count_ = 0;
    std::atomic<int64_t> next_{0};
    std::atomic<int64_t> failedIndex_{0};  // count_ while nothing failed
    std::exception_ptr failure_;
};
