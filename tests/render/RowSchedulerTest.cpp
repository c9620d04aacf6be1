#include "render/RowScheduler.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/Fatal.h"

namespace {

using Pixel = std::pair<int32_t, int32_t>;  // (x, y)

// A synthetic image: each pixel a fixed function of its place, and a fatal
// error at each of the chosen pixels. Rows are rendered column by column, so a
// row stops at its first failing pixel, as the real render loop does.
struct Scenario {
    int32_t width;
    int32_t height;
    std::set<Pixel> failing;
    // Runs before the row's pixels: delays that make rows finish, or fail, in
    // an order other than their own.
    std::function<void(int32_t y)> beforeRow = [](int32_t) {};
};

struct Outcome {
    std::vector<unsigned char> pixels;
    std::vector<int32_t> reports;
    std::string error;                // the message that came out, empty for none
    bool reportedTooEarly = false;    // a row was reported before all rows up to it were done
    int32_t renderedRows = 0;         // rows begun
};

unsigned char pixelValue(int32_t x, int32_t y)
{
    return static_cast<unsigned char>(x * 31 + y * 17 + 5);
}

Outcome render(const Scenario& scenario, int threads)
{
    Outcome outcome;
    outcome.pixels.assign(static_cast<size_t>(scenario.width) * scenario.height, 0);
    const auto rowsDone = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(scenario.height));
    std::atomic<int32_t> begun{0};

    const auto renderRow = [&](int32_t y) {
        begun++;
        scenario.beforeRow(y);
        for (int32_t x = 0; x < scenario.width; x++) {
            if (scenario.failing.count({x, y}) != 0)
                throw FatalError("pixel " + std::to_string(x) + " " + std::to_string(y));
            outcome.pixels[static_cast<size_t>(y) * scenario.width + x] = pixelValue(x, y);
        }
        rowsDone[y] = true;
    };
    const auto reportRow = [&](int32_t y) {
        for (int32_t row = 0; row <= y; row++)
            outcome.reportedTooEarly = outcome.reportedTooEarly || !rowsDone[row];
        outcome.reports.push_back(y);
    };
    const std::optional<FatalError> error =
        fatalErrorOf([&] { RowScheduler_run(scenario.height, threads, renderRow, reportRow); });
    if (error)
        outcome.error = error->what();
    outcome.renderedRows = begun;
    return outcome;
}

// What one in-order loop gives: every row before the first failing pixel (in
// row-major order) reported, then that pixel's message.
void expectSingleThreadOutcome(const Scenario& scenario, const Outcome& outcome, int threads)
{
    SCOPED_TRACE("threads " + std::to_string(threads));
    int32_t failureRow = scenario.height;
    std::string error;
    if (!scenario.failing.empty()) {
        const Pixel first = *std::min_element(
            scenario.failing.begin(), scenario.failing.end(),
            [](Pixel a, Pixel b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
        failureRow = first.second;
        error = "pixel " + std::to_string(first.first) + " " + std::to_string(first.second);
    }
    std::vector<int32_t> reports;
    for (int32_t y = 0; y < failureRow; y++)
        reports.push_back(y);

    EXPECT_EQ(outcome.error, error);
    EXPECT_EQ(outcome.reports, reports);
    EXPECT_FALSE(outcome.reportedTooEarly);
    for (int32_t y = 0; y < failureRow; y++)
        for (int32_t x = 0; x < scenario.width; x++)
            ASSERT_EQ(outcome.pixels[static_cast<size_t>(y) * scenario.width + x], pixelValue(x, y))
                << "pixel " << x << " " << y;
}

const int threadCounts[] = {1, 2, 3, 8, 15, 64};

void sleepMicroseconds(int64_t us)
{
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

// Waits for flag with a generous limit, so that a faulty scheduler fails the
// test instead of hanging it.
void waitFor(const std::atomic<bool>& flag)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag) {
        if (std::chrono::steady_clock::now() > limit) {
            ADD_FAILURE() << "the row waited for was never rendered";
            return;
        }
        sleepMicroseconds(50);
    }
}

}  // namespace

TEST(RowScheduler, RendersEveryRowOnceAndReportsThemInOrder)
{
    const Scenario scenarios[] = {
        {0, 0, {}},     {5, 1, {}},     {4, 3, {}},  {0, 7, {}},
        {17, 240, {}},
        // Early rows slowest: they finish last.
        {9, 60, {}, [](int32_t y) { sleepMicroseconds((60 - y) * 20); }},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(std::to_string(scenario.width) + " x " + std::to_string(scenario.height));
        for (int threads : threadCounts) {
            const Outcome outcome = render(scenario, threads);
            expectSingleThreadOutcome(scenario, outcome, threads);
            EXPECT_EQ(outcome.renderedRows, scenario.height);
        }
    }
}

