// Hosts render several frames at once. Renders on eight threads through one
// host and one filter give the bytes of serial renders, also when two
// filters share one cache of baked looks, and leave the shared catalogue as
// it was: no record is written after it is made (ThreadSanitizer reports any
// such write, and any unguarded use of the cache, in the sanitizer build).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "PluginTestSupport.h"
#include "render/BakedLookCache.h"

namespace filmsim::test {
namespace {

constexpr int kThreads = 8;

// Starts `work(thread)` on kThreads threads at the same moment and waits for all.
template <class Work>
void onThreads(Work work)
{
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            work(t);
        });
    }
    for (std::thread& th : threads)
        th.join();
}

struct Frame {
    double time;
    HostBitmap input;
};

// Keyframes that give every one of `count` frames settings of its own: the
// film, the mode and the exposures are animated.
void animate(InProcessHost& host, int count)
{
    Settings s;
    s.film = kTriXD76;
    s.paper = kBrovira3;
    s.inputDR = 1100;
    setLook(host, s);
    const int32_t films[] = {kTriXD76, kEktachrome100D, 0, kTriXD76};
    for (int i = 0; i < count; ++i) {
        const double t = i;
        ASSERT_TRUE(host.userSetKeyframe(kParamExposure, t, {-300.0 + 40.0 * i, 0, 0}));
        ASSERT_TRUE(host.userSetKeyframe(kParamFilmLatitude, t, {10.0 * (i % 5), 0, 0}));
        ASSERT_TRUE(host.userSetKeyframe(kParamRGB, t, {(i / 2) % 2 == 0 ? 1.0 : 0.0, 0, 0}));
        ASSERT_TRUE(host.userSetKeyframe(kParamFilmID, t, {static_cast<double>(films[i % 4]), 0, 0}));
        ASSERT_TRUE(host.userSetKeyframe(kParamIndicator, t, {i % 3 == 0 ? 1.0 : 0.0, 0, 0}));
    }
}

std::vector<Frame> testFrames(int count)
{
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i) {
        const uint32_t depth = i % 4 < 2 ? 8u : 32u;
        frames.push_back({static_cast<double>(i),
                          testFrame(48, 24, depth, i % 3 == 0 ? kFxPixelFormatARGB : 0, i % 3, 4)});
    }
    return frames;
}

// Each frame rendered on this thread, one after another.
std::vector<std::vector<uint8_t>> serialRenders(const InProcessHost& host, const std::vector<Frame>& frames)
{
    std::vector<std::vector<uint8_t>> serial;
    for (const Frame& f : frames) {
        const std::optional<HostBitmap> out = host.renderFrame(f.input, f.time);
        EXPECT_TRUE(out);
        serial.push_back(out ? out->bytes() : std::vector<uint8_t>{});
    }
    return serial;
}

// Renders every frame on each of kThreads threads, each starting at another
// frame, through hosts[thread % hosts.size()], and compares each render with
// the serial one.
void expectSerialBytesOnThreads(const std::vector<InProcessHost*>& hosts, const std::vector<Frame>& frames,
                                const std::vector<std::vector<uint8_t>>& serial)
{
    std::vector<std::vector<std::vector<uint8_t>>> parallel(kThreads);
    onThreads([&](int t) {
        const InProcessHost& host = *hosts[static_cast<size_t>(t) % hosts.size()];
        for (size_t k = 0; k < frames.size(); ++k) {
            const Frame& f = frames[(k + static_cast<size_t>(t) * 2) % frames.size()];
            const std::optional<HostBitmap> out = host.renderFrame(f.input, f.time);
            parallel[static_cast<size_t>(t)].push_back(out ? out->bytes() : std::vector<uint8_t>{});
        }
    });
    for (int t = 0; t < kThreads; ++t) {
        for (size_t k = 0; k < frames.size(); ++k) {
            const size_t frame = (k + static_cast<size_t>(t) * 2) % frames.size();
            EXPECT_EQ(parallel[static_cast<size_t>(t)][k], serial[frame]) << "thread " << t << ", frame " << frame;
        }
    }
}

