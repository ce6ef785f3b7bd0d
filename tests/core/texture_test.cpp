// Film texture measured as a densitometer would: grain amplitude against the
// film's granularity, Selwyn's law across apertures and resolutions, the
// independence of frames and threads; halation around a bright disc; and the
// split tone path, which must reproduce the untextured look.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/FilmSimDef.h"
#include "catalogue/Granularity.h"
#include "render/PixelLoops.h"
#include "render/Texture.h"

namespace {

using filmsim::BitmapView;
using filmsim::Depth;
using filmsim::InputGamma;
using filmsim::LookParams;
using filmsim::TexturedLook;
using filmsim::TextureParams;

constexpr int32_t kTriXD76 = -395958;      // Tri-X in D-76, 11 min
constexpr int32_t kTechPan = 85093;        // Tech Pan in Technidol, 5 min
constexpr int32_t kDelta3200 = -466208;    // Delta 3200 in DD-X, 16 min
constexpr int32_t kEktachrome = 164233;    // Ektachrome 100D, colour reversal
constexpr int32_t kBrovira = 904919;       // a grade 3 paper

struct Image {
    uint32_t width, height;
    std::vector<float> px;  // RGBA floats
    BitmapView view() { return {px.data(), width, height, width * 16u, false}; }
};

Image uniform(uint32_t width, uint32_t height, float value)
{
    Image im{width, height, std::vector<float>(static_cast<size_t>(width) * height * 4, value)};
    for (size_t i = 3; i < im.px.size(); i += 4)
        im.px[i] = 1.0f;
    return im;
}

LookParams look(int32_t film, bool rgb = true)
{
    InitFilmPaper();
    LookParams p;
    p.filmID = film;
    p.paperID = kBrovira;
    p.rgb = rgb;
    return p;
}

// The input (gamma 1.0, the same in every channel) at which channel 1 of the
// film reaches net density `net`.
float inputForNetDensity(const TexturedLook& t, float net)
{
    const float target = t.baseDensity(1) + net;
    const bool rising = t.densityAtLevel(1, 65535.0f) > t.densityAtLevel(1, 0.0f);
    float lo = 0.0f, hi = 65535.0f;
    for (int i = 0; i < 60; ++i) {
        const float mid = 0.5f * (lo + hi);
        const bool below = t.densityAtLevel(1, mid) < target;
        (below == rising ? lo : hi) = mid;
    }
    return 0.5f * (lo + hi) / 65535.0f;
}

double deviation(const std::vector<double>& v)
{
    double m = 0.0;
    for (double x : v)
        m += x;
    m /= static_cast<double>(v.size());
    double s = 0.0;
    for (double x : v)
        s += (x - m) * (x - m);
    return std::sqrt(s / static_cast<double>(v.size()));
}

// Means over k × k blocks of a plane: what an aperture of that area reads.
std::vector<double> blocks(const std::vector<float>& plane, uint32_t width, uint32_t height, uint32_t k)
{
    std::vector<double> out;
    for (uint32_t y = 0; y + k <= height; y += k) {
        for (uint32_t x = 0; x + k <= width; x += k) {
            double s = 0.0;
            for (uint32_t j = 0; j < k; ++j)
                for (uint32_t i = 0; i < k; ++i)
                    s += plane[static_cast<size_t>(y + j) * width + x + i];
            out.push_back(s / (k * k));
        }
    }
    return out;
}

double correlation(const std::vector<float>& a, const std::vector<float>& b)
{
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= static_cast<double>(a.size());
    mb /= static_cast<double>(b.size());
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

// At 35 mm and this width a pixel is 21.26 µm wide, so 1, 2 and 4 pixels
// square have the areas of circular apertures of 24, 48 and 96 µm.
constexpr uint32_t kApertureWidth = 1693;

TEST(Grain, DensityDeviationThroughApertureFollowsGranularityAndSelwyn)
{
    for (int32_t film : {kTechPan, kTriXD76, kDelta3200, kEktachrome}) {
        SCOPED_TRACE(film);
        TextureParams tex;
        tex.grain = 1.0f;
        const TexturedLook t(look(film), tex, Depth::F32, InputGamma::Linear);
        ASSERT_TRUE(t.textured());
        Image im = uniform(kApertureWidth, 400, inputForNetDensity(t, 1.0f));
        const std::vector<float> d = t.filmDensity(im.view(), 0, 1);
        const double sheet = t.granularity() / 1000.0;
        const double at48 = deviation(blocks(d, im.width, im.height, 2));
        EXPECT_NEAR(at48, sheet, 0.15 * sheet);
        // sigma × aperture diameter is constant.
        const double at24 = deviation(blocks(d, im.width, im.height, 1));
        const double at96 = deviation(blocks(d, im.width, im.height, 4));
        EXPECT_NEAR(at24 / 2.0, sheet, 0.15 * sheet);
        EXPECT_NEAR(at96 * 2.0, sheet, 0.15 * sheet);
    }
}

TEST(Grain, FilmsOfDifferentGraininessAndAmountsScale)
{
    TextureParams tex;
    tex.grain = 1.0f;
    const float fine = TexturedLook(look(kTechPan), tex, Depth::F32, InputGamma::Linear).granularity();
    const float mid = TexturedLook(look(kTriXD76), tex, Depth::F32, InputGamma::Linear).granularity();
    const float coarse = TexturedLook(look(kDelta3200), tex, Depth::F32, InputGamma::Linear).granularity();
    EXPECT_LT(fine * 2.0f, mid);
    EXPECT_LT(mid * 1.5f, coarse);

    tex.grain = 2.5f;
    const TexturedLook t(look(kTriXD76), tex, Depth::F32, InputGamma::Linear);
    Image im = uniform(kApertureWidth, 200, inputForNetDensity(t, 1.0f));
    const double at48 = deviation(blocks(t.filmDensity(im.view(), 0, 1), im.width, im.height, 2));
    EXPECT_NEAR(at48, 2.5 * mid / 1000.0, 0.15 * 2.5 * mid / 1000.0);
}

TEST(Grain, DeviationFollowsTheGranularityOfDensity)
{
    TextureParams tex;
    tex.grain = 1.0f;
    const TexturedLook t(look(kTriXD76), tex, Depth::F32, InputGamma::Linear);
    const double sheet = t.granularity() / 1000.0;
    for (float net : {0.25f, 1.0f, 1.6f}) {
        SCOPED_TRACE(net);
        Image im = uniform(kApertureWidth, 200, inputForNetDensity(t, net));
        const double at48 = deviation(blocks(t.filmDensity(im.view(), 0, 1), im.width, im.height, 2));
        const double expected = sheet * filmsim::granularityAtDensity(net);
        EXPECT_NEAR(at48, expected, 0.15 * expected);
    }
    // Black leaves the film thin, a little above base and fog: less grain.
    Image black = uniform(kApertureWidth, 64, 0.0f);
    const double atBlack = deviation(blocks(t.filmDensity(black.view(), 0, 0), black.width, black.height, 2));
    EXPECT_LT(atBlack, 0.5 * sheet);
}

TEST(Grain, UhdDownscaledHasTheGrainOfHd)
{
    TextureParams tex;
    tex.grain = 1.0f;
    const TexturedLook hdLook(look(kTriXD76), tex, Depth::F32, InputGamma::Gamma22);
    const float grey = 0.45f;
    Image hd = uniform(1920, 160, grey), uhd = uniform(3840, 320, grey);
    ASSERT_TRUE(hdLook.apply(hd.view(), hd.view(), 3, 4));
    ASSERT_TRUE(hdLook.apply(uhd.view(), uhd.view(), 3, 4));
    std::vector<double> a, b;
    for (size_t i = 0; i < hd.px.size(); i += 4)
        a.push_back(hd.px[i + 1]);
    for (uint32_t y = 0; y < hd.height; ++y) {
        for (uint32_t x = 0; x < hd.width; ++x) {
            double s = 0.0;
            for (uint32_t j = 0; j < 2; ++j)
                for (uint32_t i = 0; i < 2; ++i)
                    s += uhd.px[(static_cast<size_t>(2 * y + j) * uhd.width + 2 * x + i) * 4 + 1];
            b.push_back(s / 4.0);
        }
    }
    const double sa = deviation(a), sb = deviation(b);
    ASSERT_GT(sa, 0.005);
    EXPECT_NEAR(sb / sa, 1.0, 0.10);
}

TEST(Grain, FramesAreIndependentAndRepeatable)
{
    TextureParams tex;
    tex.grain = 1.0f;
    for (int32_t film : {kTriXD76, kEktachrome}) {
        SCOPED_TRACE(film);
        const TexturedLook t(look(film), tex, Depth::F32, InputGamma::Linear);
        Image im = uniform(512, 256, inputForNetDensity(t, 1.0f));
        const std::vector<float> f7 = t.filmDensity(im.view(), 7, 1);
        EXPECT_LT(std::fabs(correlation(f7, t.filmDensity(im.view(), 8, 1))), 0.05);
        EXPECT_EQ(f7, t.filmDensity(im.view(), 7, 1));

        // Another seed is another grain.
        TextureParams other = tex;
        other.seed = 2;
        const TexturedLook t2(look(film), other, Depth::F32, InputGamma::Linear);
        EXPECT_LT(std::fabs(correlation(f7, t2.filmDensity(im.view(), 7, 1))), 0.05);
    }
}

TEST(Grain, DyeLayersPartlyCorrelatedSilverOneGrain)
{
    TextureParams tex;
    tex.grain = 1.0f;
    const TexturedLook colour(look(kEktachrome), tex, Depth::F32, InputGamma::Linear);
    EXPECT_FALSE(colour.singleGrain());
    Image im = uniform(512, 256, inputForNetDensity(colour, 1.0f));
    const std::vector<float> r = colour.filmDensity(im.view(), 0, 0), g = colour.filmDensity(im.view(), 0, 1);
    EXPECT_NEAR(correlation(r, g), filmsim::kLayerCorrelation, 0.05);

    // Mono mode on a colour film and a black-and-white film: one grain.
    for (const LookParams& p : {look(kEktachrome, false), look(kTriXD76)}) {
        const TexturedLook t(p, tex, Depth::F32, InputGamma::Linear);
        EXPECT_TRUE(t.singleGrain());
        Image m = uniform(256, 64, inputForNetDensity(t, 1.0f));
        EXPECT_GT(correlation(t.filmDensity(m.view(), 0, 0), t.filmDensity(m.view(), 0, 2)), 0.99);
    }
}

TEST(Grain, SameBytesForAnyThreadCountAndInPlace)
{
    TextureParams tex;
    tex.grain = 2.0f;
    tex.halation = 1.0f;
    for (Depth depth : {Depth::U8, Depth::F32}) {
        for (bool rgb : {true, false}) {
            const TexturedLook t(look(kEktachrome, rgb), tex, depth, InputGamma::Gamma22);
            const uint32_t w = 301, h = 97;
            const size_t rowBytes = w * filmsim::pixelBytes(depth) + 8;
            std::vector<uint8_t> in(rowBytes * h);
            for (size_t i = 0; i < in.size(); ++i)
                in[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
            if (depth == Depth::F32) {
                for (size_t i = 0; i + 4 <= in.size(); i += 4) {
                    const float v = static_cast<float>((i / 4) % 97) / 80.0f;
                    std::memcpy(&in[i], &v, 4);
                }
            }
            std::vector<uint8_t> one(in.size()), eight(in.size()), inPlace = in;
            const BitmapView vin{in.data(), w, h, rowBytes, false};
            ASSERT_TRUE(t.apply(vin, {one.data(), w, h, rowBytes, false}, 5, 1));
            ASSERT_TRUE(t.apply(vin, {eight.data(), w, h, rowBytes, false}, 5, 8));
            ASSERT_TRUE(t.apply({inPlace.data(), w, h, rowBytes, false}, {inPlace.data(), w, h, rowBytes, false}, 5, 3));
            for (uint32_t y = 0; y < h; ++y) {
                const size_t n = w * filmsim::pixelBytes(depth);
                ASSERT_EQ(0, std::memcmp(&one[y * rowBytes], &eight[y * rowBytes], n)) << y;
                ASSERT_EQ(0, std::memcmp(&one[y * rowBytes], &inPlace[y * rowBytes], n)) << y;
            }
        }
    }
}

// With a vanishing amount the split path must give what the baked tone
// tables give: the film stage, the grain and the paper stage are the one
// chain cut in two.
TEST(Grain, SplitToneFollowsTheBakedLook)
{
    TextureParams tex;
    tex.grain = 1e-6f;
    for (int32_t film : {kTriXD76, kEktachrome}) {
        for (bool rgb : {true, false}) {
            SCOPED_TRACE(::testing::Message() << film << " rgb " << rgb);
            const LookParams p = look(film, rgb);
            {
                const TexturedLook t(p, tex, Depth::U8, InputGamma::Gamma22);
                std::vector<uint8_t> in(256 * 4), a(in.size()), b(in.size());
                for (int i = 0; i < 256; ++i) {
                    in[4 * i] = static_cast<uint8_t>(i);
                    in[4 * i + 1] = static_cast<uint8_t>(255 - i);
                    in[4 * i + 2] = static_cast<uint8_t>(i * 7);
                    in[4 * i + 3] = static_cast<uint8_t>(i ^ 0x5A);
                }
                const BitmapView vin{in.data(), 256, 1, 1024, false};
                ASSERT_TRUE(t.apply(vin, {a.data(), 256, 1, 1024, false}, 0));
                ASSERT_TRUE(filmsim::applyLook(t.baked(), vin, {b.data(), 256, 1, 1024, false}));
                for (size_t i = 0; i < in.size(); ++i)
                    ASSERT_NEAR(a[i], b[i], 1) << i;
                for (size_t i = 3; i < in.size(); i += 4)
                    ASSERT_EQ(a[i], in[i]);
            }
            {
                const TexturedLook t(p, tex, Depth::F32, InputGamma::Gamma22);
                Image im = uniform(501, 1, 0.0f);
                for (uint32_t x = 0; x < im.width; ++x)
                    for (int c = 0; c < 3; ++c)
                        im.px[4 * x + c] = static_cast<float>((x * (c + 1)) % 501) / 500.0f;
                std::vector<float> a(im.px.size()), b(im.px.size());
                ASSERT_TRUE(t.apply(im.view(), {a.data(), im.width, 1, im.width * 16u, false}, 0));
                ASSERT_TRUE(filmsim::applyLook(t.baked(), im.view(), {b.data(), im.width, 1, im.width * 16u, false}));
                for (size_t i = 0; i < a.size(); ++i)
                    ASSERT_NEAR(a[i], b[i], 0.01) << i;
            }
        }
    }
}

// 8-bit frames take tables of their own (a grain level per pixel, one table
// read per component): their grain must have the deviation and the layer
// correlation of the float render's, read on the output of a uniform patch.
TEST(Grain, EightBitGrainHasTheStatisticsOfTheFloatRender)
{
    struct Case {
        int32_t film;
        bool rgb;
    } cases[] = {{kTriXD76, false}, {kEktachrome, true}, {kEktachrome, false}};
    const uint32_t w = 960, h = 240;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.film << " rgb " << c.rgb);
        TextureParams tex;
        tex.grain = 1.5f;
        const TexturedLook f32(look(c.film, c.rgb), tex, Depth::F32, InputGamma::Gamma22);
        const TexturedLook u8(look(c.film, c.rgb), tex, Depth::U8, InputGamma::Gamma22);
        const uint8_t code = 118;
        Image fin = uniform(w, h, code / 255.0f);
        std::vector<uint8_t> bin(static_cast<size_t>(w) * h * 4, code), bout(bin.size());
        ASSERT_TRUE(f32.apply(fin.view(), fin.view(), 2));
        ASSERT_TRUE(u8.apply({bin.data(), w, h, w * 4u, false}, {bout.data(), w, h, w * 4u, false}, 2));
        std::vector<float> fr, fg, br, bg;
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
            fr.push_back(255.0f * fin.px[4 * i]);
            fg.push_back(255.0f * fin.px[4 * i + 1]);
            br.push_back(bout[4 * i]);
            bg.push_back(bout[4 * i + 1]);
        }
        const std::vector<double> f(fg.begin(), fg.end()), b(bg.begin(), bg.end());
        const double sf = deviation(f), sb = deviation(b);
        ASSERT_GT(sf, 2.0);  // several output codes: the grain is plain to see
        EXPECT_NEAR(sb / sf, 1.0, 0.08);
        // Three dye layers partly correlated; in mono mode one grain.
        EXPECT_NEAR(correlation(br, bg), correlation(fr, fg), 0.06);
    }
}

