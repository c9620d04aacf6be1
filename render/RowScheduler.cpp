#include "render/RowScheduler.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// What the workers of one run share. Handing out a row takes one atomic
// increment and one atomic read; finishing or failing one takes the lock once.
class RowRun {
public:
    RowRun(int32_t height, const std::function<void(int32_t)>& renderRow,
           const std::function<void(int32_t)>& reportRow)
        : height_(height), renderRow_(renderRow), reportRow_(reportRow), failureRow_(height),
          rendered_(static_cast<size_t>(height), false)
    {
    }

    // One worker: takes the next row until none is left before the lowest failure known.
    void work()
    {
        for (;;) {
            // Rows go out in increasing order, so once one lies beyond a known
            // failure every later one does too.
            const int64_t next = nextRow_.fetch_add(1, std::memory_order_relaxed);
            if (next >= failureRow_.load(std::memory_order_relaxed))
                return;
            const auto y = static_cast<int32_t>(next);
            try {
                renderRow_(y);
            } catch (...) {
                // Every row still to hand out lies beyond this one.
                fail(y, std::current_exception());
                return;
            }
            finish(y);
        }
    }

    // Rethrows the failure of the lowest failing row, if any.
    void rethrowFailure() const
    {
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    void fail(int32_t y, std::exception_ptr error)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (y < failureRow_.load(std::memory_order_relaxed)) {
            failureRow_.store(y, std::memory_order_relaxed);
            failure_ = std::move(error);
        }
    }

    // Reports every row whose predecessors are now all rendered. A failed row is
    // never marked rendered, so the reports stop in front of it.
    void finish(int32_t y)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        rendered_[static_cast<size_t>(y)] = true;
        while (nextReport_ < height_ && rendered_[static_cast<size_t>(nextReport_)]) {
            reportRow_(nextReport_);
            nextReport_++;
        }
    }

    const int32_t height_;
    const std::function<void(int32_t)>& renderRow_;
    const std::function<void(int32_t)>& reportRow_;
    std::atomic<int64_t> nextRow_{0};
    // The lowest failing row so far, height_ while none failed: written under
    // the lock, read without it by the row hand-out.
    std::atomic<int32_t> failureRow_;

    std::mutex mutex_;
    std::exception_ptr failure_;
    std::vector<bool> rendered_;
    int32_t nextReport_ = 0;
};

}  // namespace

int RowScheduler_processorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

void RowScheduler_run(int32_t height, int threadCount,
                      const std::function<void(int32_t y)>& renderRow,
                      const std::function<void(int32_t y)>& reportRow)
{
    const int workers = static_cast<int>(std::min<int64_t>(threadCount, height));
    if (workers <= 1) {
        for (int32_t y = 0; y < height; y++) {
            renderRow(y);
            reportRow(y);
        }
        return;
    }

    RowRun run(height, renderRow, reportRow);
    {
        // The calling thread is one of the workers. A helper the system will
        // not start leaves its rows to the others.
        std::vector<std::jthread> helpers;
        helpers.reserve(static_cast<size_t>(workers - 1));
        try {
            for (int i = 1; i < workers; i++)
                helpers.emplace_back([&run] { run.work(); });
        } catch (const std::system_error&) {
        }
        run.work();
    }
    run.rethrowFailure();
}
