// The run of a transcode: the input and output opened, the frames in
// flight bounded by memory, the look threads between the reading thread
// and the encoding thread, and how the run ended.
#pragma once

#include "video/Transcode.h"

namespace filmsim::video {

/// transcode, which may throw.
TranscodeResult runTranscode(const TranscodeJob& job);

}  // namespace filmsim::video