// The wide 8-bit loops and the portable ones give the same bits, with and
// without glow, in every mode and alpha position.
TEST(Texture, WideAndPortableLoopsGiveTheSameBytes)
{
    struct Case {
        int32_t film;
        bool rgb;
        float grain, halation;
    } cases[] = {{kTriXD76, false, 1.0f, 0.0f}, {kTriXD76, false, 1.0f, 1.5f}, {kTriXD76, true, 2.0f, 1.0f},
                 {kEktachrome, true, 1.0f, 0.0f}, {kEktachrome, true, 1.0f, 2.0f}, {kEktachrome, false, 0.5f, 1.0f},
                 {kEktachrome, true, 0.0f, 1.0f}};
    const uint32_t w = 203, h = 61;  // not a multiple of the wide loops' 8 or 16 pixels
    std::vector<uint8_t> in(static_cast<size_t>(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < 4; ++c) {
                // A bright block among mid-tones and darks, so some rows glow and some do not.
                const bool bright = x > 60 && x < 90 && y > 10 && y < 20;
                in[(static_cast<size_t>(y) * w + x) * 4 + c] =
                    static_cast<uint8_t>(bright ? 250 - c : (x * 7 + y * 3 + c * 50) % 200);
            }
    for (const Case& c : cases) {
        for (bool alphaFirst : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.film << " rgb " << c.rgb << " grain " << c.grain << " halation "
                                              << c.halation << " alpha first " << alphaFirst);
            TextureParams tex;
            tex.grain = c.grain;
            tex.halation = c.halation;
            tex.halationRadius = 0.5f;
            const TexturedLook t(look(c.film, c.rgb), tex, Depth::U8, InputGamma::Gamma22);
            std::vector<uint8_t> wide(in.size()), portable(in.size());
            const BitmapView vin{in.data(), w, h, w * 4u, alphaFirst};
            filmsim::useWideTextureLoops(true);
            ASSERT_TRUE(t.apply(vin, {wide.data(), w, h, w * 4u, alphaFirst}, 4));
            filmsim::useWideTextureLoops(false);
            ASSERT_TRUE(t.apply(vin, {portable.data(), w, h, w * 4u, alphaFirst}, 4));
            filmsim::useWideTextureLoops(true);
            ASSERT_EQ(wide, portable);
            ASSERT_NE(wide, in);
        }
    }
}

