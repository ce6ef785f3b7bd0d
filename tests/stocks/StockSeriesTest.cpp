// The curves against what their stocks are: development series, lith and
// technical films, paper grades and the ISO paper ranges, and curves that a
// film-to-paper chain can use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "StockCurves.h"
#include "catalogue/FilmSimDef.h"
#include "curves/FilmSim.h"

namespace {

using stocktest::CurveMeasure;
using stocktest::measure;

constexpr int kFilms = 85;
constexpr int kPapers = 60;

struct Member {
    double key;  // development time, or paper grade
    int position;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Keeps the series that have two members or more, each sorted by its key.
void keepSeries(std::map<std::string, std::vector<Member>>& series)
{
    for (auto it = series.begin(); it != series.end();) {
        if (it->second.size() < 2) {
            it = series.erase(it);
        } else {
            std::sort(it->second.begin(), it->second.end(),
                      [](const Member& a, const Member& b) { return a.key < b.key; });
            ++it;
        }
    }
}

// Films of one maker, stock and developer that differ only in development
// time: the process text with its "<n>min" token replaced by "#" (and runs of
// spaces made single) names the series.
std::map<std::string, std::vector<Member>> filmSeries()
{
    std::map<std::string, std::vector<Member>> series;
    for (int i = 0; i < kFilms; ++i) {
        const _FilmSimDef& r = fsdFilms[i];
        const std::string process = r.pszProcess;
        const size_t unit = process.find("min");
        if (unit == std::string::npos || unit == 0 || !isDigit(process[unit - 1]))
            continue;
        size_t start = unit;
        while (start > 0 && (isDigit(process[start - 1]) || process[start - 1] == '.'))
            --start;
        const std::string marked = process.substr(0, start) + "#" + process.substr(unit + 3);
        std::string rest;
        for (const char c : marked) {
            if (!(c == ' ' && !rest.empty() && rest.back() == ' '))
                rest += c;
        }
        const double minutes = std::stod(process.substr(start, unit - start));
        series[std::string(r.pszMaker) + " | " + r.pszName + " | " + rest].push_back({minutes, i});
    }
    keepSeries(series);
    return series;
}

// Paper grade from the process text: "Filter <n>", "Grade <n>" or "<n> - ...",
// with "Filter 00" softer than grade 0; Fortezo's words in their order (not
// numbered grades). No grade: -2.
int paperGrade(const std::string& process, bool* numbered)
{
    *numbered = true;
    if (process.rfind("Filter 00", 0) == 0)
        return -1;
    for (const std::string prefix : {"Filter ", "Grade "}) {
        if (process.rfind(prefix, 0) == 0 && process.size() > prefix.size() && isDigit(process[prefix.size()]))
            return process[prefix.size()] - '0';
    }
    if (process.size() > 3 && isDigit(process[0]) && process.compare(1, 3, " - ") == 0)
        return process[0] - '0';
    *numbered = false;
    if (process == "Soft")
        return 1;
    if (process == "Normal")
        return 2;
    if (process == "Hard")
        return 3;
    return -2;
}

std::map<std::string, std::vector<Member>> paperSeries()
{
    std::map<std::string, std::vector<Member>> series;
    for (int i = 0; i < kPapers; ++i) {
        const _FilmSimDef& r = fsdPapers[i];
        bool numbered = false;
        const int grade = paperGrade(r.pszProcess, &numbered);
        if (grade == -2 || !(r.nFlags & kFlagMono))
            continue;
        series[std::string(r.pszMaker) + " | " + r.pszName].push_back({static_cast<double>(grade), i});
    }
    keepSeries(series);
    return series;
}

std::string label(const _FilmSimDef& r)
{
    return std::string(r.pszMaker) + " " + r.pszName + " - " + r.pszProcess;
}

TEST(FilmSeries, LongerDevelopmentGivesHigherGammaAndDmaxAndShorterRange)
{
    const auto series = filmSeries();
    EXPECT_EQ(series.size(), 20u);
    for (const auto& [name, members] : series) {
        SCOPED_TRACE(name);
        for (size_t k = 1; k < members.size(); ++k) {
            const _FilmSimDef& shorter = fsdFilms[members[k - 1].position];
            const _FilmSimDef& longer = fsdFilms[members[k].position];
            SCOPED_TRACE(label(shorter) + " -> " + label(longer));
            const CurveMeasure a = measure(shorter, 0);
            const CurveMeasure b = measure(longer, 0);
            EXPECT_GT(b.gamma, a.gamma);
            EXPECT_GT(b.dmax, a.dmax);
            EXPECT_LT(b.range, a.range);
        }
    }
}

TEST(FilmSeries, TriXInD76IsSofterBeforeTheMeasuredElevenMinutes)
{
    const auto series = filmSeries();
    const auto it = series.find("Kodak | Tri-X Pan (TX) | D-76 # 68F");
    ASSERT_NE(it, series.end());
    ASSERT_EQ(it->second.size(), 3u);
    EXPECT_EQ(it->second[0].position, 81);
    EXPECT_EQ(it->second[1].position, 80);
    EXPECT_EQ(it->second[2].position, 79);
}

TEST(Films, KodalithIsFarMoreContrastyThanAnyOtherFilm)
{
    float lithGamma = 1e9f, lithRange = 0.0f;
    float otherGamma = 0.0f, otherRange = 1e9f;
    for (int i = 0; i < kFilms; ++i) {
        const _FilmSimDef& r = fsdFilms[i];
        for (int c = 0; c < stocktest::channelCount(r); ++c) {
            const CurveMeasure m = measure(r, c);
            if (std::string(r.pszName) == "Kodalith") {
                lithGamma = std::min(lithGamma, m.gamma);
                lithRange = std::max(lithRange, m.range);
            } else {
                otherGamma = std::max(otherGamma, m.gamma);
                otherRange = std::min(otherRange, m.range);
            }
        }
    }
    // "Far more": the softest lith curve is at least one and a half times as
    // steep as the hardest other film, and its range is shorter than any.
    EXPECT_GE(lithGamma, 1.5f * otherGamma);
    EXPECT_LT(lithRange, otherRange);
}

TEST(Films, TechPanIsHardInDektolAndSoftInTechnidol)
{
    const CurveMeasure dektol = measure(fsdFilms[64], 0);
    ASSERT_STREQ(fsdFilms[64].pszProcess, "Dektol 3min 68F");
    for (int i : {65, 66, 67}) {
        ASSERT_EQ(std::string(fsdFilms[i].pszProcess).rfind("Technidol", 0), 0u);
        const CurveMeasure technidol = measure(fsdFilms[i], 0);
        EXPECT_LT(dektol.range, technidol.range) << fsdFilms[i].pszProcess;
        EXPECT_GT(dektol.gamma, technidol.gamma) << fsdFilms[i].pszProcess;
    }
}

TEST(PaperSeries, ExposureRangeFallsAsTheGradeRises)
{
    const auto series = paperSeries();
    EXPECT_EQ(series.size(), 11u);
    for (const auto& [name, members] : series) {
        SCOPED_TRACE(name);
        for (size_t k = 1; k < members.size(); ++k) {
            const _FilmSimDef& softer = fsdPapers[members[k - 1].position];
            const _FilmSimDef& harder = fsdPapers[members[k].position];
            SCOPED_TRACE(label(softer) + " -> " + label(harder));
            ASSERT_LT(members[k - 1].key, members[k].key);
            const CurveMeasure a = measure(softer, 0);
            const CurveMeasure b = measure(harder, 0);
            EXPECT_LT(b.range, a.range);
            EXPECT_GT(b.gamma, a.gamma);
        }
    }
}

// Mid-scale gradient of a paper's stored points: density 0.5 to 1.7 over the
// log exposure between them, read by linear interpolation.
double midGradient(const _FilmSimDef& r)
{
    const CurvePoint* c = r.Curve[0];
    const int n = stocktest::pointCount(c);
    auto exposureAt = [&](double d) {
        for (int i = 1; i < n; ++i) {
            if (c[i].y >= d)
                return c[i - 1].x + (d - c[i - 1].y) * (c[i].x - c[i - 1].x) / (c[i].y - c[i - 1].y);
        }
        return static_cast<double>(c[n - 1].x);
    };
    return (1.7 - 0.5) / (exposureAt(1.7) - exposureAt(0.5));
}

TEST(PaperSeries, BroviraGradesStepEvenlyThroughTheMeasuredGradeThree)
{
    std::vector<double> gradients;
    for (int i = 0; i < kPapers; ++i) {
        const _FilmSimDef& r = fsdPapers[i];
        if (std::string(r.pszName) == "Brovira-Speed")
            gradients.push_back(midGradient(r));
    }
    ASSERT_EQ(gradients.size(), 6u);  // grades 0 to 5, in table order
    const double step = std::pow(gradients[5] / gradients[0], 1.0 / 5.0);
    EXPECT_GT(step, 1.15);
    for (size_t k = 1; k < gradients.size(); ++k) {
        SCOPED_TRACE("grade " + std::to_string(k - 1) + " to " + std::to_string(k));
        EXPECT_NEAR(gradients[k] / gradients[k - 1], step, 0.03 * step);
    }
}

TEST(Papers, GradedPapersKeepToTheIsoRanges)
{
    // ISO paper ranges by grade (log exposure from 0.04 above base plus fog
    // to 0.9 of the maximum density); "Filter 00" lies beyond grade 0. Each
    // paper may stray by the tolerance beyond its grade's band.
    struct Band {
        int grade;
        float lo;
        float hi;
    };
    const Band bands[] = {{-1, 1.70f, 2.00f}, {0, 1.40f, 1.70f}, {1, 1.15f, 1.40f}, {2, 0.95f, 1.15f},
                          {3, 0.80f, 0.95f},  {4, 0.65f, 0.80f}, {5, 0.50f, 0.65f}};
    constexpr float kTolerance = 0.05f;
    int checked = 0;
    for (int i = 0; i < kPapers; ++i) {
        const _FilmSimDef& r = fsdPapers[i];
        bool numbered = false;
        const int grade = paperGrade(r.pszProcess, &numbered);
        if (!numbered || !(r.nFlags & kFlagMono))
            continue;
        const Band* band = std::find_if(std::begin(bands), std::end(bands), [&](const Band& b) { return b.grade == grade; });
        ASSERT_NE(band, std::end(bands)) << label(r);
        const float iso = stocktest::isoRange(r);
        EXPECT_GE(iso, band->lo - kTolerance) << label(r);
        EXPECT_LE(iso, band->hi + kTolerance) << label(r);
        ++checked;
    }
    EXPECT_EQ(checked, 50);
}

// Checks that the sampled curve of `sim` is finite and runs one way. The
// spline reproduces a repeated end point only to within rounding, so a step
// back of a few units in the last place is allowed; the stored points
// themselves are strictly monotonic (checked on the records).
void expectMonotonic(const FilmSim& sim, const std::string& what)
{
    constexpr float kRounding = 1e-5f;
    for (int j = 1; j <= sim.m_nCurveLast; ++j) {
        const CurvePoint& a = sim.m_Curve[j - 1];
        const CurvePoint& b = sim.m_Curve[j];
        ASSERT_TRUE(std::isfinite(b.x) && std::isfinite(b.y)) << what << " entry " << j;
        ASSERT_GE(b.x, a.x - kRounding) << what << " entry " << j;
        if (sim.m_bPositive)
            ASSERT_LE(b.y, a.y + kRounding) << what << " entry " << j;
        else
            ASSERT_GE(b.y, a.y - kRounding) << what << " entry " << j;
    }
    ASSERT_LT(sim.m_fMinD, sim.m_fMaxD) << what;
}

TEST(Curves, EverySynthesisedCurveIsMonotonicAndFinite)
{
    for (const auto& [table, count] : {std::pair{fsdFilms, kFilms}, std::pair{fsdPapers, kPapers}}) {
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < stocktest::channelCount(table[i]); ++c) {
                FilmSim sim;
                stocktest::importCopy(table[i], c, sim);
                expectMonotonic(sim, label(table[i]) + " normalised");
                sim.Make(false);
                expectMonotonic(sim, label(table[i]) + " measured");
            }
        }
    }
}

