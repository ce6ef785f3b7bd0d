// Several threads asking for the catalogue at once, in a fresh process: one
// catalogue, made once, seen complete by every caller.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "catalogue/Catalogue.h"

TEST(CatalogueThreads, ConcurrentFirstCallsGiveOneCatalogue)
{
    ASSERT_EQ(g_bInitSimulators, 0) << "must be the first use in this process";
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<std::vector<const char*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            InitFilmPaper();
            for (int i = 0; i < gnFilmCount; ++i)
                seen[static_cast<size_t>(t)].push_back(fsdFilms[i].pszMenuLabel);
        });
    }
    for (auto& th : threads)
        th.join();
    ASSERT_EQ(seen[0].size(), 85u);
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(seen[static_cast<size_t>(t)], seen[0]);
}