TEST(Texture, OffOrIndicatorGivesTheBakedLook)
{
    TextureParams off;
    EXPECT_FALSE(off.active());
    EXPECT_FALSE(TexturedLook(look(kTriXD76), off, Depth::U8, InputGamma::Gamma22).textured());
    TextureParams on;
    on.grain = 1.0f;
    LookParams p = look(kTriXD76);
    p.indicator = true;
    EXPECT_FALSE(TexturedLook(p, on, Depth::U8, InputGamma::Gamma22).textured());
    TextureParams bad;
    bad.grain = std::nanf("");
    bad.halation = -1.0f;
    EXPECT_FALSE(TexturedLook(look(kTriXD76), bad, Depth::U8, InputGamma::Gamma22).textured());
}

// A disc of radius proportional to the spread, so the exposure field scales
// with the radius: the glow's extent must scale with it too.
struct Glow {
    double halfRadius;        // pixels from the centre where the excess falls to half its value at the rim
    double excess[3];         // output excess per channel just outside the disc
};

Glow glow(int32_t film, float radiusMm)
{
    const uint32_t w = 480, h = 480;
    const double sigmaPx = radiusMm * w / 36.0;
    const double disc = 0.6 * sigmaPx;
    Image im = uniform(w, h, 0.0f);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (std::hypot(x - w / 2.0, y - h / 2.0) <= disc)
                for (int c = 0; c < 3; ++c)
                    im.px[(static_cast<size_t>(y) * w + x) * 4 + c] = 1.0f;
    TextureParams tex;
    tex.halation = 1.0f;
    tex.halationRadius = radiusMm;
    const TexturedLook t(look(film), tex, Depth::F32, InputGamma::Gamma22);
    Image out = im;
    EXPECT_TRUE(t.apply(im.view(), out.view(), 0, 4));
    Image plain = im;
    EXPECT_TRUE(filmsim::applyLook(t.baked(), im.view(), plain.view()));
    auto excess = [&](double r, int c) {
        const size_t x = static_cast<size_t>(std::lround(w / 2.0 + r)), y = h / 2;
        return out.px[(y * w + x) * 4 + c] - plain.px[(y * w + x) * 4 + c];
    };
    Glow g{};
    const double rim = disc + 2.0;
    for (int c = 0; c < 3; ++c)
        g.excess[c] = excess(rim, c);
    const int strongest = g.excess[0] >= g.excess[1] ? 0 : 1;
    double r = rim;
    while (r < w / 2.0 - 1 && excess(r, strongest) > 0.5 * g.excess[strongest])
        r += 0.25;
    g.halfRadius = r;
    return g;
}

