// Shared pieces of the plug-in tests: the stocks whose curves are given in
// full, a whole set of look settings applied through the host's user path,
// and small input frames of every pixel format with telling components.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "catalogue/Catalogue.h"
#include "host/InProcessHost.h"
#include "render/Parameters.h"

namespace filmsim::test {

/// Stock IDs of the four stocks whose every point is known.
constexpr int32_t kEktachrome100D = 164233;  // colour reversal film
constexpr int32_t kTriXD76 = -395958;        // black-and-white negative film
constexpr int32_t kCrystalArchive = -15728;  // colour paper
constexpr int32_t kBrovira3 = 904919;        // black-and-white graded paper

/// Every user setting of the look, in the plug-in's units.
struct Settings {
    int32_t film = 0;
    int32_t paper = 0;
    double inputDR = 800;
    double exposure = 0;
    double darkroom = 0;
    double finalExposure = 0;
    double filmLatitude = 0;
    double paperLatitude = 0;
    double dmax = 500;
    HostValue filter = {1.0, 1.0, 1.0};
    bool rgb = true;
    bool indicator = false;
};

/// Sets every value the way a user would, at the host's current time.
inline void setLook(InProcessHost& host, const Settings& s)
{
    ASSERT_TRUE(host.userSet(kParamFilmID, s.film));
    ASSERT_TRUE(host.userSet(kParamPaperID, s.paper));
    ASSERT_TRUE(host.userSet(kParamInputDR, s.inputDR));
    ASSERT_TRUE(host.userSet(kParamExposure, s.exposure));
    ASSERT_TRUE(host.userSet(kParamDarkroom, s.darkroom));
    ASSERT_TRUE(host.userSet(kParamFinal, s.finalExposure));
    ASSERT_TRUE(host.userSet(kParamFilmLatitude, s.filmLatitude));
    ASSERT_TRUE(host.userSet(kParamPaperLatitude, s.paperLatitude));
    ASSERT_TRUE(host.userSet(kParamDMAX, s.dmax));
    ASSERT_TRUE(host.userSetColor(kParamFilter, s.filter[0], s.filter[1], s.filter[2]));
    ASSERT_TRUE(host.userSet(kParamRGB, s.rgb ? 1.0 : 0.0));
    ASSERT_TRUE(host.userSet(kParamIndicator, s.indicator ? 1.0 : 0.0));
}

/// Catalogue index of the film or paper with stock ID `id`, or -1.
inline int indexOfStock(const _FilmSimDef* table, int count, int32_t id)
{
    for (int i = 0; i < count; ++i) {
        if (table[i].nStockID == id)
            return i;
    }
    return -1;
}

/// Float with the bit pattern `bits` (for NaN payloads and signed zeros).
inline float floatBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

/// A deterministic input frame: black, white and spread-out colours; alpha
/// from fully transparent to opaque. Float frames add components outside
/// 0..1, infinities and not-a-number, and alpha patterns that only a bit-exact
/// copy keeps (a NaN payload, a negative zero).
inline HostBitmap testFrame(uint32_t width, uint32_t height, uint32_t depth, int32_t pixelFormat, int32_t colorInfo,
                            size_t padding = 0)
{
    HostBitmap b(width, height, depth, pixelFormat, colorInfo, padding, 0x5A);
    const float specials[][3] = {
        {-0.5f, 1.0f, 3.0f},
        {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
         -std::numeric_limits<float>::infinity()},
        {0.5f, 1e-30f, -0.0f},
        {0.999f, 1.0001f, 0.004f},
    };
    const float alphas[] = {floatBits(0x7FC01234u), floatBits(0x80000000u), 0.0f, 1.0f};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t n = y * width + x;
            uint8_t c[4];
            for (uint32_t k = 0; k < 4; ++k)
                c[k] = static_cast<uint8_t>((n * 73u + k * 151u + (n * n) % 61u + y * 17u) & 255u);
            if (n == 0)
                c[0] = c[1] = c[2] = 0, c[3] = 255;
            if (n == 1)
                c[0] = c[1] = c[2] = 255, c[3] = 0;
            // Component order in storage: alpha first for pixel format 2.
            const int a = pixelFormat == kFxPixelFormatARGB ? 0 : 3;
            const int r = pixelFormat == kFxPixelFormatARGB ? 1 : 0;
            if (depth == 8) {
                for (int k = 0; k < 3; ++k)
                    b.setByte(x, y, r + k, c[k]);
                b.setByte(x, y, a, c[3]);
            } else {
                for (int k = 0; k < 3; ++k)
                    b.setFloat(x, y, r + k, static_cast<float>(c[k]) / 255.0f);
                b.setFloat(x, y, a, static_cast<float>(c[3]) / 255.0f);
                if (n >= 2 && n < 6) {
                    for (int k = 0; k < 3; ++k)
                        b.setFloat(x, y, r + k, specials[n - 2][k]);
                    b.setFloat(x, y, a, alphas[n - 2]);
                }
            }
        }
    }
    return b;
}

/// The bytes of the pixels of `b`, row padding left out.
inline std::vector<uint8_t> pixelBytes(const HostBitmap& b)
{
    const size_t row = b.rowBytes() - b.rowPadding();
    std::vector<uint8_t> out;
    out.reserve(row * b.height());
    for (uint32_t y = 0; y < b.height(); ++y) {
        const auto begin = b.bytes().begin() + static_cast<std::ptrdiff_t>(y * b.rowBytes());
        out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(row));
    }
    return out;
}

}  // namespace filmsim::test
