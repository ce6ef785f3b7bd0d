// The catalogue made from the built-in tables: order, identities, labels,
// lookup, and the print chain of every film and paper pair.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "simulation/SimManager.h"

namespace {

class Catalogue : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitFilmPaper(); }
};

int indexOfLabel(const _FilmSimDef* table, int count, const char* label)
{
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(table[i].pszMenuLabel, label) == 0)
            return i;
    }
    return -1;
}

TEST_F(Catalogue, CountsOrderAndTypeTags)
{
    ASSERT_EQ(gnFilmCount, 85);
    ASSERT_EQ(gnPaperCount, 60);
    EXPECT_EQ(fsdFilms[85].pszMaker, nullptr);
    EXPECT_EQ(fsdPapers[60].pszMaker, nullptr);
    EXPECT_EQ(g_bInitSimulators, 1);

    struct Range {
        const _FilmSimDef* table;
        int begin, end;
        uint32_t mono;
        const char* tag;
    };
    const Range ranges[] = {
        {fsdFilms, 0, 78, kFlagMono, "BN"},
        {fsdFilms, 78, 85, 0, "CP"},
        {fsdPapers, 0, 55, kFlagMono, "BN"},
        {fsdPapers, 55, 60, 0, "CN"},
    };
    for (const Range& r : ranges) {
        for (int i = r.begin; i < r.end; ++i) {
            const _FilmSimDef& rec = r.table[i];
            EXPECT_EQ(rec.nFlags & kFlagMono, r.mono) << rec.pszMenuLabel;
            EXPECT_EQ(std::string(rec.pszMenuLabel).substr(0, 3), std::string(r.tag) + " ");
            EXPECT_EQ(std::string(rec.pszSortKey).substr(0, 2), r.tag);
            if (i > r.begin) {
                EXPECT_LE(std::strcmp(r.table[i - 1].pszSortKey, rec.pszSortKey), 0) << "sorted by key";
            }
        }
    }
}

TEST_F(Catalogue, StockIDsDistinctWithinAndAcrossTables)
{
    std::set<int32_t> ids;
    for (int i = 0; i < gnFilmCount; ++i)
        ids.insert(fsdFilms[i].nStockID);
    for (int i = 0; i < gnPaperCount; ++i)
        ids.insert(fsdPapers[i].nStockID);
    EXPECT_EQ(ids.size(), 145u);
    for (int i = 1; i < gnFilmCount; ++i)
        EXPECT_EQ(findSim(fsdFilms[i].nStockID, fsdPapers, gnPaperCount), 0);
    for (int i = 1; i < gnPaperCount; ++i)
        EXPECT_EQ(findSim(fsdPapers[i].nStockID, fsdFilms, gnFilmCount), 0);
}

TEST_F(Catalogue, FullySpecifiedStocks)
{
    struct Case {
        const _FilmSimDef* table;
        int count;
        const char* label;
        int32_t id;
    };
    const Case cases[] = {
        {fsdFilms, 85, "CP Kodak Ektachrome 100D / 7285 - colour reversal (7.3)", 164233},
        {fsdFilms, 85, "BN Kodak Tri-X Pan (TX) - D-76 11min 68F (9.7)", -395958},
        {fsdPapers, 60, "CN Fuji Crystal Archive SP - Colour Print (8.4)", -15728},
        {fsdPapers, 60, "BN Agfa Brovira-Speed - 3 - Normal (3.7)", 904919},
    };
    for (const Case& c : cases) {
        const int i = indexOfLabel(c.table, c.count, c.label);
        ASSERT_GE(i, 0) << c.label;
        EXPECT_EQ(c.table[i].nStockID, c.id) << c.label;
        EXPECT_EQ(findSim(c.id, const_cast<_FilmSimDef*>(c.table), c.count), i);
    }
}

TEST_F(Catalogue, SecondInitialisationChangesNothing)
{
    std::vector<const char*> labels;
    std::vector<int32_t> ids;
    for (int i = 0; i < gnFilmCount; ++i) {
        labels.push_back(fsdFilms[i].pszMenuLabel);
        ids.push_back(fsdFilms[i].nStockID);
    }
    InitFilmPaper();
    ASSERT_EQ(gnFilmCount, 85);
    for (int i = 0; i < gnFilmCount; ++i) {
        EXPECT_EQ(fsdFilms[i].pszMenuLabel, labels[static_cast<size_t>(i)]);
        EXPECT_EQ(fsdFilms[i].nStockID, ids[static_cast<size_t>(i)]);
    }
}

TEST_F(Catalogue, FindSimMissesSelectTheFirstRecord)
{
    EXPECT_EQ(findSim(fsdFilms[0].nStockID, fsdFilms, gnFilmCount), 0);
    EXPECT_EQ(findSim(fsdFilms[7].nStockID, fsdFilms, gnFilmCount), 7);
    EXPECT_EQ(findSim(0, fsdFilms, gnFilmCount), 0);
    EXPECT_EQ(findSim(fsdFilms[7].nStockID, fsdFilms, 0), 0);
    EXPECT_EQ(findSim(fsdFilms[7].nStockID, nullptr, -1), 0);
}

TEST_F(Catalogue, ReimportKeepsTheLabels)
{
    FilmSim f;
    const char* menu = fsdPapers[3].pszMenuLabel;
    f.ImportFSD(&fsdPapers[3], 0);
    EXPECT_EQ(fsdPapers[3].pszMenuLabel, menu);
}

// At the parameters' defaults (input range 8 stops, no exposure, DMAX 5.00),
// every film on every paper gives a finite output that never falls as the
// input level rises.
TEST_F(Catalogue, EveryPairIsMonotonicAndFiniteAtDefaults)
{
    const float inputRange = static_cast<float>(std::log10(std::pow(2.0, 8.0)));
    for (int fi = 0; fi < gnFilmCount; ++fi) {
        for (int pi = 0; pi < gnPaperCount; ++pi) {
            SimManager sim;
            sim.m_Film.Load(&fsdFilms[fi]);
            sim.m_bPrint = !sim.m_Film.Reference().m_bPositive;
            sim.m_Paper.Load(&fsdPapers[pi]);
            for (int i = 0; i < sim.m_Film.m_nChannels; ++i)
                sim.m_Film.m_Channel[i].m_fExposure = 0.0f;
            for (int i = 0; i < sim.m_Paper.m_nChannels; ++i)
                sim.m_Paper.m_Channel[i].m_fExposure = 0.0f;
            sim.m_bIndicator = false;
            sim.m_nBlackLevel = 0;
            sim.m_fFinalExposure = 0.0f;
            sim.m_fInputRange = inputRange;
            sim.m_fInputGain = 256.0f;
            sim.Init();
            for (int ch = 0; ch < 3; ++ch) {
                float previous = 0.0f;
                for (int step = 0; step <= 256; ++step) {
                    const float level = 65535.0f * static_cast<float>(step) / 256.0f;
                    const float out = sim.Calculate(ch, level);
                    ASSERT_TRUE(std::isfinite(out)) << fsdFilms[fi].pszMenuLabel << " on " << fsdPapers[pi].pszMenuLabel;
                    ASSERT_GE(out, previous) << fsdFilms[fi].pszMenuLabel << " on " << fsdPapers[pi].pszMenuLabel
                                             << " channel " << ch << " level " << level;
                    previous = out;
                }
            }
        }
    }
}

}  // namespace
