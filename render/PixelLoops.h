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

/// The two sets of pixel loops. The portable loops use plain C++ and the
/// vector instructions every processor of the target has; the wide loops
/// (x86-64 processors with AVX-512) work on sixteen components at once. Both
/// give the same bits.
enum class LoopPath : uint8_t { Portable, Wide };

/// True when this build has the wide loops and this processor runs them.
bool wideLoopsAvailable();

/// The loops applyLook runs: the wide ones where available, unless the build
/// was configured with FILMSIM_PORTABLE_LOOPS or the environment variable
/// FILMSIM_PORTABLE_LOOPS is set to anything but "" or "0" when the first
/// frame is rendered.
LoopPath defaultLoopPath();

/// Writes every output pixel of the common rectangle of `in` and `out` from the
/// input pixel at the same place, rows [rowBegin, rowEnd) of that rectangle
/// only; alpha is copied bit for bit. The component order is the input's.
/// Input and output may share one buffer. Returns false, touching nothing,
/// when a view does not fit its size.
bool applyLook(const BakedLook& look, const BitmapView& in, const BitmapView& out,
               uint32_t rowBegin = 0, uint32_t rowEnd = UINT32_MAX);

/// applyLook on the loops of `path`; the wide path where it is not available
/// runs the portable loops.
bool applyLookOn(LoopPath path, const BakedLook& look, const BitmapView& in, const BitmapView& out,
                 uint32_t rowBegin = 0, uint32_t rowEnd = UINT32_MAX);

}  // namespace filmsim
