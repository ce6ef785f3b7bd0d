// The look applied to frames: baked once per run for each pixel depth and
// input gamma met, then applied to every frame in row bands on threads.
#pragma once

#include <memory>
#include <mutex>

#include "app/ImageIO.h"
#include "render/Look.h"

namespace filmsim::cli {

/// The baked looks of one run. Each (depth, colour information) pair is baked
/// on first use, once, and the result stays read-only for the run; any number
/// of threads may ask at once.
class LookCache {
public:
    explicit LookCache(const LookParams& params) : m_params(params) {}

    /// The look for frames of `depth` whose input gamma is that of `colorInfo`
    /// (0: 1.0, 1: 1.8, 2: 2.2).
    const BakedLook& get(Depth depth, int colorInfo);

    const LookParams& params() const { return m_params; }

private:
    LookParams m_params;
    std::mutex m_lock;
    std::unique_ptr<BakedLook> m_looks[2][3];
};

/// Applies `look` to `frame` in place, its rows split into `bands` bands
/// processed at once on as many threads. The result does not depend on the
/// number of bands.
void renderFrame(const BakedLook& look, Frame& frame, unsigned bands);

}  // namespace filmsim::cli