TEST(Halation, GlowFollowsRadiusRedForColourNeutralAndWeakForSilver)
{
    const Glow small = glow(kEktachrome, 0.3f), large = glow(kEktachrome, 0.6f);
    EXPECT_NEAR(large.halfRadius / small.halfRadius, 2.0, 0.3);
    EXPECT_GT(small.excess[0], 0.05);
    EXPECT_GT(small.excess[0], 2.0 * small.excess[1]);
    EXPECT_GT(small.excess[1], small.excess[2]);

    const Glow silver = glow(kTriXD76, 0.3f);
    EXPECT_GT(silver.excess[1], 0.0);
    EXPECT_LT(silver.excess[1], 0.5 * small.excess[0]);
    EXPECT_NEAR(silver.excess[0], silver.excess[1], 1e-6);
    EXPECT_NEAR(silver.excess[2], silver.excess[1], 1e-6);
}

// 8-bit frames spread their glow from codes through tables and fixed-point
// cells of their own: around a bright disc, over black and over a mid-tone,
// the glow must be the float render's, and none may reach past its spread.
TEST(Halation, EightBitGlowIsTheFloatRendersGlow)
{
    struct Case {
        int32_t film;
        bool rgb;
    } cases[] = {{kEktachrome, true}, {kEktachrome, false}, {kTriXD76, false}};
    const uint32_t w = 480, h = 240;  // at 1 mm a spread of 13 pixels, on cells of 4
    std::vector<uint8_t> codes(static_cast<size_t>(w) * h * 4);
    auto fromDisc = [](uint32_t x, uint32_t y) {
        return std::min(std::hypot(x - 130.0, y - 120.0), std::hypot(x - 350.0, y - 120.0));
    };
    // The box blurs spread over a square: the larger offset from the nearer centre.
    auto squareFromDisc = [](uint32_t x, uint32_t y) {
        const double dx = std::min(std::fabs(x - 130.0), std::fabs(x - 350.0)), dy = std::fabs(y - 120.0);
        return std::max(dx, dy);
    };
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t ground = x < 240 ? 0 : 70;
            for (uint32_t c = 0; c < 4; ++c)
                codes[(static_cast<size_t>(y) * w + x) * 4 + c] =
                    c == 3 ? 255 : fromDisc(x, y) <= 12.0 ? static_cast<uint8_t>(255 - 2 * c) : ground;
        }
    }
    Image fin = uniform(w, h, 0.0f);
    for (size_t i = 0; i < codes.size(); ++i)
        fin.px[i] = codes[i] / 255.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.film << " rgb " << c.rgb);
        // A vanishing grain, so that the frame without glow takes the same
        // split tone path.
        TextureParams tex;
        tex.grain = 1e-6f;
        const TexturedLook none(look(c.film, c.rgb), tex, Depth::U8, InputGamma::Gamma22);
        tex.halation = 2.0f;
        tex.halationRadius = 1.0f;
        const TexturedLook u8(look(c.film, c.rgb), tex, Depth::U8, InputGamma::Gamma22);
        const TexturedLook f32(look(c.film, c.rgb), tex, Depth::F32, InputGamma::Gamma22);
        std::vector<uint8_t> bout(codes.size()), plain(codes.size());
        Image fout = fin;
        ASSERT_TRUE(u8.apply({codes.data(), w, h, w * 4u, false}, {bout.data(), w, h, w * 4u, false}, 0));
        ASSERT_TRUE(none.apply({codes.data(), w, h, w * 4u, false}, {plain.data(), w, h, w * 4u, false}, 0));
        ASSERT_TRUE(f32.apply(fin.view(), fout.view(), 0));
        int glowing = 0;
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                const double r = fromDisc(x, y);
                for (uint32_t k = 0; k < 3; ++k) {
                    const size_t i = (static_cast<size_t>(y) * w + x) * 4 + k;
                    ASSERT_NEAR(bout[i], 255.0f * fout.px[i], 2.0f) << x << "," << y << " channel " << k;
                    if (r > 12.0 && bout[i] > plain[i] + 8)
                        ++glowing;
                    // The disc's cells, three boxes of 7 cells and the cells
                    // read either side: nothing beyond 12 + 4 · (1 + 3 · 3 + 2)
                    // pixels.
                    if (squareFromDisc(x, y) > 12.0 + 4.0 * 12.0) {
                        ASSERT_EQ(bout[i], plain[i]) << x << "," << y << " channel " << k;
                    }
                }
            }
        }
        EXPECT_GT(glowing, 500);
    }
}

