// Segments rendered apart joined into one file without encoding again.
#pragma once

#include "video/Transcode.h"

namespace filmsim::video {

/// join, which may throw.
TranscodeResult runJoin(const JoinJob& job);

}  // namespace filmsim::video
