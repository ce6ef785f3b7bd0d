#include "video/Transcode.h"

#include <exception>
#include <new>

#include "video/Join.h"
#include "video/LibAV.h"
#include "video/Pipeline.h"
#include "video/Reading.h"

namespace filmsim::video {

namespace {

// Runs `run` with FFmpeg's messages held back; an exception becomes the
// result's error.
template <typename Result, typename Run>
Result guarded(Run run)
{
    holdBackLibraryMessages();
    try {
        return run();
    } catch (const std::bad_alloc&) {
        Result result;
        result.error = "not enough memory";
        return result;
    } catch (const std::exception& e) {
        Result result;
        result.error = e.what();
        return result;
    }
}

}  // namespace

std::string containerFor(const std::string& path)
{
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    if (format == nullptr || (format->flags & AVFMT_NOFILE) != 0)
        return {};
    return format->name;
}

TranscodeResult transcode(const TranscodeJob& job)
{
    return guarded<TranscodeResult>([&] { return runTranscode(job); });
}

TranscodeResult join(const JoinJob& job)
{
    return guarded<TranscodeResult>([&] { return runJoin(job); });
}

std::string checkTranscode(const TranscodeJob& job)
{
    return guarded<TranscodeResult>([&] { return runCheck(job); }).error;
}

FrameTimes frameTimes(const std::string& path)
{
    return guarded<FrameTimes>([&] { return readFrameTimes(path); });
}

}  // namespace filmsim::video