TEST(Granularity, TableEstimateAndDensityFunction)
{
    InitFilmPaper();
    // Every black-and-white film has its own entry; every film gets a figure.
    for (int i = 0; i < gnFilmCount; ++i) {
        const _FilmSimDef& f = fsdFilms[i];
        if (f.nFlags & kFlagMono) {
            EXPECT_NE(filmsim::findGranularity(f.nStockID), nullptr) << f.pszName << " " << f.pszProcess;
        }
        EXPECT_GT(filmsim::granularityOf(f).rms, 2.0f) << f.pszName;
    }
    EXPECT_EQ(filmsim::findGranularity(kTriXD76)->source, filmsim::GrainSource::Published);

    struct Case {
        const char* name;
        int speed;
    } names[] = {{"KB 25", 25}, {"FP4 Plus 125", 125}, {"Ektachrome 64T / 7280", 64}, {"Delta 3200", 3200},
                 {"Eterna-CP 3521", 0}, {"Tri-X Pan (TX)", 0}, {"Portra 400", 400}, {"", 0}};
    for (const Case& c : names)
        EXPECT_EQ(filmsim::speedFromName(c.name), c.speed) << c.name;

    // A stock without an entry (an ID no table holds): faster, longer and
    // more active development give more grain, a fine-grain developer less.
    auto estimate = [](const char* name, const char* process, uint32_t flags = kFlagMono) {
        _FilmSimDef r{};
        r.pszMaker = "X";
        r.pszName = name;
        r.pszProcess = process;
        r.nFlags = flags;
        r.nStockID = 123456789;
        return filmsim::granularityOf(r).rms;
    };
    EXPECT_LT(estimate("Pan 100", "D-76 8min"), estimate("Pan 400", "D-76 8min"));
    EXPECT_LT(estimate("Pan 400", "D-76 6min"), estimate("Pan 400", "D-76 14min"));
    EXPECT_LT(estimate("Pan 400", "Microfine 8min"), estimate("Pan 400", "D-76 8min"));
    EXPECT_LT(estimate("Pan 400", "D-76 8min"), estimate("Pan 400", "Dektol 8min"));
    EXPECT_LT(estimate("Colour 400", "C-41", 0), estimate("Slide 400", "E-6", 0));

    EXPECT_FLOAT_EQ(filmsim::granularityAtDensity(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(filmsim::granularityAtDensity(0.25f), 0.5f);
    EXPECT_FLOAT_EQ(filmsim::granularityAtDensity(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(filmsim::granularityAtDensity(-0.1f), 0.0f);
}

}  // namespace
