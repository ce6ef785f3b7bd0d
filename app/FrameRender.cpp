#include "app/FrameRender.h"

#include <algorithm>

#include "app/Parallel.h"
#include "render/PixelLoops.h"

namespace filmsim::cli {

const BakedLook& LookCache::get(Depth depth, int colorInfo)
{
    const int d = depth == Depth::U8 ? 0 : 1;
    const int g = std::clamp(colorInfo, 0, 2);
    std::lock_guard<std::mutex> hold(m_lock);
    std::unique_ptr<BakedLook>& slot = m_looks[d][g];
    if (!slot)
        slot = std::make_unique<BakedLook>(m_params, depth, g);
    return *slot;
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
