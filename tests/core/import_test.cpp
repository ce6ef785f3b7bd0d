// Channel import: stock ID, channel choice, stops conversion, classification, labels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "TestRecords.h"
#include "curves/FilmSim.h"

namespace {

TEST(StockID, SumOfRoundedCoordinates)
{
    TestRecord r = makeRecord({{0.5f, 1.0f}, {-0.25f, 0.5f}, {0.0f, 0.0f}, {3.0f, 3.0f}});
    EXPECT_EQ(StockIDOf(r), 57345);

    // Halves round upward: +1/65536 adds 1, -1/65536 adds 0 (y = 1/32768 adds 1).
    const float half = 1.0f / 65536.0f;
    EXPECT_EQ(StockIDOf(makeRecord({{half, 1.0f / 32768.0f}})), 1 + 1 + 1);
    EXPECT_EQ(StockIDOf(makeRecord({{-half, 1.0f / 32768.0f}})), 1 + 1 + 0);
}

TEST(StockID, HalvedAbove2To30Only)
{
    // y * 32768 = (2^24 - 1) * 2^6 and x * 32768 = 63 or 64 are exact in single
    // precision, so the id after the point is 2^30 or 2^30 + 1.
    const float y = 32767.998046875f;
    EXPECT_EQ(StockIDOf(makeRecord({{63.0f / 32768.0f, y}})), 1073741824);
    EXPECT_EQ(StockIDOf(makeRecord({{64.0f / 32768.0f, y}})), 536870912);
}

TEST(StockID, SameWhicheverChannelAndReadsCurveZeroOnly)
{
    TestRecord r = makeRecord({{-1.0f, 3.0f}, {1.0f, 0.2f}}, 0, {{-2.0f, 3.1f}, {1.5f, 0.1f}},
                               {{-3.0f, 2.9f}, {2.0f, 0.3f}});
    const int32_t expected = StockIDOf(r);
    for (int channel = 0; channel < 3; ++channel) {
        FilmSim f;
        f.ImportFSD(&r, channel);
        EXPECT_EQ(r.nStockID, expected);
        EXPECT_EQ(f.m_Points[0].x, r.Curve[channel][0].x) << "colour record loads its own curve";
    }
}

TEST(Import, MonochromeRecordAlwaysLoadsCurveZero)
{
    TestRecord r = makeRecord({{-1.0f, 0.2f}, {1.0f, 2.2f}});
    FilmSim f;
    f.ImportFSD(&r, 2);
    ASSERT_EQ(f.m_nPoints, 2);
    EXPECT_EQ(f.m_Points[1].y, 2.2f);
    EXPECT_EQ(f.m_bMono, 1);
}

TEST(Import, CurveEndsAtFirstNonPositiveDensity)
{
    TestRecord r = makeRecord({{-1.0f, 0.2f}, {0.0f, 1.0f}, {0.5f, -1.0f}, {1.0f, 2.2f}});
    FilmSim f;
    f.ImportFSD(&r, 0);
    EXPECT_EQ(f.m_nPoints, 2);

    TestRecord full = makeRecord({});
    for (int i = 0; i < kCurveSlots; ++i)
        full.Curve[0][i] = CurvePoint{0.01f * static_cast<float>(i), 0.1f + 0.01f * static_cast<float>(i)};
    f.ImportFSD(&full, 0);
    EXPECT_EQ(f.m_nPoints, 50);
}

TEST(Import, StopsAxisBecomesDecimalLog)
{
    TestRecord r = makeRecord({{-2.0f, 0.3f}, {1.0f, 2.0f}}, kFlagMono | kFlagStops);
    FilmSim f;
    f.ImportFSD(&r, 0);
    EXPECT_EQ(f.m_Points[0].x, -0.6020600199699402f);
    EXPECT_EQ(f.m_Points[1].x, 0.3010300099849701f);
    // The stock ID reads the stored stops values.
    EXPECT_EQ(r.nStockID, 1 + 9830 - 65536 + 65536 + 32768);
}

TEST(Import, ClassifiesByTheSumOfDensitySteps)
{
    struct Case {
        std::initializer_list<CurvePoint> points;
        int positive;
        const char* tag;
    };
    const Case cases[] = {
        {{{-1.0f, 0.2f}, {1.0f, 2.2f}}, 0, "BN"},
        {{{-1.0f, 2.2f}, {1.0f, 0.2f}}, 1, "BP"},
        {{{-1.0f, 1.0f}, {0.0f, 2.0f}, {1.0f, 1.0f}}, 0, "BN"},  // a sum of exactly 0
    };
    for (const Case& c : cases) {
        TestRecord r = makeRecord(c.points);
        FilmSim f;
        f.ImportFSD(&r, 0);
        EXPECT_EQ(f.m_bPositive, c.positive);
        EXPECT_EQ(std::string(f.m_pszSortKey).substr(0, 2), c.tag);
    }
}

TEST(Import, LabelsMadeOnceAndKept)
{
    TestRecord r = makeRecord({{-1.0f, 0.1f}, {1.0f, 2.16f}}, kFlagMono);
    FilmSim f;
    f.ImportFSD(&r, 0);
    ASSERT_NE(r.pszMenuLabel, nullptr);
    const char* menu = r.pszMenuLabel;
    const char* stock = r.pszStockLabel;
    const char* process = r.pszProcessLabel;
    const char* sortKey = r.pszSortKey;
    EXPECT_STREQ(stock, "BN Maker Stock");
    EXPECT_EQ(std::string(menu).rfind("BN Maker Stock - Process (", 0), 0u) << menu;
    EXPECT_EQ(std::string(sortKey), std::string(f.m_pszSortKey));

    f.m_fLatitude = 0.5f;  // a second import with another range rewrites only the object's key
    f.ImportFSD(&r, 0);
    EXPECT_EQ(r.pszMenuLabel, menu);
    EXPECT_EQ(r.pszStockLabel, stock);
    EXPECT_EQ(r.pszProcessLabel, process);
    EXPECT_EQ(r.pszSortKey, sortKey);
    EXPECT_STRNE(f.m_pszSortKey, sortKey);
}

TEST(Import, SortKeyAndRangeInStopsFormats)
{
    // The two-point curve has a range of 1.94000244140625 log units: the key
    // holds 100 minus it, the labels its length in stops (log2 of 10^1.94).
    TestRecord r = makeRecord({{-1.0f, 0.2f}, {1.0f, 2.2f}});
    FilmSim f;
    f.ImportFSD(&r, 0);
    EXPECT_STREQ(r.pszProcessLabel, "Process (6.4)");
    EXPECT_STREQ(r.pszMenuLabel, "BN Maker Stock - Process (6.4)");
    EXPECT_STREQ(f.m_pszSortKey, "BN98.05999756");
}

TEST(FilmSimObject, ConstructedDefaults)
{
    FilmSim f;
    EXPECT_EQ(f.m_fRedSens, 1.0f);
    EXPECT_EQ(f.m_fGreenSens, 1.0f);
    EXPECT_EQ(f.m_fBlueSens, 1.0f);
    EXPECT_EQ(f.m_bMono, 1);
    EXPECT_EQ(f.m_nPoints, 0);
    EXPECT_EQ(f.m_fLatitude, 0.0f);
    EXPECT_NE(f.m_pszSortKey, nullptr);
}

TEST(FilmSimObject, CurveWithoutPointsIsFlatAndFinite)
{
    TestRecord r = makeRecord({{0.5f, 0.0f}, {1.0f, 1.0f}});
    FilmSim f;
    f.ImportFSD(&r, 0);
    EXPECT_EQ(f.m_nPoints, 0);
    EXPECT_EQ(f.Lookup(0.0f), 0.0f);
    EXPECT_EQ(f.m_fMinD, f.m_fMaxD);
    EXPECT_TRUE(std::isfinite(f.m_fRange));
}

}  // namespace
