#include "render/PixelLoops.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// GCC 12's AVX-512 intrinsics start from deliberately undefined registers,
// which -Wmaybe-uninitialized reports inside the header.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#define FILMSIM_WIDE_BYTE_LOOPS 1
#endif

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

#if defined(__SSE2__)
// Four interpolated reads at once, one position per lane: the same operations
// as readAt, so every lane gives the bits readAt gives.
// `pairs` holds the table as neighbouring pairs (T[i], T[i + 1]).
inline __m128 readAt4(const float* pairs, __m128 p)
{
    const __m128 full = _mm_cmpnlt_ps(p, _mm_set1_ps(250.0f));  // 250 or more, or not a number
    p = _mm_andnot_ps(full, _mm_max_ps(p, _mm_setzero_ps()));
    const __m128i i = _mm_cvttps_epi32(p);
    const __m128 f = _mm_sub_ps(p, _mm_cvtepi32_ps(i));
    alignas(16) int32_t idx[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), i);
    auto pair = [pairs](int32_t k) { return reinterpret_cast<const __m64*>(pairs + 2 * k); };
    const __m128 p01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(idx[0])), pair(idx[1]));
    const __m128 p23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(idx[2])), pair(idx[3]));
    const __m128 lo = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 hi = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 v = _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(hi, lo), f));
    return _mm_or_ps(_mm_and_ps(full, _mm_set1_ps(pairs[500])), _mm_andnot_ps(full, v));
}

inline __m128 readTable4(const float* pairs, __m128 v)
{
    return readAt4(pairs, _mm_mul_ps(v, _mm_set1_ps(kTablePositionScale)));
}

// Four float pixels as four vectors of one component each, and back.
struct Quad {
    __m128 c[4];
};

inline Quad loadQuad(const uint8_t* src)
{
    Quad q;
    for (int k = 0; k < 4; ++k)
        q.c[k] = _mm_loadu_ps(reinterpret_cast<const float*>(src + 16 * k));
    _MM_TRANSPOSE4_PS(q.c[0], q.c[1], q.c[2], q.c[3]);
    return q;
}

inline void storeQuad(uint8_t* dst, Quad q)
{
    _MM_TRANSPOSE4_PS(q.c[0], q.c[1], q.c[2], q.c[3]);
    for (int k = 0; k < 4; ++k)
        _mm_storeu_ps(reinterpret_cast<float*>(dst + 16 * k), q.c[k]);
}
#endif

// The loops are instantiated per component order, so the positions are
// constants. Every input component of a pixel is read before any output
// component is written, so input and output may share one buffer.
template <bool AlphaFirst>
struct Layout {
    static constexpr int r = colourPositions(AlphaFirst)[0];
    static constexpr int g = colourPositions(AlphaFirst)[1];
    static constexpr int b = colourPositions(AlphaFirst)[2];
    static constexpr int a = AlphaFirst ? 0 : 3;
    static constexpr uint32_t alphaMask = uint32_t{0xFF} << componentShift(a);
};