// The film's density range printed onto the paper, as a print chain reads
// them: the film's density at its upper reference exposure meets the paper at
// its lower one. More scene exposure must never give less light at the end of
// the chain (a negative printed, or a reversal film projected).
TEST(Curves, FilmPrintedOnPaperGivesMonotonicFiniteOutput)
{
    constexpr double kFullScaleLog = 4.816436767578125;
    constexpr int kSteps = 48;
    for (int f = 0; f < kFilms; ++f) {
        FilmSim film;
        stocktest::importCopy(fsdFilms[f], 0, film);
        film.Make(false);
        const float lo = film.m_fMinLogE - 0.5f;
        const float hi = film.m_fMaxLogE + 0.5f;
        if (film.m_bPositive) {
            for (int c = 0; c < stocktest::channelCount(fsdFilms[f]); ++c) {
                FilmSim channel;
                stocktest::importCopy(fsdFilms[f], c, channel);
                channel.Make(false);
                double last = -1.0;
                for (int s = 0; s <= kSteps; ++s) {
                    const float e = lo + (hi - lo) * static_cast<float>(s) / kSteps;
                    const double t = std::pow(10.0, kFullScaleLog - channel.Lookup(e));
                    ASSERT_TRUE(std::isfinite(t)) << label(fsdFilms[f]) << " channel " << c;
                    ASSERT_GE(t, last) << label(fsdFilms[f]) << " channel " << c << " at " << e;
                    last = t;
                }
            }
            continue;
        }
        for (int p = 0; p < kPapers; ++p) {
            for (int c = 0; c < stocktest::channelCount(fsdPapers[p]); ++c) {
                FilmSim paper;
                stocktest::importCopy(fsdPapers[p], c, paper);
                paper.Make(false);
                const float shift = paper.m_fEMin + film.Lookup(film.m_fEMax);
                double last = -1.0;
                for (int s = 0; s <= kSteps; ++s) {
                    const float e = lo + (hi - lo) * static_cast<float>(s) / kSteps;
                    const float print = paper.Lookup(shift - film.Lookup(e));
                    const double t = std::pow(10.0, kFullScaleLog - print);
                    ASSERT_TRUE(std::isfinite(t)) << label(fsdFilms[f]) << " on " << label(fsdPapers[p]);
                    ASSERT_GE(t, last) << label(fsdFilms[f]) << " on " << label(fsdPapers[p]) << " at " << e;
                    last = t;
                }
            }
        }
    }
}

}  // namespace
