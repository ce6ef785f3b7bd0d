// The worker pool: every index once, whatever the thread count, and a failure
// that stops the loop and reaches the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/Parallel.h"

namespace filmsim::cli {
namespace {

TEST(ParallelFor, RunsEveryIndexOnceForAnyThreadCount)
{
    for (const auto& [count, threads] : std::vector<std::pair<size_t, unsigned>>{
             {0, 4}, {1, 8}, {7, 0}, {7, 3}, {1000, 16}, {5, 5}}) {
        SCOPED_TRACE(std::to_string(count) + " indices on " + std::to_string(threads) + " threads");
        std::vector<std::atomic<int>> calls(count);
        parallelFor(count, threads, [&](size_t i) { calls[i].fetch_add(1); });
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(calls[i].load(), 1) << "index " << i;
    }
}

TEST(ParallelFor, AFailureStopsTheLoopAndIsThrownToTheCaller)
{
    constexpr size_t kCount = 100000;
    std::atomic<size_t> started{0};
    EXPECT_THROW(parallelFor(kCount, 4,
                             [&](size_t i) {
                                 started.fetch_add(1);
                                 if (i == 10)
                                     throw std::runtime_error("index 10");
                                 // Each index takes a little while, as real work
                                 // does: a process's first throw may take a
                                 // millisecond or more to unwind, in which empty
                                 // calls could run every index before the
                                 // failure is seen.
                                 std::this_thread::sleep_for(std::chrono::microseconds(50));
                             }),
                 std::runtime_error);
    // The threads at work finish their index; none starts the rest.
    EXPECT_LT(started.load(), kCount);
}

}  // namespace
}  // namespace filmsim::cli
