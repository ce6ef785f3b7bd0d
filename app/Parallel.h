// The one worker pool of the front ends: a loop over indices shared out among
// threads.
#pragma once

#include <cstddef>
#include <functional>

namespace filmsim::cli {

/// Runs work(i) for every i in [0, count) on up to `threads` threads, the
/// calling thread one of them; each thread takes the next index when it is
/// done with one, so the order of the calls is not fixed. Returns when every
/// call has returned. When a call throws, no further index is started and the
/// first exception is thrown again here, once every thread has finished. When
/// the system refuses more threads, the ones running do all the work.
void parallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& work);

}  // namespace filmsim::cli
