// The frames between decoder, look threads and encoder: a bounded set of
// frames in flight, taken by the look threads in any order and handed to the
// encoder strictly in decoding order; and the state of the run around it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "video/LibAV.h"

namespace filmsim::video {

/// A frame on its way through the look, with its place in the stream.
struct FrameJob {
    uint64_t seq = 0;
    FramePtr frame;
};

/// At most `capacity` frames are between push and next at any time. Every
/// wait also ends when the pipe is aborted or the stop flag is set.
class FramePipe {
public:
    FramePipe(size_t capacity, const std::atomic<bool>* stop) : m_capacity(capacity), m_stop(stop) {}

    /// Decoder side: adds the next frame; blocks while the pipe is full.
    /// False when the run is ending.
    bool push(FramePtr frame);
    /// Decoder side: no more frames will come.
    void close();

    /// Look side: takes a decoded frame. False when there is none left.
    bool take(FrameJob& job);
    /// Look side: hands over the finished frame for position `seq`.
    void finish(uint64_t seq, FramePtr frame);

    /// Encoder side: the next finished frame in order. False at the end of
    /// the stream or when the run is ending.
    bool next(FramePtr& frame);

    /// Ends every wait now; nothing more goes through.
    void abort();

private:
    bool ending() const { return m_aborted || (m_stop != nullptr && m_stop->load()); }
    template <class Ready>
    bool waitFor(std::unique_lock<std::mutex>& hold, std::condition_variable& cv, Ready ready);

    const size_t m_capacity;
    const std::atomic<bool>* m_stop;
    std::mutex m_lock;
    std::condition_variable m_space, m_work, m_done;
    std::deque<FrameJob> m_pending;
    std::map<uint64_t, FramePtr> m_finished;
    uint64_t m_pushed = 0;
    uint64_t m_delivered = 0;
    bool m_closed = false;
    bool m_aborted = false;
};

/// How a run is going, shared by its threads: the first failure (which
/// aborts the pipe) and the stop flag.
class RunState {
public:
    RunState(const std::atomic<bool>* stop, FramePipe& pipe) : m_stop(stop), m_pipe(pipe) {}

    /// Ends the run with `error`, unless it failed already.
    void fail(std::string error);
    bool failed() const { return m_failed; }
    bool stopped() const { return m_stop != nullptr && m_stop->load(); }
    bool ending() const { return failed() || stopped(); }
    /// The first failure's message.
    std::string error();

private:
    const std::atomic<bool>* m_stop;
    FramePipe& m_pipe;
    std::mutex m_lock;
    std::string m_error;
    std::atomic<bool> m_failed{false};
};

}  // namespace filmsim::video
