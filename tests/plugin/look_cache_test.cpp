// The cache of baked looks: every input of a bake is part of its key, so a
// look taken from the cache renders exactly what a fresh bake renders and a
// change of any input never meets a stale look; it stays within its bound;
// and the plug-in with a cache renders what it renders without one.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "PluginTestSupport.h"
#include "render/BakedLookCache.h"

namespace filmsim::test {
namespace {

// The bytes `look` renders from the test frame of its depth.
std::vector<uint8_t> rendered(const BakedLook& look)
{
    const uint32_t depth = look.depth() == Depth::U8 ? 8u : 32u;
    const HostBitmap in = testFrame(64, 5, depth, 0, 2);
    HostBitmap out(64, 5, depth, 0, 2);
    EXPECT_TRUE(applyLook(look, viewOf(in.fx(), false), viewOf(out.fx(), false)));
    return out.bytes();
}

struct BakeInputs {
    LookParams params;
    Depth depth = Depth::U8;
    InputGamma gamma = InputGamma::Gamma22;
};

BakeInputs baseInputs()
{
    BakeInputs b;
    b.params.filmID = kTriXD76;
    b.params.paperID = kBrovira3;
    return b;
}

TEST(LookCache, EveryInputOfTheBakeIsPartOfTheKey)
{
    InitFilmPaper();
    struct Case {
        std::string name;
        std::function<void(BakeInputs&)> change;
        bool changesOutput;  // false: another bit pattern of the same look
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {"film", [](BakeInputs& b) { b.params.filmID = kEktachrome100D; }, true},
        {"paper", [](BakeInputs& b) { b.params.paperID = kCrystalArchive; }, true},
        {"input range", [](BakeInputs& b) { b.params.inputDR = 1000.0f; }, true},
        {"exposure", [](BakeInputs& b) { b.params.exposure = 50.0f; }, true},
        {"print exposure", [](BakeInputs& b) { b.params.darkroom = 50.0f; }, true},
        {"final exposure", [](BakeInputs& b) { b.params.finalExposure = 50.0f; }, true},
        {"film latitude", [](BakeInputs& b) { b.params.filmLatitude = 100.0f; }, true},
        {"paper latitude", [](BakeInputs& b) { b.params.paperLatitude = 100.0f; }, true},
        {"dmax", [](BakeInputs& b) { b.params.dmax = 200.0f; }, true},
        {"filter red", [](BakeInputs& b) { b.params.filter[0] = 0.5; }, true},
        {"filter green", [](BakeInputs& b) { b.params.filter[1] = 0.5; }, true},
        {"filter blue", [](BakeInputs& b) { b.params.filter[2] = 0.5; }, true},
        {"mono", [](BakeInputs& b) { b.params.rgb = false; }, true},
        {"indicator", [](BakeInputs& b) { b.params.indicator = true; }, true},
        {"depth", [](BakeInputs& b) { b.depth = Depth::F32; }, true},
        {"gamma 1.0", [](BakeInputs& b) { b.gamma = InputGamma::Linear; }, true},
        {"gamma 1.8", [](BakeInputs& b) { b.gamma = InputGamma::Gamma18; }, true},
        {"negative zero", [](BakeInputs& b) { b.params.exposure = -0.0f; }, false},
        {"not a number", [nan](BakeInputs& b) { b.params.darkroom = nan; }, false},
        {"beyond the range", [](BakeInputs& b) { b.params.exposure = 900.0f; }, true},
        {"unknown film ID", [](BakeInputs& b) { b.params.filmID = 12345; }, true},
    };
    const BakeInputs base = baseInputs();
    BakedLookCache cache;
    const auto baseLook = cache.get(base.params, base.depth, base.gamma);
    const std::vector<uint8_t> baseBytes = rendered(*baseLook);
    EXPECT_EQ(baseBytes, rendered(BakedLook(base.params, base.depth, base.gamma)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BakeInputs changed = base;
        c.change(changed);
        const uint64_t bakes = cache.bakes();
        const auto look = cache.get(changed.params, changed.depth, changed.gamma);
        EXPECT_EQ(cache.bakes(), bakes + 1) << "a changed input must bake anew";
        const std::vector<uint8_t> bytes = rendered(*look);
        EXPECT_EQ(bytes, rendered(BakedLook(changed.params, changed.depth, changed.gamma)));
        if (c.changesOutput) {
            EXPECT_NE(bytes, rendered(*baseLook)) << "the case should change the look";
        }
        // Asked again, both are held: no bake, the same looks.
        EXPECT_EQ(cache.get(changed.params, changed.depth, changed.gamma), look);
        EXPECT_EQ(cache.get(base.params, base.depth, base.gamma), baseLook);
        EXPECT_EQ(cache.bakes(), bakes + 1);
    }
}

TEST(LookCache, HoldsAtMostItsCapacityAndDropsTheLeastRecentlyUsed)
{
    InitFilmPaper();
    BakedLookCache cache(3);
    LookParams p[4];
    for (int i = 0; i < 4; ++i)
        p[i].exposure = 25.0f * static_cast<float>(i);
    const auto first = cache.get(p[0], Depth::U8, InputGamma::Gamma22);
    cache.get(p[1], Depth::U8, InputGamma::Gamma22);
    cache.get(p[2], Depth::U8, InputGamma::Gamma22);
    cache.get(p[0], Depth::U8, InputGamma::Gamma22);  // now the most recently used
    cache.get(p[3], Depth::U8, InputGamma::Gamma22);  // drops p[1]
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.bakes(), 4u);
    EXPECT_EQ(cache.get(p[0], Depth::U8, InputGamma::Gamma22), first);
    EXPECT_EQ(cache.bakes(), 4u);
    cache.get(p[1], Depth::U8, InputGamma::Gamma22);
    EXPECT_EQ(cache.bakes(), 5u);
    EXPECT_EQ(cache.size(), 3u);

    // A look dropped while in use stays whole for its user.
    BakedLookCache one(1);
    const auto held = one.get(p[0], Depth::F32, InputGamma::Gamma22);
    one.get(p[1], Depth::F32, InputGamma::Gamma22);
    EXPECT_EQ(rendered(*held), rendered(BakedLook(p[0], Depth::F32, InputGamma::Gamma22)));
}

TEST(LookCache, PluginWithACacheRendersWhatItRendersWithout)
{
    BakedLookCache cache;
    InProcessHost cached, fresh;
    cached.applyFilter(&cache);
    fresh.applyFilter();
    Settings s;
    s.film = kTriXD76;
    s.paper = kBrovira3;
    // Edits between frames, some back to earlier settings, in both depths.
    const std::vector<std::function<void(Settings&)>> edits = {
        [](Settings&) {},
        [](Settings& x) { x.exposure = 75; },
        [](Settings&) {},
        [](Settings& x) { x.filter = {1.0, 0.7, 0.4}; },
        [](Settings& x) { x.rgb = false; },
        [](Settings& x) { x.exposure = 0; },
        [](Settings& x) { x.filter = {1.0, 1.0, 1.0}; x.rgb = true; },
        [](Settings& x) { x.dmax = 180; },
    };
    int frames = 0;
    for (const auto& edit : edits) {
        edit(s);
        setLook(cached, s);
        setLook(fresh, s);
        for (uint32_t depth : {8u, 32u}) {
            for (int32_t format : {0, kFxPixelFormatARGB}) {
                const HostBitmap in = testFrame(40, 3, depth, format, 2);
                const auto a = cached.renderFrame(in, 0.0);
                const auto b = fresh.renderFrame(in, 0.0);
                ASSERT_TRUE(a && b);
                EXPECT_EQ(a->bytes(), b->bytes()) << "frame " << frames;
                ++frames;
            }
        }
    }
    // Frames whose settings were met before took the look they baked then:
    // six distinct settings, two depths.
    EXPECT_EQ(cache.bakes(), 12u);
}

}  // namespace
}  // namespace filmsim::test
