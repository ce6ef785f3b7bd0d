// The look applied to frames: baked once per run for each pixel depth and
// input gamma met, then applied to every frame in row bands on threads.
#pragma once

#include <memory>
#include <mutex>

#include "app/ImageIO.h"
#include "render/Look.h"
#include "render/Texture.h"

namespace filmsim::cli {

/// The baked looks of one run. Each (depth, colour information) pair is baked
/// on first use, once, and the result stays read-only for the run; any number
/// of threads may ask at once.
class LookCache {
public:
    explicit LookCache(const LookParams& params, const TextureParams& texture = {})
        : m_params(params), m_texture(texture)
    {
    }

    /// The look for frames of `depth` and input gamma `gamma`
    /// (0: 1.0, 1: 1.8, 2: 2.2).
    const BakedLook& get(Depth depth, InputGamma gamma);

    /// The textured look for frames of `depth` and `gamma`, baked once
    /// like get(); nullptr when grain and halation are off.
    const TexturedLook* textured(Depth depth, InputGamma gamma);

    const LookParams& params() const { return m_params; }

    /// Renders `frame` (index `frameIndex` in its clip or sequence) in place
    /// through the look for its depth and `gamma`, with its texture if on.
    void render(Frame& frame, InputGamma gamma, uint64_t frameIndex, unsigned bands);

private:
    LookParams m_params;
    TextureParams m_texture;
    std::mutex m_lock;
    std::unique_ptr<BakedLook> m_looks[2][3];
    std::unique_ptr<TexturedLook> m_textured[2][3];
};

/// Applies `look` to `frame` in place, its rows split into `bands` bands
/// processed at once on as many threads. The result does not depend on the
/// number of bands.
void renderFrame(const BakedLook& look, Frame& frame, unsigned bands);

/// Applies a textured look to `frame` in place, on `threads` threads; the
/// grain is that of frame `frameIndex` whatever the thread count.
void renderFrame(const TexturedLook& look, Frame& frame, uint64_t frameIndex, unsigned threads);

}  // namespace filmsim::cli
