#include "render/PixelLoops.h"

#include <algorithm>
#include <cstring>

namespace filmsim {

bool viewFits(const BitmapView& view, Depth depth, uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0)
        return true;
    if (view.data == nullptr)
        return false;
    return view.rowBytes >= static_cast<size_t>(width) * pixelBytes(depth);
}

namespace {

constexpr float kTablePositionScale = 249.99998474121094f;

// Interpolated read of a 251-entry table at position p (0..250); a position
// that is not a number counts as 250.
inline float readAt(const float* table, float p)
{
    if (p < 0.0f)
        p = 0.0f;
    if (!(p < 250.0f))
        return table[250];
    const int i = static_cast<int>(p);
    const float f = p - static_cast<float>(i);
    return table[i] + (table[i + 1] - table[i]) * f;
}

inline float readTable(const float* table, float v)
{
    return readAt(table, v * kTablePositionScale);
}

// Component positions of red, green, blue and alpha within a pixel.
struct Order {
    int r, g, b, a;
};

inline Order orderOf(bool alphaFirst)
{
    return alphaFirst ? Order{1, 2, 3, 0} : Order{0, 1, 2, 3};
}

void rowsU8Rgb(const BakedLook::U8Rgb& t, Order o, const BitmapView& in, const BitmapView& out,
               uint32_t cols, uint32_t r0, uint32_t r1)
{
    for (uint32_t r = r0; r < r1; ++r) {
        const uint8_t* src = static_cast<const uint8_t*>(in.data) + r * in.rowBytes;
        uint8_t* dst = static_cast<uint8_t*>(out.data) + r * out.rowBytes;
        for (uint32_t c = 0; c < cols; ++c, src += 4, dst += 4) {
            const uint8_t red = src[o.r], green = src[o.g], blue = src[o.b], alpha = src[o.a];
            dst[o.r] = t.L0[red];
            dst[o.g] = t.L1[green];
            dst[o.b] = t.L2[blue];
            dst[o.a] = alpha;
        }
    }
}

void rowsU8Mono(const BakedLook::U8Mono& t, Order o, const BitmapView& in, const BitmapView& out,
                uint32_t cols, uint32_t r0, uint32_t r1)
{
    for (uint32_t r = r0; r < r1; ++r) {
        const uint8_t* src = static_cast<const uint8_t*>(in.data) + r * in.rowBytes;
        uint8_t* dst = static_cast<uint8_t*>(out.data) + r * out.rowBytes;
        for (uint32_t c = 0; c < cols; ++c, src += 4, dst += 4) {
            const uint8_t red = src[o.r], green = src[o.g], blue = src[o.b], alpha = src[o.a];
            const float mix = (t.TR[red] + t.TG[green]) + t.TB[blue];
            // The mixture of the brightest pixel lands on index 500; the bound
            // only guards the table against weights that do not add up to one.
            const int index = std::min(static_cast<int>(mix * t.invStep), 509);
            dst[o.r] = t.L0[index];
            dst[o.g] = t.L1[index];
            dst[o.b] = t.L2[index];
            dst[o.a] = alpha;
        }
    }
}

inline void loadPixel(const uint8_t* p, float v[4])
{
    std::memcpy(v, p, 16);
}

inline void storePixel(uint8_t* p, const float v[4])
{
    std::memcpy(p, v, 16);
}

void rowsFloatRgb(const BakedLook::FloatRgb& t, Order o, const BitmapView& in, const BitmapView& out,
                  uint32_t cols, uint32_t r0, uint32_t r1)
{
    for (uint32_t r = r0; r < r1; ++r) {
        const uint8_t* src = static_cast<const uint8_t*>(in.data) + r * in.rowBytes;
        uint8_t* dst = static_cast<uint8_t*>(out.data) + r * out.rowBytes;
        for (uint32_t c = 0; c < cols; ++c, src += 16, dst += 16) {
            float v[4];
            loadPixel(src, v);
            float w[4];
            w[o.r] = readTable(t.P0.data(), v[o.r]);
            w[o.g] = readTable(t.P1.data(), v[o.g]);
            w[o.b] = readTable(t.P2.data(), v[o.b]);
            std::memcpy(&w[o.a], src + 4 * o.a, 4);
            storePixel(dst, w);
        }
    }
}

void rowsFloatMono(const BakedLook::FloatMono& t, Order o, const BitmapView& in, const BitmapView& out,
                   uint32_t cols, uint32_t r0, uint32_t r1)
{
    for (uint32_t r = r0; r < r1; ++r) {
        const uint8_t* src = static_cast<const uint8_t*>(in.data) + r * in.rowBytes;
        uint8_t* dst = static_cast<uint8_t*>(out.data) + r * out.rowBytes;
        for (uint32_t c = 0; c < cols; ++c, src += 16, dst += 16) {
            float v[4];
            loadPixel(src, v);
            const float Y = (readTable(t.IR.data(), v[o.r]) + readTable(t.IG.data(), v[o.g])) +
                            readTable(t.IB.data(), v[o.b]);
            const float q = Y * kTablePositionScale;
            float w[4];
            w[o.r] = readAt(t.O0.data(), q);
            w[o.g] = readAt(t.O1.data(), q);
            w[o.b] = readAt(t.O2.data(), q);
            std::memcpy(&w[o.a], src + 4 * o.a, 4);
            storePixel(dst, w);
        }
    }
}

}  // namespace

bool applyLook(const BakedLook& look, const BitmapView& in, const BitmapView& out, uint32_t rowBegin,
               uint32_t rowEnd)
{
    const Depth depth = look.depth();
    if (!viewFits(in, depth, in.width, in.height) || !viewFits(out, depth, out.width, out.height))
        return false;
    const uint32_t rows = std::min(in.height, out.height);
    const uint32_t cols = std::min(in.width, out.width);
    const uint32_t r1 = std::min(rowEnd, rows);
    if (cols == 0 || rowBegin >= r1)
        return true;
    const Order o = orderOf(in.alphaFirst);
    if (depth == Depth::U8) {
        if (look.rgb())
            rowsU8Rgb(look.u8Rgb(), o, in, out, cols, rowBegin, r1);
        else
            rowsU8Mono(look.u8Mono(), o, in, out, cols, rowBegin, r1);
    } else {
        if (look.rgb())
            rowsFloatRgb(look.floatRgb(), o, in, out, cols, rowBegin, r1);
        else
            rowsFloatMono(look.floatMono(), o, in, out, cols, rowBegin, r1);
    }
    return true;
}

}  // namespace filmsim
