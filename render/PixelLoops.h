// The pixel loops: a baked look applied to bitmap views.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/Look.h"

namespace filmsim {

/// A bitmap as the loops see it: four components per pixel (bytes or 32-bit
/// floats, as the baked look's depth says), rows `rowBytes` apart from `data`.
/// Nothing here knows who owns the memory; a view may be a band of a frame.
struct BitmapView {
    void* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    size_t rowBytes = 0;
    bool alphaFirst = false;  ///< components A,R,G,B instead of R,G,B,A
};

/// Bytes one pixel takes at `depth`.
constexpr size_t pixelBytes(Depth depth) { return depth == Depth::U8 ? 4 : 16; }

/// True when a view can be walked safely for `width` by `height` pixels:
/// a data pointer where there are pixels, and rows at least as long as the width needs.
bool viewFits(const BitmapView& view, Depth depth, uint32_t width, uint32_t height);

/// Writes every output pixel of the common rectangle of `in` and `out` from the
/// input pixel at the same place, rows [rowBegin, rowEnd) of that rectangle
/// only; alpha is copied bit for bit. The component order is the input's.
/// Input and output may share one buffer. Returns false, touching nothing,
/// when a view does not fit its size.
bool applyLook(const BakedLook& look, const BitmapView& in, const BitmapView& out,
               uint32_t rowBegin = 0, uint32_t rowEnd = UINT32_MAX);

}  // namespace filmsim
