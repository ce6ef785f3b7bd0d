// Film texture on one 1920 x 1080 frame, one thread: the look alone, with
// grain, and with grain and halation, for a black-and-white and a colour film;
// on a frame of busy codes everywhere and, with halation, on one of flat
// colour bars as ffmpeg's test sources draw them (glow over half the frame).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "catalogue/Catalogue.h"
#include "render/PixelLoops.h"
#include "render/Texture.h"

namespace {

using namespace filmsim;

constexpr uint32_t kWidth = 1920, kHeight = 1080;

void textured(benchmark::State& state, int32_t film, float grain, float halation, bool bars = false)
{
    InitFilmPaper();
    LookParams params;
    params.filmID = film;
    params.paperID = 904919;
    params.rgb = film != -395958;  // a black-and-white film in mono, as the front ends render it
    TextureParams tex;
    tex.grain = grain;
    tex.halation = halation;
    const TexturedLook look(params, tex, Depth::U8, InputGamma::Gamma22);
    std::vector<uint8_t> in(static_cast<size_t>(kWidth) * kHeight * 4), out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint8_t>((i * 7) ^ (i >> 11));
    if (bars) {
        // Red, green, yellow, blue, magenta, cyan, as red, green and blue bits.
        constexpr uint8_t kBars[6] = {1, 2, 3, 4, 5, 6};
        for (size_t i = 0; i < in.size(); i += 4) {
            const uint8_t b = kBars[(i / 4) % kWidth * 6 / kWidth];
            for (int c = 0; c < 3; ++c)
                in[i + static_cast<size_t>(c)] = (b >> c) & 1 ? 255 : 0;
        }
    }
    const BitmapView vin{in.data(), kWidth, kHeight, kWidth * 4, false};
    const BitmapView vout{out.data(), kWidth, kHeight, kWidth * 4, false};
    uint64_t frame = 0;
    for (auto _ : state) {
        look.apply(vin, vout, frame++, 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

}  // namespace

BENCHMARK_CAPTURE(textured, silver_look_only, -395958, 0.0f, 0.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(textured, silver_grain, -395958, 1.0f, 0.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(textured, silver_grain_halation, -395958, 1.0f, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(textured, colour_look_only, 164233, 0.0f, 0.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(textured, colour_grain, 164233, 1.0f, 0.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(textured, colour_grain_halation, 164233, 1.0f, 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(textured, silver_grain_halation_bars, -395958, 1.0f, 1.0f, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(textured, colour_grain_halation_bars, 164233, 1.0f, 1.0f, true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