TEST(RowScheduler, FatalErrorComesOutAsOneThreadShowsIt)
{
    // Rows take longer the earlier they are, so later failures happen first.
    const auto laterRowsFailFaster = [](int32_t y) { sleepMicroseconds((100 - y) * 15); };
    const Scenario scenarios[] = {
        {6, 100, {{0, 0}}, laterRowsFailFaster},
        {6, 100, {{5, 0}, {0, 1}, {3, 99}}, laterRowsFailFaster},
        {6, 100, {{3, 57}}, laterRowsFailFaster},
        {6, 100, {{3, 57}, {0, 90}, {2, 70}, {5, 58}}, laterRowsFailFaster},
        {6, 100, {{4, 41}, {1, 41}, {0, 42}}, laterRowsFailFaster},
        {6, 100, {{5, 99}}, laterRowsFailFaster},
        {6, 100, {{2, 30}, {2, 31}, {2, 32}, {2, 33}}},
        {1, 1, {{0, 0}}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE("first failing row of " + std::to_string(scenario.failing.size()));
        for (int threads : threadCounts)
            expectSingleThreadOutcome(scenario, render(scenario, threads), threads);
    }
}

TEST(RowScheduler, EarlierRowFailingAfterLaterOnesStillWins)
{
    // Row 20 fails only after row 80 has; the rows before 20 are slow and go on
    // being rendered and reported meanwhile.
    for (int threads : {2, 3, 8, 15}) {
        std::atomic<bool> row80Failing{false};
        Scenario scenario{4, 100, {{2, 20}, {1, 80}}};
        scenario.beforeRow = [&](int32_t y) {
            if (y == 20) {
                waitFor(row80Failing);
                sleepMicroseconds(3000);
            } else if (y == 80) {
                row80Failing = true;
            } else if (y < 20) {
                sleepMicroseconds(500);
            }
        };
        expectSingleThreadOutcome(scenario, render(scenario, threads), threads);
    }
}

TEST(RowScheduler, StopsHandingOutRowsBeyondAKnownFailure)
{
    for (int threads : {2, 8, 15}) {
        std::atomic<bool> row0Failed{false};
        Scenario scenario{2, 1000, {{0, 0}}};
        scenario.beforeRow = [&](int32_t y) {
            if (y == 0) {
                row0Failed = true;
                return;
            }
            waitFor(row0Failed);
            sleepMicroseconds(1000);
        };
        const Outcome outcome = render(scenario, threads);
        expectSingleThreadOutcome(scenario, outcome, threads);
        // Rendering all 1000 rows takes over 60 ms even on 15 threads; the
        // failure is known within microseconds.
        EXPECT_LT(outcome.renderedRows, 1000) << "threads " << threads;
    }
}

TEST(RowScheduler, OtherExceptionsPropagateFromTheirRowToo)
{
    for (int threads : {1, 4}) {
        std::vector<int32_t> reports;
        const auto renderRow = [](int32_t y) {
            if (y == 3)
                throw std::bad_alloc();
        };
        EXPECT_THROW(RowScheduler_run(
                         10, threads, renderRow, [&](int32_t y) { reports.push_back(y); }),
                     std::bad_alloc);
        EXPECT_EQ(reports, (std::vector<int32_t>{0, 1, 2}));
    }
}

TEST(RowScheduler, ProcessorCountIsTheAffinityMask)
{
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
        if (CPU_ISSET(cpu, &original))
            cpus.push_back(cpu);
    EXPECT_EQ(RowScheduler_processorCount(), static_cast<int>(cpus.size()));

    // The mask of the calling thread is what counts: narrow it to one and to
    // two of its CPUs, then put it back.
    for (size_t keep : {size_t{1}, size_t{2}}) {
        if (keep > cpus.size())
            continue;
        cpu_set_t narrow;
        CPU_ZERO(&narrow);
        for (size_t i = 0; i < keep; i++)
            CPU_SET(cpus[cpus.size() - 1 - i], &narrow);
        ASSERT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
        EXPECT_EQ(RowScheduler_processorCount(), static_cast<int>(keep));
        ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
    }
}
