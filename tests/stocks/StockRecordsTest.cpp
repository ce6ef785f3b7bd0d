// The built-in tables record by record, as built (before the catalogue sorts
// them): texts, sensitivities, flags and point counts against the published
// listing; every curve against the shape of its group; the four published
// rows point for point; distinct stock IDs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "Listing.h"
#include "StockCurves.h"
#include "catalogue/FilmSimDef.h"
#include "curves/FilmSim.h"

namespace {

using listing::ListedStock;
using stocktest::channelCount;
using stocktest::pointCount;

struct TableCase {
    const char* name;
    _FilmSimDef* records;
    const ListedStock* listed;
    int count;
    bool films;
};

const TableCase kTables[] = {
    {"films", fsdFilms, listing::kFilms, 85, true},
    {"papers", fsdPapers, listing::kPapers, 60, false},
};

std::string where(const TableCase& table, int i)
{
    return std::string(table.name) + " " + std::to_string(i) + " (" + table.listed[i].maker + " " +
           table.listed[i].name + ", " + table.listed[i].process + ")";
}

bool allZero(const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

const listing::GroupRanges& groupOf(const TableCase& table, const _FilmSimDef& record)
{
    const bool mono = (record.nFlags & kFlagMono) != 0;
    if (table.films)
        return mono ? listing::kMonoFilms : listing::kColourFilms;
    return mono ? listing::kMonoPapers : listing::kColourPapers;
}

TEST(StockTables, CountUpToTheTerminator)
{
    for (const TableCase& table : kTables) {
        int n = 0;
        while (table.records[n].pszMaker != nullptr)
            ++n;
        EXPECT_EQ(n, table.count) << table.name;
        EXPECT_TRUE(allZero(&table.records[table.count], sizeof(_FilmSimDef))) << table.name << " terminator";
    }
}

TEST(StockTables, RecordsMatchTheListing)
{
    for (const TableCase& table : kTables) {
        for (int i = 0; i < table.count; ++i) {
            SCOPED_TRACE(where(table, i));
            const _FilmSimDef& r = table.records[i];
            const ListedStock& l = table.listed[i];
            EXPECT_STREQ(r.pszMaker, l.maker);
            EXPECT_STREQ(r.pszName, l.name);
            EXPECT_STREQ(r.pszProcess, l.process);
            EXPECT_EQ(r.fRedSens, l.red);
            EXPECT_EQ(r.fGreenSens, l.green);
            EXPECT_EQ(r.fBlueSens, l.blue);
            EXPECT_EQ(r.nFlags, l.flags);
            for (int c = 0; c < 3; ++c) {
                const int listedPoints = c < channelCount(r) ? l.points[c] : 0;
                EXPECT_EQ(pointCount(r.Curve[c]), listedPoints) << "curve " << c;
                // Every slot after the points in use is zero; unused curves
                // of a monochrome record are zero throughout.
                const int used = pointCount(r.Curve[c]);
                EXPECT_TRUE(allZero(&r.Curve[c][used], sizeof(CurvePoint) * (kCurveSlots - used))) << "curve " << c;
            }
            EXPECT_EQ(r.nStockID, 0);
            EXPECT_EQ(r.pszStockLabel, nullptr);
            EXPECT_EQ(r.pszProcessLabel, nullptr);
            EXPECT_EQ(r.pszMenuLabel, nullptr);
            EXPECT_EQ(r.pszSortKey, nullptr);
        }
    }
}

TEST(StockTables, OnlyEktachrome100DIsInStops)
{
    for (const TableCase& table : kTables) {
        for (int i = 0; i < table.count; ++i) {
            const bool expected = table.films && i == 2;
            EXPECT_EQ((table.records[i].nFlags & kFlagStops) != 0, expected) << where(table, i);
            EXPECT_EQ(table.records[i].nFlags & ~(kFlagMono | kFlagStops), 0u) << where(table, i);
        }
    }
}

TEST(StockTables, CurvesRunOneWayWithinTheirGroupRanges)
{
    for (const TableCase& table : kTables) {
        for (int i = 0; i < table.count; ++i) {
            const _FilmSimDef& r = table.records[i];
            const listing::GroupRanges& g = groupOf(table, r);
            // Reversal material loses density with exposure; negatives and
            // papers gain it.
            const bool falling = table.films && !(r.nFlags & kFlagMono);
            for (int c = 0; c < channelCount(r); ++c) {
                SCOPED_TRACE(where(table, i) + " curve " + std::to_string(c));
                const CurvePoint* p = r.Curve[c];
                const int n = pointCount(p);
                ASSERT_GE(n, 8);
                ASSERT_LE(n, 30);
                for (int k = 1; k < n; ++k) {
                    EXPECT_GT(p[k].x, p[k - 1].x) << "point " << k;
                    if (falling)
                        EXPECT_LT(p[k].y, p[k - 1].y) << "point " << k;
                    else
                        EXPECT_GT(p[k].y, p[k - 1].y) << "point " << k;
                }
                EXPECT_GE(p[0].x, g.firstX.lo);
                EXPECT_LE(p[0].x, g.firstX.hi);
                EXPECT_GE(p[n - 1].x, g.lastX.lo);
                EXPECT_LE(p[n - 1].x, g.lastX.hi);
                EXPECT_GE(p[0].y, g.firstY.lo);
                EXPECT_LE(p[0].y, g.firstY.hi);
                EXPECT_GE(p[n - 1].y, g.lastY.lo);
                EXPECT_LE(p[n - 1].y, g.lastY.hi);
            }
        }
    }
}

TEST(StockTables, PublishedRowsStandPointForPoint)
{
    for (const listing::GivenRow& given : listing::kGivenRows) {
        const _FilmSimDef& r = given.film ? fsdFilms[given.position] : fsdPapers[given.position];
        SCOPED_TRACE(std::string(given.film ? "film " : "paper ") + std::to_string(given.position));
        for (int c = 0; c < channelCount(r); ++c) {
            ASSERT_EQ(pointCount(r.Curve[c]), given.count[c]) << "curve " << c;
            for (int k = 0; k < given.count[c]; ++k) {
                EXPECT_EQ(r.Curve[c][k].x, given.curves[c][k].x) << "curve " << c << " point " << k;
                EXPECT_EQ(r.Curve[c][k].y, given.curves[c][k].y) << "curve " << c << " point " << k;
            }
        }
        EXPECT_EQ(StockIDOf(r), given.stockID);

        // The menu label carries the exposure range in stops, so it checks
        // the synthesised curve of channel 0 too.
        _FilmSimDef copy = r;
        FilmSim sim;
        sim.ImportFSD(&copy, 0);
        EXPECT_STREQ(copy.pszMenuLabel, given.menuLabel);
        std::free(copy.pszStockLabel);
        std::free(copy.pszProcessLabel);
        std::free(copy.pszMenuLabel);
        std::free(copy.pszSortKey);
    }
}

TEST(StockTables, StockIDsAreDistinctAndInTheirRanges)
{
    struct IdRange {
        int32_t lo;
        int32_t hi;
    };
    const IdRange ranges[] = {{-469977, 3340537}, {-185687, 2949546}};  // films, papers
    std::set<int32_t> ids;
    for (const TableCase& table : kTables) {
        const IdRange& range = ranges[table.films ? 0 : 1];
        for (int i = 0; i < table.count; ++i) {
            const int32_t id = StockIDOf(table.records[i]);
            EXPECT_TRUE(ids.insert(id).second) << where(table, i);
            EXPECT_GE(id, range.lo) << where(table, i);
            EXPECT_LE(id, range.hi) << where(table, i);
        }
    }
    EXPECT_EQ(ids.size(), 145u);
}

TEST(StockTables, OnlyColourFilmsClassifyAsPositive)
{
    for (const TableCase& table : kTables) {
        for (int i = 0; i < table.count; ++i) {
            const _FilmSimDef& r = table.records[i];
            const int expected = table.films && !(r.nFlags & kFlagMono) ? 1 : 0;
            for (int c = 0; c < channelCount(r); ++c) {
                FilmSim sim;
                stocktest::importCopy(r, c, sim);
                EXPECT_EQ(sim.m_bPositive, expected) << where(table, i) << " channel " << c;
            }
        }
    }
}

}  // namespace
