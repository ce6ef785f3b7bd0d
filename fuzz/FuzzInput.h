// Reading a fuzzer's input front to back: fixed-size values one after the
// other, zeros once the input is used up, and the rest as raw bytes. Seeds
// written by hand (fuzz/make_seeds.sh) follow the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>

namespace filmsim::fuzz {

/// Sequential reader over the fuzzer's bytes.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint8_t u8() { return m_pos < m_size ? m_data[m_pos++] : 0; }

    uint32_t u32()
    {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v |= uint32_t{u8()} << (8 * k);
        return v;
    }

    int32_t i32()
    {
        const uint32_t v = u32();
        int32_t s;
        std::memcpy(&s, &v, sizeof s);
        return s;
    }

    double f64()
    {
        uint64_t bits = 0;
        for (int k = 0; k < 8; ++k)
            bits |= uint64_t{u8()} << (8 * k);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

    /// A double chosen by one selector byte: a value from a list of the ones
    /// that break arithmetic (selector 0..31), the next 8 bytes as a raw double
    /// (32..63), the next 4 as a signed integer (64..95), or the selector
    /// itself as a small signed number (96..255 give -80..79).
    double number()
    {
        const uint8_t s = u8();
        if (s < 32)
            return special(s);
        if (s < 64)
            return f64();
        if (s < 96)
            return static_cast<double>(i32());
        return static_cast<double>(static_cast<int>(s) - 176);
    }

    /// The bytes not read yet.
    std::span<const uint8_t> rest() const
    {
        return m_pos < m_size ? std::span<const uint8_t>(m_data + m_pos, m_size - m_pos) : std::span<const uint8_t>();
    }

private:
    static double special(uint8_t s)
    {
        constexpr double inf = std::numeric_limits<double>::infinity();
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        constexpr double dmax = std::numeric_limits<double>::max();
        constexpr double fmax = static_cast<double>(std::numeric_limits<float>::max());
        const double values[32] = {
            0.0, -0.0, 1.0, -1.0, 0.5, nan, -nan, inf,
            -inf, dmax, -dmax, fmax, fmax * 2.0, -fmax * 2.0, std::numeric_limits<double>::denorm_min(), 1e-300,
            1e300, -1e300, 100.0, 800.0, 1600.0, -800.0, 500.0, 1e6,
            1e7, -0.001, -0.0011, 2147483648.0, -2147483649.0, 4.0e9, 1e-7, 65535.0,
        };
        return values[s & 31];
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

/// Stops the run with a message, the way a sanitizer report does: libFuzzer
/// saves the input that got here.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "filmsim fuzz: %s\n", what);
    std::abort();
}

}  // namespace filmsim::fuzz