inline uint32_t loadWord(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

inline void storeWord(uint8_t* p, uint32_t w)
{
    std::memcpy(p, &w, 4);
}

inline float loadFloat(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void storeFloat(uint8_t* p, float v)
{
    std::memcpy(p, &v, 4);
}

#if defined(FILMSIM_WIDE_BYTE_LOOPS)
// Sixteen 8-bit pixels at once on processors with 64-byte byte permutes: each
// tone table is held in four registers and read with two 128-entry permutes,
// chosen by the top bit of the code. The same table entries as the scalar
// loops, so the same bytes.
#define FILMSIM_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

bool haveWideByteLoops()
{
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vbmi");
    return have;
}

FILMSIM_WIDE_TARGET inline __m512i toneLookup(const __m512i table[4], __m512i codes)
{
    const __m512i low = _mm512_permutex2var_epi8(table[0], codes, table[1]);
    const __m512i high = _mm512_permutex2var_epi8(table[2], codes, table[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(codes), low, high);
}

// Byte lanes holding component position `k` of each pixel.
constexpr __mmask64 componentLanes(int k)
{
    return __mmask64{0x1111111111111111ull} << k;
}

template <bool AlphaFirst>
FILMSIM_WIDE_TARGET uint32_t wideRowU8Rgb(const BakedLook::U8Rgb& t, const uint8_t* src, uint8_t* dst, uint32_t cols)
{
    constexpr auto pos = colourPositions(AlphaFirst);
    const std::array<uint8_t, 256>* tones[3] = {&t.L0, &t.L1, &t.L2};
    __m512i tables[3][4];
    for (int k = 0; k < 3; ++k)
        for (int q = 0; q < 4; ++q)
            tables[k][q] = _mm512_loadu_si512(tones[k]->data() + 64 * q);
    uint32_t c = 0;
    for (; c + 16 <= cols; c += 16, src += 64, dst += 64) {
        const __m512i x = _mm512_loadu_si512(src);
        __m512i y = x;
        for (int k = 0; k < 3; ++k)
            y = _mm512_mask_mov_epi8(y, componentLanes(pos[k]), toneLookup(tables[k], x));
        _mm512_storeu_si512(dst, y);
    }
    return c;
}

#pragma GCC diagnostic pop
#endif

template <bool AlphaFirst>
void rowsU8Rgb(const BakedLook::U8Rgb& t, const BitmapView& in, const BitmapView& out, uint32_t cols,
               uint32_t r0, uint32_t r1)
{
    using L = Layout<AlphaFirst>;
    const auto& packed = t.packed[AlphaFirst ? 1 : 0];
    const uint32_t* T0 = packed[0].data();
    const uint32_t* T1 = packed[1].data();
    const uint32_t* T2 = packed[2].data();
    for (uint32_t r = r0; r < r1; ++r) {
        const uint8_t* src = static_cast<const uint8_t*>(in.data) + r * in.rowBytes;
        uint8_t* dst = static_cast<uint8_t*>(out.data) + r * out.rowBytes;
        uint32_t c = 0;
#if defined(FILMSIM_WIDE_BYTE_LOOPS)
        if (haveWideByteLoops()) {
            c = wideRowU8Rgb<AlphaFirst>(t, src, dst, cols);
            src += 4 * c;
            dst += 4 * c;
        }
#endif
        for (; c < cols; ++c, src += 4, dst += 4) {
            const uint32_t p = loadWord(src);
            storeWord(dst, T0[src[L::r]] | T1[src[L::g]] | T2[src[L::b]] | (p & L::alphaMask));
        }
    }
}

template <bool AlphaFirst>
void rowsU8Mono(const BakedLook::U8Mono& t, const BitmapView& in, const BitmapView& out, uint32_t cols,
                uint32_t r0, uint32_t r1)
{
    using L = Layout<AlphaFirst>;
    const uint32_t* packed = t.packed[AlphaFirst ? 1 : 0].data();
    for (uint32_t r = r0; r < r1; ++r) {
        const uint8_t* src = static_cast<const uint8_t*>(in.data) + r * in.rowBytes;
        uint8_t* dst = static_cast<uint8_t*>(out.data) + r * out.rowBytes;
        for (uint32_t c = 0; c < cols; ++c, src += 4, dst += 4) {
            const uint32_t p = loadWord(src);
            const float mix = (t.TR[src[L::r]] + t.TG[src[L::g]]) + t.TB[src[L::b]];
            // The mixture of the brightest pixel lands on index 500; the bound
            // only guards the table against weights that do not add up to one.
            const int index = std::min(static_cast<int>(mix * t.invStep), 509);
            storeWord(dst, packed[index] | (p & L::alphaMask));
        }
    }
}

template <bool AlphaFirst>
void rowsFloatRgb(const BakedLook::FloatRgb& t, const BitmapView& in, const BitmapView& out, uint32_t cols,
                  uint32_t r0, uint32_t r1)
{
    using L = Layout<AlphaFirst>;
    for (uint32_t r = r0; r < r1; ++r) {
        const uint8_t* src = static_cast<const uint8_t*>(in.data) + r * in.rowBytes;
        uint8_t* dst = static_cast<uint8_t*>(out.data) + r * out.rowBytes;
        uint32_t c = 0;
#if defined(__SSE2__)
        for (; c + 4 <= cols; c += 4, src += 64, dst += 64) {
            Quad q = loadQuad(src);
            q.c[L::r] = readTable4(t.pairs[0].data(), q.c[L::r]);
            q.c[L::g] = readTable4(t.pairs[1].data(), q.c[L::g]);
            q.c[L::b] = readTable4(t.pairs[2].data(), q.c[L::b]);
            storeQuad(dst, q);
        }
#endif
        for (; c < cols; ++c, src += 16, dst += 16) {
            const float red = loadFloat(src + 4 * L::r);
            const float green = loadFloat(src + 4 * L::g);
            const float blue = loadFloat(src + 4 * L::b);
            const uint32_t alpha = loadWord(src + 4 * L::a);
            storeFloat(dst + 4 * L::r, readTable(t.P0.data(), red));
            storeFloat(dst + 4 * L::g, readTable(t.P1.data(), green));
            storeFloat(dst + 4 * L::b, readTable(t.P2.data(), blue));
            storeWord(dst + 4 * L::a, alpha);
        }
    }
}

template <bool AlphaFirst>
void rowsFloatMono(const BakedLook::FloatMono& t, const BitmapView& in, const BitmapView& out, uint32_t cols,
                   uint32_t r0, uint32_t r1)
{
    using L = Layout<AlphaFirst>;
    for (uint32_t r = r0; r < r1; ++r) {
        const uint8_t* src = static_cast<const uint8_t*>(in.data) + r * in.rowBytes;
        uint8_t* dst = static_cast<uint8_t*>(out.data) + r * out.rowBytes;
        uint32_t c = 0;
#if defined(__SSE2__)
        for (; c + 4 <= cols; c += 4, src += 64, dst += 64) {
            Quad q = loadQuad(src);
            const __m128 Y = _mm_add_ps(
                _mm_add_ps(readTable4(t.pairs[0].data(), q.c[L::r]), readTable4(t.pairs[1].data(), q.c[L::g])),
                readTable4(t.pairs[2].data(), q.c[L::b]));
            const __m128 pos = _mm_mul_ps(Y, _mm_set1_ps(kTablePositionScale));
            q.c[L::r] = readAt4(t.pairs[3].data(), pos);
            q.c[L::g] = readAt4(t.pairs[4].data(), pos);
            q.c[L::b] = readAt4(t.pairs[5].data(), pos);
            storeQuad(dst, q);
        }
#endif
        for (; c < cols; ++c, src += 16, dst += 16) {
            const float red = loadFloat(src + 4 * L::r);
            const float green = loadFloat(src + 4 * L::g);
            const float blue = loadFloat(src + 4 * L::b);
            const uint32_t alpha = loadWord(src + 4 * L::a);
            const float Y = (readTable(t.IR.data(), red) + readTable(t.IG.data(), green)) +
                            readTable(t.IB.data(), blue);
            const float q = Y * kTablePositionScale;
            storeFloat(dst + 4 * L::r, readAt(t.O0.data(), q));
            storeFloat(dst + 4 * L::g, readAt(t.O1.data(), q));
            storeFloat(dst + 4 * L::b, readAt(t.O2.data(), q));
            storeWord(dst + 4 * L::a, alpha);
        }
    }
}

template <bool AlphaFirst>
void applyRows(const BakedLook& look, const BitmapView& in, const BitmapView& out, uint32_t cols, uint32_t r0,
               uint32_t r1)
{
    if (look.depth() == Depth::U8) {
        if (look.rgb())
            rowsU8Rgb<AlphaFirst>(look.u8Rgb(), in, out, cols, r0, r1);
        else
            rowsU8Mono<AlphaFirst>(look.u8Mono(), in, out, cols, r0, r1);
    } else {
        if (look.rgb())
            rowsFloatRgb<AlphaFirst>(look.floatRgb(), in, out, cols, r0, r1);
        else
            rowsFloatMono<AlphaFirst>(look.floatMono(), in, out, cols, r0, r1);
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
    if (in.alphaFirst)
        applyRows<true>(look, in, out, cols, rowBegin, r1);
    else
        applyRows<false>(look, in, out, cols, rowBegin, r1);
    return true;
}

}  // namespace filmsim
