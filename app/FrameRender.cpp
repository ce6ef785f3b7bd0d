#include "app/FrameRender.h"

#include <algorithm>

#include "app/Parallel.h"
#include "render/PixelLoops.h"

namespace filmsim::cli {

const BakedLook& LookCache::get(Depth depth, InputGamma gamma)
{
    const int d = depth == Depth::U8 ? 0 : 1;
    const size_t g = static_cast<size_t>(gamma);
    std::lock_guard<std::mutex> hold(m_lock);
    std::unique_ptr<BakedLook>& slot = m_looks[d][g];
    if (!slot)
        slot = std::make_unique<BakedLook>(m_params, depth, gamma);
    return *slot;
}

const TexturedLook* LookCache::textured(Depth depth, InputGamma gamma)
{
    if (!m_texture.active())
        return nullptr;
    const int d = depth == Depth::U8 ? 0 : 1;
    const size_t g = static_cast<size_t>(gamma);
    std::lock_guard<std::mutex> hold(m_lock);
    std::unique_ptr<TexturedLook>& slot = m_textured[d][g];
    if (!slot)
        slot = std::make_unique<TexturedLook>(m_params, m_texture, depth, gamma);
    return slot.get();
}

void LookCache::render(Frame& frame, InputGamma gamma, uint64_t frameIndex, unsigned bands)
{
    const Depth depth = frame.depth;
    if (const TexturedLook* t = textured(depth, gamma))
        renderFrame(*t, frame, frameIndex, bands);
    else
        renderFrame(get(depth, gamma), frame, bands);
}

void renderFrame(const TexturedLook& look, Frame& frame, uint64_t frameIndex, unsigned threads)
{
    const BitmapView view = frame.view();
    look.apply(view, view, frameIndex, std::max(1u, threads));
}

void renderFrame(const BakedLook& look, Frame& frame, unsigned bands)
{
    const BitmapView view = frame.view();
    const uint32_t rows = frame.height;
    const uint32_t n = std::max(1u, std::min<uint32_t>(bands, rows));
    if (n == 1) {
        applyLook(look, view, view, 0, rows);
        return;
    }
    auto bandStart = [&](uint32_t k) { return static_cast<uint32_t>(static_cast<uint64_t>(rows) * k / n); };
    parallelFor(n, n, [&](size_t k) {
        applyLook(look, view, view, bandStart(static_cast<uint32_t>(k)), bandStart(static_cast<uint32_t>(k + 1)));
    });
}

}  // namespace filmsim::cli
