// The pixel loops: a whole frame must give, pixel for pixel, what the same
// look gives on each pixel alone (the loops work on several pixels at once
// where they can), on the portable and on the wide loops, and the same in
// place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "catalogue/Catalogue.h"
#include "render/PixelLoops.h"

namespace {

using filmsim::BakedLook;
using filmsim::BitmapView;
using filmsim::Depth;
using filmsim::InputGamma;

std::vector<uint8_t> awkwardFrame(Depth depth, uint32_t width, uint32_t height, size_t rowBytes)
{
    std::mt19937 random(7);
    std::vector<uint8_t> data(rowBytes * height);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), -0.5f, -0.0f, 0.0f, 1.0f, 3.0f,
                              1e-40f, 0.99999994f, 250.0f / 249.99998f};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width * 4; ++x) {
            if (depth == Depth::U8) {
                data[y * rowBytes + x] = static_cast<uint8_t>(random());
            } else {
                const uint32_t pick = random() % 16;
                const float v = pick < std::size(specials) ? specials[pick]
                                                           : static_cast<float>(random() % 100000) / 80000.0f;
                std::memcpy(&data[y * rowBytes + x * 4], &v, 4);
            }
        }
    }
    return data;
}

TEST(PixelLoops, WholeFrameEqualsPixelByPixelAndInPlace)
{
    InitFilmPaper();
    // Wide enough for several runs of the widest loops and a tail.
    const uint32_t width = 77, height = 3;
    if (!filmsim::wideLoopsAvailable())
        std::fprintf(stderr, "note: this processor has no wide loops; both runs take the portable ones\n");
    for (filmsim::LoopPath path : {filmsim::LoopPath::Portable, filmsim::LoopPath::Wide}) {
        for (Depth depth : {Depth::U8, Depth::F32}) {
            for (bool rgb : {true, false}) {
                filmsim::LookParams params;
                params.filmID = fsdFilms[5].nStockID;
                params.rgb = rgb;
                const BakedLook look(params, depth, InputGamma::Gamma22);
                const size_t px = filmsim::pixelBytes(depth);
                const size_t rowBytes = width * px + 12;
                for (bool alphaFirst : {false, true}) {
                    const std::vector<uint8_t> in = awkwardFrame(depth, width, height, rowBytes);
                    std::vector<uint8_t> whole(in.size(), 0xEE), single(in.size(), 0xEE);
                    BitmapView vin{const_cast<uint8_t*>(in.data()), width, height, rowBytes, alphaFirst};
                    BitmapView vout{whole.data(), width, height, rowBytes, alphaFirst};
                    ASSERT_TRUE(filmsim::applyLookOn(path, look, vin, vout));
                    for (uint32_t y = 0; y < height; ++y) {
                        for (uint32_t x = 0; x < width; ++x) {
                            const size_t at = y * rowBytes + x * px;
                            BitmapView a{const_cast<uint8_t*>(in.data()) + at, 1, 1, px, alphaFirst};
                            BitmapView b{single.data() + at, 1, 1, px, alphaFirst};
                            ASSERT_TRUE(filmsim::applyLookOn(filmsim::LoopPath::Portable, look, a, b));
                        }
                    }
                    EXPECT_EQ(whole, single) << "path " << int(path) << " depth " << int(depth) << " rgb " << rgb
                                             << " alphaFirst " << alphaFirst;

                    std::vector<uint8_t> shared = in;
                    BitmapView vshared{shared.data(), width, height, rowBytes, alphaFirst};
                    ASSERT_TRUE(filmsim::applyLookOn(path, look, vshared, vshared));
                    for (uint32_t y = 0; y < height; ++y)
                        EXPECT_EQ(0, std::memcmp(&shared[y * rowBytes], &whole[y * rowBytes], width * px));
                }
            }
        }
    }
}

TEST(PixelLoops, FloatOutputsStayInTheTablesRange)
{
    InitFilmPaper();
    const uint32_t width = 64, height = 4;
    for (bool rgb : {true, false}) {
        filmsim::LookParams params;
        params.rgb = rgb;
        const BakedLook look(params, Depth::F32, InputGamma::Gamma22);
        const std::vector<uint8_t> in = awkwardFrame(Depth::F32, width, height, width * 16);
        std::vector<uint8_t> out(in.size());
        ASSERT_TRUE(filmsim::applyLook(look, BitmapView{const_cast<uint8_t*>(in.data()), width, height, width * 16, false},
                                       BitmapView{out.data(), width, height, width * 16, false}));
        for (size_t i = 0; i < out.size(); i += 16) {
            for (int k = 0; k < 3; ++k) {
                float v;
                std::memcpy(&v, &out[i + 4 * static_cast<size_t>(k)], 4);
                EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
            }
            EXPECT_EQ(0, std::memcmp(&out[i + 12], &in[i + 12], 4)) << "alpha bit for bit";
        }
    }
}

}  // namespace
