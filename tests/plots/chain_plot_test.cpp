// Chain charts: the plotted transfer is what the render does to a grey input,
// the marked parts are what the indicator marks, and the picture shows both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "catalogue/Catalogue.h"
#include "plots/ChainPlot.h"
#include "plots/CurvePlot.h"
#include "render/PixelLoops.h"
#include "simulation/SimManager.h"
#include "tests/plots/PictureReading.h"

using namespace filmsim;
using namespace filmsim::plots;

namespace {

constexpr int32_t kTriX = -395958;
constexpr int32_t kEktachrome = 164233;
constexpr int32_t kCrystalArchive = -15728;
constexpr int32_t kBrovira = 904919;

LookParams look(int32_t film, int32_t paper)
{
    InitFilmPaper();
    LookParams p;
    p.filmID = film;
    p.paperID = paper;
    return p;
}

// The render's output for grey inputs 0, 0.004, ..., 1 (32-bit float frame,
// input gamma 1.0, so input and output are linear light).
std::vector<std::array<float, 3>> renderGreyRamp(const LookParams& p)
{
    std::vector<float> px(251 * 4);
    for (int j = 0; j <= 250; ++j) {
        for (int c = 0; c < 3; ++c)
            px[j * 4 + c] = static_cast<float>(j) * 0.004f;
        px[j * 4 + 3] = 1.0f;
    }
    const BakedLook baked(p, Depth::F32, InputGamma::Linear);
    const BitmapView view{px.data(), 251, 1, 251 * 16, false};
    EXPECT_TRUE(applyLook(baked, view, view));
    std::vector<std::array<float, 3>> out(251);
    for (int j = 0; j <= 250; ++j)
        out[j] = {px[j * 4], px[j * 4 + 1], px[j * 4 + 2]};
    return out;
}

struct Setting {
    const char* name;
    LookParams params;
};

std::vector<Setting> settings()
{
    std::vector<Setting> s;
    s.push_back({"negative on a graded paper", look(kTriX, kBrovira)});
    LookParams mono = look(kTriX, kCrystalArchive);
    mono.rgb = false;
    mono.filter = {1.0, 0.6, 0.3};
    s.push_back({"mono mode with a filter on a colour paper", mono});
    LookParams filtered = look(kTriX, kCrystalArchive);
    filtered.filter = {0.5, 1.0, 0.8};
    filtered.exposure = 150.0f;
    filtered.dmax = 250.0f;
    s.push_back({"RGB with a filter, exposure and DMAX", filtered});
    s.push_back({"reversal film", look(kEktachrome, kBrovira)});
    LookParams under = look(kTriX, kBrovira);
    under.exposure = -300.0f;
    s.push_back({"underexposed: the print goes too dark", under});
    LookParams over = look(kTriX, kCrystalArchive);
    over.exposure = 300.0f;
    s.push_back({"overexposed: the print goes too light", over});
    return s;
}

}  // namespace

TEST(ChainChart, LinearSamplesAreTheRendersOutput)
{
    for (const Setting& s : settings()) {
        const ChainTransfer t = chainTransfer(s.params);
        ASSERT_EQ(t.curves.size(), 1u);
        const auto rendered = renderGreyRamp(s.params);
        for (int c = 0; c < 3; ++c) {
            const std::vector<ChainSample>& samples = t.curves[0].inLinear[c];
            ASSERT_EQ(samples.size(), 501u);
            for (int j = 0; j <= 250; ++j) {
                const ChainSample& sample = samples[static_cast<size_t>(j) * 2];
                ASSERT_NEAR(sample.input, j * 0.004, 1e-9);
                EXPECT_NEAR(sample.output, rendered[j][c], 2e-3) << s.name << ", channel " << c << ", input " << sample.input;
            }
        }
    }
}

TEST(ChainChart, MarksAreWhereTheIndicatorMarks)
{
    int below = 0, above = 0;
    for (const Setting& s : settings()) {
        LookParams marked = s.params;
        marked.indicator = true;
        const auto rendered = renderGreyRamp(marked);
        const ChainTransfer t = chainTransfer(s.params);
        for (int c = 0; c < 3; ++c) {
            for (int j = 0; j <= 250; ++j) {
                const ChainSample& sample = t.curves[0].inLinear[c][static_cast<size_t>(j) * 2];
                const float out = rendered[j][c];
                // The render's tables hold the indicator levels 1/4 and 3/4
                // of full scale, read back through their interpolation.
                if (sample.mark == RangeMark::Below) {
                    EXPECT_NEAR(out, 0.25, 1e-4) << s.name << ", channel " << c << ", input " << sample.input;
                } else if (sample.mark == RangeMark::Above) {
                    EXPECT_NEAR(out, 0.75, 1e-4) << s.name << ", channel " << c << ", input " << sample.input;
                } else if (sample.mark == RangeMark::Inside) {
                    EXPECT_NEAR(out, sample.output, 2e-3) << s.name << ", channel " << c << ", input " << sample.input;
                }
                below += sample.mark == RangeMark::Below ? 1 : 0;
                above += sample.mark == RangeMark::Above ? 1 : 0;
            }
        }
    }
    EXPECT_GT(below, 100);
    EXPECT_GT(above, 100);
}

