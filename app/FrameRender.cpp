#include "app/FrameRender.h"

#include <algorithm>
#include <thread>
#include <vector>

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
    std::vector<std::thread> workers;
    workers.reserve(n - 1);
    auto bandStart = [&](uint32_t k) { return static_cast<uint32_t>(static_cast<uint64_t>(rows) * k / n); };
    for (uint32_t k = 1; k < n; ++k)
        workers.emplace_back([&, k] { applyLook(look, view, view, bandStart(k), bandStart(k + 1)); });
    applyLook(look, view, view, 0, bandStart(1));
    for (std::thread& t : workers)
        t.join();
}

}  // namespace filmsim::cli
