// Colour printing: every shipped colour negative on every colour print
// material prints a grey card grey by default, and printer lights move the
// balance the way labs expect.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/ExtraStocks.h"
#include "render/Look.h"
#include "simulation/PrinterLights.h"
#include "simulation/SimManager.h"
#include "stockfile/StockFile.h"

namespace filmsim {
namespace {

// The 8-bit code of 18 % grey at gamma 2.2.
const int kGreyCode = static_cast<int>(std::lround(255.0 * std::pow(0.18, 1.0 / 2.2)));

class ColourPrint : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearExtraStocks();
        ASSERT_EQ(loadStocks({}, FILMSIM_SHIPPED_STOCKS), "");
    }
    void TearDown() override { clearExtraStocks(); }

    static std::vector<int> colourNegatives()
    {
        std::vector<int> films;
        for (int i = 0; i < stockCount(StockKind::Film); ++i) {
            const _FilmSimDef& r = *stockRecord(StockKind::Film, i);
            if (std::string(r.pszStockLabel).rfind("CN", 0) == 0)
                films.push_back(i);
        }
        return films;
    }
    static std::vector<int> colourPrintMaterials()
    {
        std::vector<int> papers;
        for (int i = 0; i < stockCount(StockKind::Paper); ++i) {
            if ((stockRecord(StockKind::Paper, i)->nFlags & kFlagMono) == 0)
                papers.push_back(i);
        }
        return papers;
    }
    static std::array<int, 3> grey(int film, int paper, std::array<float, 3> lights = {0, 0, 0})
    {
        LookParams p;
        p.filmID = stockRecord(StockKind::Film, film)->nStockID;
        p.paperID = stockRecord(StockKind::Paper, paper)->nStockID;
        p.printerLights = lights;
        const BakedLook look(p, Depth::U8, InputGamma::Gamma22);
        const auto& t = look.u8Rgb();
        const size_t g = static_cast<size_t>(kGreyCode);
        return {t.L0[g], t.L1[g], t.L2[g]};
    }
};

TEST_F(ColourPrint, EveryShippedNegativePrintsGreyNeutralOnEveryColourPrintMaterial)
{
    const std::vector<int> films = colourNegatives();
    const std::vector<int> papers = colourPrintMaterials();
    ASSERT_GE(films.size(), 8u);
    ASSERT_GE(papers.size(), 6u);  // five built-in colour papers and the shipped print film
    for (int f : films) {
        for (int q : papers) {
            const std::array<int, 3> c = grey(f, q);
            const std::string what = std::string(stockRecord(StockKind::Film, f)->pszMenuLabel) + " on " +
                                     stockRecord(StockKind::Paper, q)->pszMenuLabel;
            EXPECT_LE(std::abs(c[0] - c[1]), 2) << what << ": " << c[0] << "," << c[1] << "," << c[2];
            EXPECT_LE(std::abs(c[2] - c[1]), 2) << what << ": " << c[0] << "," << c[1] << "," << c[2];
            // A grey card prints near the middle, not at either end.
            EXPECT_GT(c[1], 60) << what;
            EXPECT_LT(c[1], 200) << what;
        }
    }
}

TEST_F(ColourPrint, MoreLightOfAColourPrintsItsComplement)
{
    const int film = colourNegatives().front();
    const int paper = colourPrintMaterials().front();
    const std::array<int, 3> base = grey(film, paper);
    // More red light: more cyan dye, so less red in the print; likewise for green (magenta) and blue (yellow).
    for (int k = 0; k < 3; ++k) {
        std::array<float, 3> lights = {0, 0, 0};
        lights[static_cast<size_t>(k)] = 8.0f;
        const std::array<int, 3> more = grey(film, paper, lights);
        EXPECT_LT(more[static_cast<size_t>(k)], base[static_cast<size_t>(k)] - 5) << "channel " << k;
        for (int j = 0; j < 3; ++j) {
            if (j != k) {
                EXPECT_EQ(more[static_cast<size_t>(j)], base[static_cast<size_t>(j)]) << k << " moved " << j;
            }
        }
        lights[static_cast<size_t>(k)] = -8.0f;
        EXPECT_GT(grey(film, paper, lights)[static_cast<size_t>(k)], base[static_cast<size_t>(k)] + 5);
    }
    // Equal points on all three lights darken the print and keep it neutral.
    const std::array<int, 3> darker = grey(film, paper, {4, 4, 4});
    EXPECT_LT(darker[1], base[1]);
    EXPECT_LE(std::abs(darker[0] - darker[1]), 2);
    EXPECT_LE(std::abs(darker[2] - darker[1]), 2);
}

TEST_F(ColourPrint, OneLightIsOneFortiethOfALogExposureOnThatPaperLayer)
{
    const int film = colourNegatives().front();
    const int paper = colourPrintMaterials().front();
    auto configured = [&](std::array<float, 3> lights, SimManager& sim) {
        LookParams p;
        p.filmID = stockRecord(StockKind::Film, film)->nStockID;
        p.paperID = stockRecord(StockKind::Paper, paper)->nStockID;
        p.printerLights = lights;
        configureSimulation(sim, p);
    };
    SimManager timed, moved;
    configured({0, 0, 0}, timed);
    configured({2, -4, 10}, moved);
    const float expected[3] = {2 * kLogPerPrinterPoint, -4 * kLogPerPrinterPoint, 10 * kLogPerPrinterPoint};
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(moved.m_Paper.m_Channel[k].m_fExposure - timed.m_Paper.m_Channel[k].m_fExposure, expected[k]);
}

TEST_F(ColourPrint, LooksWithoutAColourNegativeAreLeftAsTheyWere)
{
    // A black-and-white negative on a colour paper and a reversal film: no timing at 0 points.
    InitFilmPaper();
    for (int film : {0, gnFilmCount - 1}) {
        SimManager sim;
        LookParams p;
        p.filmID = fsdFilms[film].nStockID;
        p.paperID = stockRecord(StockKind::Paper, colourPrintMaterials().front())->nStockID;
        configureSimulation(sim, p);
        EXPECT_EQ(sim.m_Paper.m_Channel[0].m_fExposure, sim.m_Paper.m_Channel[1].m_fExposure) << film;
        EXPECT_EQ(sim.m_Paper.m_Channel[2].m_fExposure, sim.m_Paper.m_Channel[1].m_fExposure) << film;
    }
}

}  // namespace
}  // namespace filmsim
