// The command's frame render in-process: one look cache shared by frames on
// several threads, each frame split into bands, gives the serial result.
// (Named for the concurrency tests, so it also runs under ThreadSanitizer.)
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "app/FrameRender.h"
#include "app/Options.h"
#include "CliTestSupport.h"

namespace filmsim::cli {
namespace {

Frame frameOf(const std::vector<uint8_t>& bytes, uint32_t w, uint32_t h, Depth depth)
{
    Frame f;
    f.width = w;
    f.height = h;
    f.channels = 4;
    f.depth = depth;
    f.data.reset(new unsigned char[f.rowBytes() * h]);
    if (depth == Depth::U8) {
        std::memcpy(f.data.get(), bytes.data(), bytes.size());
    } else {
        auto* p = reinterpret_cast<float*>(f.data.get());
        for (size_t i = 0; i < bytes.size(); ++i)
            p[i] = static_cast<float>(bytes[i]) / 255.0f;
    }
    return f;
}

std::vector<unsigned char> contents(const Frame& f)
{
    return std::vector<unsigned char>(f.data.get(), f.data.get() + f.rowBytes() * f.height);
}

TEST(FrameRenderConcurrency, SharedLookCacheAndBandsGiveTheSerialResult)
{
    const uint32_t w = 131;
    const uint32_t h = 67;
    const std::vector<uint8_t> bytes = test::testBytes(w, h);
    LookSettings settings = defaultLook();
    settings.params.exposure = 50.0f;

    std::vector<std::vector<unsigned char>> serial;
    {
        LookCache looks(settings.params);
        for (Depth depth : {Depth::U8, Depth::F32}) {
            for (InputGamma gamma : {InputGamma::Linear, InputGamma::Gamma22}) {
                Frame f = frameOf(bytes, w, h, depth);
                renderFrame(looks.get(depth, gamma), f, 1);
                serial.push_back(contents(f));
            }
        }
    }

    LookCache looks(settings.params);
    std::vector<std::vector<std::vector<unsigned char>>> results(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] {
            for (Depth depth : {Depth::U8, Depth::F32}) {
                for (InputGamma gamma : {InputGamma::Linear, InputGamma::Gamma22}) {
                    Frame f = frameOf(bytes, w, h, depth);
                    renderFrame(looks.get(depth, gamma), f, static_cast<unsigned>(1 + t % 5));
                    results[t].push_back(contents(f));
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (const auto& r : results)
        EXPECT_EQ(r, serial);
}

}  // namespace
}  // namespace filmsim::cli
