#include "app/Parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace filmsim::cli {

void parallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& work)
{
    if (count == 0)
        return;
    const size_t n = std::clamp<size_t>(threads, 1, count);
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::exception_ptr failure;
    auto run = [&] {
        for (size_t i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (...) {
                std::lock_guard hold(lock);
                if (!failure)
                    failure = std::current_exception();
                next = count;
            }
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(n - 1);
    for (size_t k = 1; k < n; ++k) {
        try {
            pool.emplace_back(run);
        } catch (const std::system_error&) {
            break;
        }
    }
    run();
    for (std::thread& t : pool)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace filmsim::cli