TEST(Concurrency, EightThreadsRenderTheBytesOfSerialRenders)
{
    InProcessHost host;
    host.applyFilter();
    animate(host, 16);
    const std::vector<Frame> frames = testFrames(16);
    const std::vector<std::vector<uint8_t>> serial = serialRenders(host, frames);
    for (size_t i = 1; i < serial.size(); ++i)
        EXPECT_NE(serial[i], serial[i - 1]) << "frames " << i - 1 << " and " << i << " should differ";
    expectSerialBytesOnThreads({&host}, frames, serial);
}

TEST(Concurrency, EightThreadsAndTwoFiltersShareOneLookCache)
{
    // Fewer places than looks in use, so looks are dropped and baked again while others render.
    BakedLookCache cache(5);
    InProcessHost fresh, first, second;
    fresh.applyFilter();
    first.applyFilter(&cache);
    second.applyFilter(&cache);
    for (InProcessHost* h : {&fresh, &first, &second})
        animate(*h, 16);
    const std::vector<Frame> frames = testFrames(16);
    const std::vector<std::vector<uint8_t>> serial = serialRenders(fresh, frames);
    expectSerialBytesOnThreads({&first, &second}, frames, serial);
    EXPECT_LE(cache.size(), cache.capacity());
}

// A copy of every record of both tables and of its label texts.
struct CatalogueSnapshot {
    std::vector<unsigned char> records;
    std::vector<std::string> labels;

    static CatalogueSnapshot take()
    {
        CatalogueSnapshot s;
        for (auto [table, n] : {std::pair{fsdFilms, 86}, std::pair{fsdPapers, 61}}) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(table);
            s.records.insert(s.records.end(), bytes, bytes + sizeof(_FilmSimDef) * static_cast<size_t>(n));
            for (int i = 0; i < n - 1; ++i) {
                for (const char* label : {table[i].pszStockLabel, table[i].pszProcessLabel, table[i].pszMenuLabel,
                                          table[i].pszSortKey})
                    s.labels.emplace_back(label ? label : "(none)");
            }
        }
        return s;
    }
};

TEST(Concurrency, RendersOnEightThreadsLeaveTheCatalogueUnchanged)
{
    InProcessHost host;
    host.applyFilter();
    const CatalogueSnapshot before = CatalogueSnapshot::take();
    const HostBitmap in8 = testFrame(8, 2, 8, 0, 2);
    const HostBitmap in32 = testFrame(8, 2, 32, 0, 2);
    // Parameter edits happen before the renders start: the store is only read while they run.
    std::vector<std::pair<int32_t, int32_t>> pairs;
    const int n = std::max(gnFilmCount, gnPaperCount);
    for (int i = 0; i < n; ++i)
        pairs.emplace_back(fsdFilms[i % gnFilmCount].nStockID, fsdPapers[i % gnPaperCount].nStockID);
    for (size_t i = 0; i < pairs.size(); ++i) {
        ASSERT_TRUE(host.userSetKeyframe(kParamFilmID, static_cast<double>(i), {double(pairs[i].first), 0, 0}));
        ASSERT_TRUE(host.userSetKeyframe(kParamPaperID, static_cast<double>(i), {double(pairs[i].second), 0, 0}));
    }
    std::atomic<int> failures{0};
    onThreads([&](int t) {
        // All threads walk the same stocks in the same order, so they load the same records at once.
        for (size_t i = 0; i < pairs.size(); ++i) {
            HostBitmap out(8, 2, t % 2 == 0 ? 8u : 32u, 0, 2);
            if (!host.renderFrame(t % 2 == 0 ? in8 : in32, out, static_cast<double>(i)))
                failures.fetch_add(1);
        }
    });
    EXPECT_EQ(failures.load(), 0);
    const CatalogueSnapshot after = CatalogueSnapshot::take();
    EXPECT_TRUE(before.records == after.records);
    EXPECT_EQ(before.labels, after.labels);
}

}  // namespace
}  // namespace filmsim::test