TEST(ChainChart, MoreExposureMovesTheCurveAlongTheInput)
{
    LookParams p = look(kTriX, kBrovira);
    const float family[] = {0.0f, 100.0f};
    const ChainTransfer t = chainTransfer(p, family);
    ASSERT_EQ(t.curves.size(), 2u);
    EXPECT_TRUE(t.neutral);
    const auto& base = t.curves[0].inStops[1];
    const auto& more = t.curves[1].inStops[1];
    for (size_t k = 0; k < base.size(); ++k)
        EXPECT_GE(more[k].output, base[k].output) << "input " << base[k].input;
    // One stop more film exposure is, in the mid-tones, one stop more input:
    // 50 samples per stop.
    for (size_t k = 50; k + 50 < base.size(); ++k) {
        const double s = std::log2(base[k].input);
        if (s < -3.0 || s > -1.0 || base[k + 50].mark != RangeMark::Inside || more[k].mark != RangeMark::Inside)
            continue;
        EXPECT_NEAR(std::log2(more[k].output), std::log2(base[k + 50].output), 0.1) << "input " << s << " stops";
    }
}

TEST(ChainChart, PictureShowsStocksFamilyAndTheCurves)
{
    const float family[] = {-200.0f, 0.0f, 200.0f};
    const ChainTransfer t = chainTransfer(look(kTriX, kBrovira), family);
    const ChainPlot plot = drawChain(t, Format::Svg);
    const std::string& svg = plot.picture.bytes;
    const std::vector<std::string> texts = svgTexts(svg);
    auto has = [&](const std::string& part) {
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& s) { return s.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(has("film: BN Kodak Tri-X Pan (TX) - D-76 11min 68F (9.7)   ID -395958"));
    EXPECT_TRUE(has("paper: BN Agfa Brovira-Speed - 3 - Normal (3.7)   ID 904919"));
    EXPECT_TRUE(has("exposure \u22122 stops"));
    EXPECT_TRUE(has("exposure +2 stops"));
    EXPECT_TRUE(has("the indicator's limits"));

    // The first curve of the family, in the stops panel: its unmarked samples
    // lie on the solid line of its colour.
    const Colour c = stockColour(0);
    char style[64];
    std::snprintf(style, sizeof style, "stroke:rgb(%g%%,%g%%,%g%%)", c.r * 100, c.g * 100, c.b * 100);
    const PlotFrame& f = plot.stopsFrame;
    size_t checked = 0;
    const std::vector<SvgPath> paths = svgPaths(svg);
    for (const ChainSample& s : t.curves[0].inStops[1]) {
        if (s.mark != RangeMark::Inside || s.output <= 0.0)
            continue;
        const double x = f.left + (std::log2(s.input) - f.xMin) / (f.xMax - f.xMin) * f.width;
        const double y = f.top + f.height - (std::log2(s.output) - f.yMin) / (f.yMax - f.yMin) * f.height;
        double best = 1e9;
        for (const SvgPath& p : paths) {
            if (p.straight && p.style.find(style) != std::string::npos && p.style.find("stroke-opacity:1;") != std::string::npos)
                best = std::min(best, distanceTo(p.points, x, y));
        }
        EXPECT_LT(best, 0.01) << "input " << s.input;
        ++checked;
    }
    EXPECT_GT(checked, 100u);
}

TEST(ChainChart, ReversalFilmHasNoPaper)
{
    const ChainTransfer t = chainTransfer(look(kEktachrome, kBrovira));
    EXPECT_FALSE(t.printed);
    EXPECT_FALSE(t.neutral);
    const std::string svg = drawChain(t, Format::Svg).picture.bytes;
    EXPECT_NE(svg.find("paper: none, a reversal film is not printed"), std::string::npos);
    EXPECT_EQ(svg.find("Brovira"), std::string::npos);
}
