#include "video/FramePipe.h"

#include <chrono>

namespace filmsim::video {

// A signal handler may set the stop flag but cannot wake anyone, so waits
// look at it again at this interval.
static constexpr std::chrono::milliseconds kStopPoll{50};

template <class Ready>
bool FramePipe::waitFor(std::unique_lock<std::mutex>& hold, std::condition_variable& cv, Ready ready)
{
    while (!ready()) {
        if (ending())
            return false;
        cv.wait_for(hold, kStopPoll);
    }
    return !ending();
}

bool FramePipe::push(FramePtr frame)
{
    std::unique_lock<std::mutex> hold(m_lock);
    if (!waitFor(hold, m_space, [&] { return m_pushed - m_delivered < m_capacity; }))
        return false;
    m_pending.push_back(FrameJob{m_pushed++, std::move(frame)});
    m_work.notify_one();
    return true;
}

void FramePipe::close()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
    m_work.notify_all();
    m_done.notify_all();
}

bool FramePipe::take(FrameJob& job)
{
    std::unique_lock<std::mutex> hold(m_lock);
    if (!waitFor(hold, m_work, [&] { return !m_pending.empty() || m_closed; }) || m_pending.empty())
        return false;
    job = std::move(m_pending.front());
    m_pending.pop_front();
    return true;
}

void FramePipe::finish(uint64_t seq, FramePtr frame)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_finished.emplace(seq, std::move(frame));
    if (seq == m_delivered)
        m_done.notify_all();
}

bool FramePipe::next(FramePtr& frame)
{
    std::unique_lock<std::mutex> hold(m_lock);
    const auto ready = [&] { return m_finished.count(m_delivered) != 0 || (m_closed && m_delivered == m_pushed); };
    if (!waitFor(hold, m_done, ready))
        return false;
    const auto it = m_finished.find(m_delivered);
    if (it == m_finished.end())
        return false;
    frame = std::move(it->second);
    m_finished.erase(it);
    ++m_delivered;
    m_space.notify_one();
    return true;
}

void FramePipe::abort()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_aborted = true;
    m_space.notify_all();
    m_work.notify_all();
    m_done.notify_all();
}

void RunState::fail(std::string error)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_error.empty())
            m_error = std::move(error);
    }
    m_failed = true;
    m_pipe.abort();
}

std::string RunState::error()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_error;
}

}  // namespace filmsim::video
