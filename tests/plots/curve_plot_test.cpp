// Characteristic-curve charts, checked by what the pictures contain: their
// size, their text, and the drawn lines at the places of known points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "catalogue/Catalogue.h"
#include "plots/CurvePlot.h"
#include "render/Look.h"
#include "simulation/SimManager.h"
#include "tests/plots/PictureReading.h"
#include "tests/plots/PlotRecords.h"

using namespace filmsim;
using namespace filmsim::plots;

namespace {

// Records of static storage: the import gives them labels that live as long
// as the process, as the catalogue's do.
_FilmSimDef gTriX = makeTriX();
_FilmSimDef gCrystal = makeCrystalArchive();

const char* kTriXLabel = "BN Kodak Tri-X Pan (TX) - D-76 11min 68F (9.7)";
const char* kCrystalLabel = "CN Fuji Crystal Archive SP - Colour Print (8.4)";

bool hasText(const std::vector<std::string>& texts, const std::string& part)
{
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

// The SVG style text of a solid line of width 2 in `c`, as cairo writes it.
std::string strokeOf(const Colour& c)
{
    auto pct = [](double v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%g%%", std::round(v * 100.0 * 1e6) / 1e6);
        return std::string(buf);
    };
    return "stroke:rgb(" + pct(c.r) + "," + pct(c.g) + "," + pct(c.b) + ")";
}

int byte(double v)
{
    return static_cast<int>(std::lround(v * 255.0));
}

}  // namespace

TEST(CurveChart, FixtureIsTheTriXOfTheTables)
{
    const StockCurves s = stockCurves(gTriX);
    EXPECT_EQ(s.stockID, -395958);
    EXPECT_EQ(s.label, kTriXLabel);
    ASSERT_EQ(s.original.size(), 1u);
    EXPECT_EQ(s.original[0].measured.size(), 18u);
}

TEST(CurveChart, SvgLineRunsThroughTheMeasuredPoints)
{
    const StockCurves s = stockCurves(gTriX);
    const CurvePlot plot = drawCurves(std::span(&s, 1), Format::Svg);
    const std::string& svg = plot.picture.bytes;
    const PlotFrame& f = plot.frame;

    EXPECT_EQ(plot.picture.width, 1000);
    EXPECT_NE(svg.find("width=\"1000px\" height=\"" + std::to_string(plot.picture.height) + "px\""), std::string::npos);

    const std::vector<std::string> texts = svgTexts(svg);
    EXPECT_TRUE(hasText(texts, kTriXLabel));
    EXPECT_TRUE(hasText(texts, "ID -395958"));
    for (const char* title : {"density", "log exposure (decimal log)", "exposure in stops", "measured points"})
        EXPECT_TRUE(hasText(texts, title)) << title;
    EXPECT_FALSE(hasText(texts, "tabulated points (modelled from published figures)"));

    // The frame is the one the axes show: the density 2.0 tick text sits on
    // the frame's y of density 2, the stop 0 tick text on log exposure 0.
    double tx = 0, ty = 0;
    ASSERT_TRUE(svgTextAt(svg, "2.0", tx, ty));
    EXPECT_NEAR(ty - 12.0 * 0.35, f.top + f.height - (2.0 - f.yMin) / (f.yMax - f.yMin) * f.height, 0.5);
    ASSERT_TRUE(svgTextAt(svg, "0", tx, ty));
    EXPECT_NEAR(tx, f.left + (0.0 - f.xMin) / (f.xMax - f.xMin) * f.width, 0.5);

    const SvgPath line = longestPath(svg, {strokeOf(stockColour(0)), "stroke-width:2;"}, {"dasharray"});
    ASSERT_GT(line.points.size(), 40u);
    // Each measured point, mapped by the frame: the synthesised curve runs
    // exactly through the first and the last, and within 2 pixels of the
    // others (the B-spline smooths between them, by at most 0.01 in density,
    // 1.8 pixels at this scale).
    for (int i = 0; i < 18; ++i) {
        const double px = f.left + (kTriXPoints[i].x - f.xMin) / (f.xMax - f.xMin) * f.width;
        const double py = f.top + f.height - (kTriXPoints[i].y - f.yMin) / (f.yMax - f.yMin) * f.height;
        const double d = distanceTo(line.points, px, py);
        EXPECT_LT(d, i == 0 || i == 17 ? 0.01 : 2.0) << "point " << i;
    }
}

TEST(CurveChart, TheKeyTellsMeasuredPointsFromTabulatedOnes)
{
    InitFilmPaper();
    const _FilmSimDef* modelled = nullptr;
    for (int i = 0; i < gnFilmCount && modelled == nullptr; ++i) {
        if (!isMeasuredStock(fsdFilms[i].nStockID))
            modelled = &fsdFilms[i];
    }
    ASSERT_NE(modelled, nullptr);
    _FilmSimDef copy = *modelled;
    const StockCurves alone = stockCurves(copy);
    std::vector<std::string> texts = svgTexts(drawCurves(std::span(&alone, 1), Format::Svg).picture.bytes);
    EXPECT_TRUE(hasText(texts, "tabulated points (modelled from published figures)"));
    EXPECT_FALSE(hasText(texts, "measured points"));

    const std::vector<StockCurves> both = {stockCurves(gTriX), alone};
    texts = svgTexts(drawCurves(both, Format::Svg).picture.bytes);
    EXPECT_TRUE(hasText(texts, "tabulated points (modelled from published figures)"));
    EXPECT_TRUE(hasText(texts, "measured points"));
}

TEST(CurveChart, PngPixelsCarryTheLineAndTheRange)
{
    const StockCurves s = stockCurves(gTriX);
    const CurvePlot plot = drawCurves(std::span(&s, 1), Format::Png);
    const PngImage img = decodePng(plot.picture.bytes);
    ASSERT_TRUE(img.valid());
    EXPECT_EQ(img.width, plot.picture.width);
    EXPECT_EQ(img.height, plot.picture.height);

    const PlotFrame& f = plot.frame;
    const Colour c = stockColour(0);
    for (const CurvePoint& p : kTriXPoints) {
        EXPECT_TRUE(colourNear(img, f.px(p.x), f.py(p.y), byte(c.r), byte(c.g), byte(c.b), 24))
            << "no line pixel at log E " << p.x << ", D " << p.y;
    }
    // A point well away from the curve has no line colour.
    EXPECT_FALSE(colourNear(img, f.px(-0.5), f.py(0.3), byte(c.r), byte(c.g), byte(c.b), 24, 2));

    // The usable range is shaded between the reference exposures, and only
    // there: a few pixels inside each edge are darker than outside it.
    const ChannelCurve& ch = s.original[0];
    const int y = static_cast<int>(f.py(f.yMax * 0.97));
    for (double e : {static_cast<double>(ch.eMin), static_cast<double>(ch.eMax)}) {
        const bool lowEdge = e == ch.eMin;
        const int inside = static_cast<int>(f.px(e)) + (lowEdge ? 4 : -4);
        const int outside = static_cast<int>(f.px(e)) + (lowEdge ? -4 : 4);
        EXPECT_LT(img.green(inside, y), 250);
        EXPECT_EQ(img.green(outside, y), 255);
    }
}

TEST(CurveChart, ColourStockHasOneLinePerChannel)
{
    const std::vector<StockCurves> stocks = {stockCurves(gTriX), stockCurves(gCrystal)};
    const CurvePlot plot = drawCurves(stocks, Format::Svg);
    const std::string& svg = plot.picture.bytes;
    const std::vector<std::string> texts = svgTexts(svg);
    EXPECT_TRUE(hasText(texts, kTriXLabel));
    EXPECT_TRUE(hasText(texts, kCrystalLabel));
    EXPECT_TRUE(hasText(texts, "ID -15728"));

    const int counts[3] = {13, 15, 15};
    for (int c = 0; c < 3; ++c) {
        const SvgPath line = longestPath(svg, {strokeOf(channelColour(c)), "stroke-width:2;"}, {"dasharray"});
        ASSERT_GT(line.points.size(), 40u) << "channel " << c;
        for (const CurvePoint& p : {kCrystalArchive[c][0], kCrystalArchive[c][counts[c] - 1]}) {
            EXPECT_LT(distanceTo(line.points, plot.frame.px(p.x), plot.frame.py(p.y)), 0.01)
                << "channel " << c << " at " << p.x;
        }
    }
}

TEST(CurveChart, LatitudeDrawsTheChainsStretchedCurveBesideTheOriginal)
{
    InitFilmPaper();
    _FilmSimDef& trix = fsdFilms[findSim(-395958, fsdFilms, gnFilmCount)];
    ASSERT_EQ(trix.nStockID, -395958);
    const StockCurves s = stockCurves(trix, 200.0f);
    ASSERT_EQ(s.stretched.size(), 1u);

    // The stretched curve is the one the render uses with that film latitude.
    LookParams p;
    p.filmID = -395958;
    p.filmLatitude = 200.0f;
    SimManager sim;
    configureSimulation(sim, p);
    const FilmSim& chain = sim.m_Film.m_Channel[0];
    const ChannelCurve& st = s.stretched[0];
    ASSERT_EQ(st.curve.size(), static_cast<size_t>(chain.m_nCurveLast - 2));
    for (size_t j = 0; j < st.curve.size(); ++j) {
        EXPECT_EQ(st.curve[j].x, chain.m_Curve[j + 1].x);
        EXPECT_EQ(st.curve[j].y, chain.m_Curve[j + 1].y);
    }
    EXPECT_EQ(st.eMin, chain.m_fEMin);
    EXPECT_EQ(st.eMax, chain.m_fEMax);
    EXPECT_GT(st.eMax - st.eMin, s.original[0].eMax - s.original[0].eMin);

    const CurvePlot plot = drawCurves(std::span(&s, 1), Format::Svg);
    const std::string& svg = plot.picture.bytes;
    EXPECT_TRUE(hasText(svgTexts(svg), "latitude +2 stops"));
    // The measured points stay on the original, now drawn dashed.
    const SvgPath original = longestPath(svg, {strokeOf(stockColour(0)), "dasharray"});
    ASSERT_GT(original.points.size(), 40u);
    for (const CurvePoint& q : {kTriXPoints[0], kTriXPoints[17]})
        EXPECT_LT(distanceTo(original.points, plot.frame.px(q.x), plot.frame.py(q.y)), 0.01);
}

TEST(CurveChart, EveryFormatIsAWholeDocument)
{
    const StockCurves s = stockCurves(gTriX);
    const std::string png = drawCurves(std::span(&s, 1), Format::Png).picture.bytes;
    const std::string svg = drawCurves(std::span(&s, 1), Format::Svg).picture.bytes;
    const std::string pdf = drawCurves(std::span(&s, 1), Format::Pdf).picture.bytes;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(svg.substr(0, 5), "<?xml");
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_NE(pdf.find("%%EOF"), std::string::npos);
}

TEST(CurveChart, FormatFromFileName)
{
    const struct {
        const char* path;
        std::optional<Format> format;
    } cases[] = {
        {"curves.png", Format::Png}, {"out/C.SVG", Format::Svg}, {"a.b.pdf", Format::Pdf},
        {"curves", std::nullopt},    {"plot.jpg", std::nullopt}, {"dir.png/file", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatForPath(c.path), c.format) << c.path;
}

TEST(CurveChart, TextIsEscapedInTheSvg)
{
    _FilmSimDef odd = makeTriX();
    static _FilmSimDef record = odd;
    record.pszName = "A&B <test> \"x\"";
    const StockCurves s = stockCurves(record);
    const std::string svg = drawCurves(std::span(&s, 1), Format::Svg).picture.bytes;
    EXPECT_NE(svg.find("A&amp;B &lt;test&gt; &quot;x&quot;"), std::string::npos);
    EXPECT_EQ(svg.find("<test>"), std::string::npos);
}
