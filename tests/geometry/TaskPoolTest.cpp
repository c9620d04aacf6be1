/*
 * Runs numbered tasks on pools of several sizes and checks what a caller of run relies on: one
 * call per index, a bounded set of threads, and a defined exception when tasks fail. Results are
 * read after run returns, so the tests also need it to wait for its tasks. Pools are reused
 * between runs to show that one run leaves the next unharmed.
 */
#include "geometry/TaskPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(TaskPool, RunsEveryTaskOnceOnAnyNumberOfThreads)
{
    for (const int threads : {1, 2, 3, 15}) {
        TaskPool pool(threads);
        // Runs of every size, one pool reused for all of them.
        for (const int64_t count : {0, 1, 2, 7, 1000}) {
            // Sized once up front, because atomics can be neither copied nor moved. A count of 0
            // gives an empty vector and no checks.
            std::vector<std::atomic<int>> calls(static_cast<std::size_t>(count));
            pool.run(count, [&](int64_t i) { calls[static_cast<std::size_t>(i)]++; });
            for (int64_t i = 0; i < count; i++)
                ASSERT_EQ(calls[static_cast<std::size_t>(i)].load(), 1)
                    << "task " << i << " of " << count << " on " << threads << " threads";
        }
    }
}

TEST(TaskPool, OneThreadIsTheCallerAlone)
{
    TaskPool pool(1);
    std::set<std::thread::id> seen;
    // The set is filled without a lock, which holds only while a pool of one runs its tasks on the
    // calling thread.
    pool.run(100, [&](int64_t) { seen.insert(std::this_thread::get_id()); });
    EXPECT_EQ(seen, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(TaskPool, UsesNoMoreThreadsThanItWasGiven)
{
    TaskPool pool(3);
    std::mutex mutex;
    std::set<std::thread::id> seen;
    std::atomic<int> waiting{0};
    // Every task waits until three are running, so three threads must take part.
    pool.run(3, [&](int64_t) {
        {
            // The lock ends before the wait below; a task spinning while it held the mutex would
            // keep the others from ever counting themselves.
            const std::lock_guard<std::mutex> lock(mutex);
            seen.insert(std::this_thread::get_id());
        }
        waiting++;
        while (waiting.load() < 3)
            std::this_thread::yield();
    });
    EXPECT_EQ(seen.size(), 3u);
    // The set still holds the three ids from the first run, so a thread started anew here could
    // raise its size.
    pool.run(1000, [&](int64_t) {
        const std::lock_guard<std::mutex> lock(mutex);
        seen.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(seen.size(), 3u);
}

TEST(TaskPool, TheLowestFailingTaskIsRethrownAndThePoolGoesOn)
{
    for (const int threads : {1, 4}) {
        TaskPool pool(threads);
        std::string message;
        try {
            // On four threads task 41 may throw before task 40, yet the message must be that of
            // the lower index.
            pool.run(500, [](int64_t i) {
                if (i == 40 || i == 41 || i == 300)
                    throw std::runtime_error("task " + std::to_string(i));
            });
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_EQ(message, "task 40") << threads << " threads";
        std::atomic<int64_t> sum{0};
        pool.run(100, [&](int64_t i) { sum += i; });
        // 0 + 1 + ... + 99 = 99 * 100 / 2 = 4950, so no task was lost after the failed run.
        EXPECT_EQ(sum.load(), 4950);
    }
}

}  // namespace
