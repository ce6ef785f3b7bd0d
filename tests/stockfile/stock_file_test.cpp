// Stock files: every built-in stock written and read back, malformed files
// refused with one message naming file, stock and field, and extra stocks
// that follow the built-in catalogue without changing it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/ExtraStocks.h"
#include "catalogue/Granularity.h"
#include "curves/FilmSim.h"
#include "stockfile/StockFile.h"

namespace filmsim {
namespace {

StockData dataOf(const _FilmSimDef& r)
{
    StockData d;
    d.maker = r.pszMaker;
    d.name = r.pszName;
    d.process = r.pszProcess;
    d.sens[0] = r.fRedSens;
    d.sens[1] = r.fGreenSens;
    d.sens[2] = r.fBlueSens;
    d.flags = r.nFlags;
    std::memcpy(d.curves, r.Curve, sizeof d.curves);
    return d;
}

TEST(StockFile, EveryBuiltInStockReadsBackAsTheSameRecordIdAndLabels)
{
    InitFilmPaper();
    for (StockKind kind : {StockKind::Film, StockKind::Paper}) {
        for (int i = 0; i < builtInCount(kind); ++i) {
            const _FilmSimDef& r = *stockRecord(kind, i);
            std::vector<StockFileEntry> read;
            ASSERT_EQ(parseStockFile(stockFileText(kind, r), "x.json", read), "") << r.pszMenuLabel;
            ASSERT_EQ(read.size(), 1u);
            EXPECT_EQ(read[0].kind, kind);
            const StockData& d = read[0].data;
            EXPECT_EQ(d.maker, r.pszMaker);
            EXPECT_EQ(d.name, r.pszName);
            EXPECT_EQ(d.process, r.pszProcess);
            EXPECT_EQ(std::memcmp(d.sens, &r.fRedSens, sizeof d.sens), 0) << r.pszMenuLabel;
            EXPECT_EQ(d.flags, r.nFlags);
            EXPECT_EQ(std::memcmp(d.curves, r.Curve, sizeof d.curves), 0) << r.pszMenuLabel;

            // The same import gives the same stock ID and labels.
            _FilmSimDef copy{};
            copy.pszMaker = d.maker.c_str();
            copy.pszName = d.name.c_str();
            copy.pszProcess = d.process.c_str();
            copy.fRedSens = d.sens[0];
            copy.fGreenSens = d.sens[1];
            copy.fBlueSens = d.sens[2];
            copy.nFlags = d.flags;
            std::memcpy(copy.Curve, d.curves, sizeof copy.Curve);
            FilmSim scratch;
            scratch.ImportFSD(&copy, 0);
            EXPECT_EQ(copy.nStockID, r.nStockID);
            EXPECT_STREQ(copy.pszMenuLabel, r.pszMenuLabel);
            EXPECT_STREQ(copy.pszSortKey, r.pszSortKey);
            for (char* p : {copy.pszStockLabel, copy.pszProcessLabel, copy.pszMenuLabel, copy.pszSortKey})
                std::free(p);
        }
    }
}

// A small valid colour negative that each malformed case spoils in one place.
std::string colourFile(const std::string& stock)
{
    return R"({"filmsim-stocks": 1, "stocks": [)" + stock + "]}";
}
const std::string kGood = R"({"catalogue": "film", "maker": "Test", "name": "Neg", "process": "C-41",
  "kind": "colour negative", "sensitivity": [1, 1, 1],
  "curves": {"red": [[-2, 0.2], [0, 1.2], [1, 1.8]], "green": [[-2, 0.6], [0, 1.6], [1, 2.2]],
             "blue": [[-2, 0.8], [0, 1.8], [1, 2.4]]}})";

std::string spoiled(const std::string& from, const std::string& to)
{
    std::string s = kGood;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return colourFile(s.replace(at, from.size(), to));
}

TEST(StockFile, MalformedFilesAreOneMessageNamingFileStockAndField)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> says;
    };
    std::string fiftyOne = "[";
    for (int i = 0; i < 51; ++i)
        fiftyOne += (i ? ", [" : "[") + std::to_string(i) + ", " + std::to_string(0.1 + i * 0.01) + "]";
    fiftyOne += "]";
    const std::vector<Case> cases = {
        {"bad JSON", R"({"filmsim-stocks": 1, "stocks": [{"name": }]})", {"bad.json: not valid JSON", "line 1"}},
        {"no version", R"({"stocks": []})", {"bad.json: not a stock file", "filmsim-stocks"}},
        {"unknown version", R"({"filmsim-stocks": 7, "stocks": []})", {"version 7 is not known"}},
        {"missing field", spoiled(R"("maker": "Test", )", ""), {"bad.json: stock 1 (\"Neg\"): maker: missing"}},
        {"too few points", spoiled(R"([[-2, 0.2], [0, 1.2], [1, 1.8]])", "[[0, 1.2]]"),
         {"stock 1 (\"Neg\"): curves.red: has 1 points; a curve has 2 to 50"}},
        {"too many points", spoiled(R"([[-2, 0.6], [0, 1.6], [1, 2.2]])", fiftyOne),
         {"curves.green: has 51 points"}},
        {"non-finite value", spoiled("[0, 1.6]", "[0, 1e999]"), {"curves.green[1]: is not a finite number"}},
        {"non-finite sensitivity", spoiled("[1, 1, 1]", "[1, -1e400, 1]"), {"sensitivity[1]: is not a finite number"}},
        {"wrong direction", spoiled(R"([[-2, 0.8], [0, 1.8], [1, 2.4]])", "[[-2, 2.4], [0, 1.8], [1, 0.8]]"),
         {"curves.blue: densities must rise", "negative stock"}},
        {"exposures out of order", spoiled("[0, 1.2]", "[-3, 1.2]"), {"curves.red[1]: log exposure -3 does not follow -2"}},
        {"unknown kind", spoiled("colour negative", "colour slide"), {"kind: \"colour slide\" is not a known kind"}},
        {"unknown field", spoiled(R"("process")", R"("proces")"), {"proces: is not a field of a stock"}},
        {"one curve for colour", spoiled(R"("curves": {)", R"("curve": [], "curves": {)"), {"curve: a colour stock has three"}},
        {"density at 0", spoiled("[1, 1.8]", "[1, 0]"), {"curves.red[2]: density 0 is not above 0"}},
        {"grain not an object", spoiled(R"("sensitivity")", R"("grain": 12, "sensitivity")"), {"grain: must be an object"}},
        {"grain out of range", spoiled(R"("sensitivity")", R"("grain": {"rms": -3}, "sensitivity")"),
         {"grain.rms: is -3; a diffuse RMS granularity is above 0"}},
        {"grain not finite", spoiled(R"("sensitivity")", R"("grain": {"rms": 1e999}, "sensitivity")"),
         {"grain.rms: is not a finite number"}},
    };
    for (const Case& c : cases) {
        std::vector<StockFileEntry> out;
        const std::string msg = parseStockFile(c.text, "bad.json", out);
        EXPECT_TRUE(out.empty()) << c.what;
        ASSERT_FALSE(msg.empty()) << c.what;
        EXPECT_EQ(msg.find('\n'), std::string::npos) << c.what << ": " << msg;
        EXPECT_EQ(msg.rfind("bad.json: ", 0), 0u) << c.what << ": " << msg;
        for (const std::string& s : c.says)
            EXPECT_NE(msg.find(s), std::string::npos) << c.what << ": " << msg;
    }
    // The spoiling helper leaves the good file good.
    std::vector<StockFileEntry> out;
    EXPECT_EQ(parseStockFile(colourFile(kGood), "good.json", out), "");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data.flags, 0u);
    EXPECT_EQ(out[0].data.curves[2][2].y, 2.4f);
}

TEST(ExtraStocks, AStockFilesGranularityFigureIsTheOneTheGrainUses)
{
    InitFilmPaper();
    clearExtraStocks();
    std::string withGrain = kGood;
    withGrain.replace(withGrain.find(R"("sensitivity")"), 13, R"("grain": {"rms": 23.5}, "sensitivity")");
    std::string without = kGood;
    without.replace(without.find("[0, 1.2]"), 8, "[0, 1.3]");
    std::vector<StockFileEntry> read;
    ASSERT_EQ(parseStockFile(colourFile(withGrain + "," + without), "grain.json", read), "");
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].data.grainRms, 23.5f);
    EXPECT_EQ(read[1].data.grainRms, 0.0f);
    for (const StockFileEntry& e : read)
        ASSERT_EQ(addExtraStock(e.kind, e.data, "grain.json"), "");
    const _FilmSimDef& given = *stockRecord(StockKind::Film, gnFilmCount);
    const _FilmSimDef& estimated = *stockRecord(StockKind::Film, gnFilmCount + 1);
    EXPECT_EQ(granularityOf(given).rms, 23.5f);
    EXPECT_EQ(granularityOf(given).source, GrainSource::Published);
    EXPECT_EQ(granularityOf(estimated).rms, estimateGranularity(estimated).rms);
    EXPECT_EQ(granularityOf(estimated).source, GrainSource::Estimate);
    clearExtraStocks();
}

TEST(ExtraStocks, FollowTheBuiltInCatalogueWithoutChangingItAndRefuseTakenIds)
{
    InitFilmPaper();
    struct Snapshot {
        int32_t id;
        std::string label, key;
    };
    auto snapshot = [] {
        std::vector<Snapshot> s;
        for (int i = 0; i < gnFilmCount; ++i)
            s.push_back({fsdFilms[i].nStockID, fsdFilms[i].pszMenuLabel, fsdFilms[i].pszSortKey});
        for (int i = 0; i < gnPaperCount; ++i)
            s.push_back({fsdPapers[i].nStockID, fsdPapers[i].pszMenuLabel, fsdPapers[i].pszSortKey});
        return s;
    };
    const std::vector<Snapshot> before = snapshot();

    std::vector<StockFileEntry> read;
    std::string second = kGood;
    second.replace(second.find("[0, 1.2]"), 8, "[0, 1.3]");
    ASSERT_EQ(parseStockFile(colourFile(kGood + "," + second), "two.json", read), "");
    ASSERT_EQ(read.size(), 2u);
    for (const StockFileEntry& e : read)
        ASSERT_EQ(addExtraStock(e.kind, e.data, "two.json"), "");
    ASSERT_EQ(stockCount(StockKind::Film), gnFilmCount + 2);
    EXPECT_EQ(stockCount(StockKind::Paper), gnPaperCount);

    const _FilmSimDef& first = *stockRecord(StockKind::Film, gnFilmCount);
    EXPECT_TRUE(isExtraStock(StockKind::Film, gnFilmCount));
    EXPECT_FALSE(isExtraStock(StockKind::Film, gnFilmCount - 1));
    EXPECT_EQ(std::string(first.pszMenuLabel).rfind("CN Test Neg - C-41 (", 0), 0u) << first.pszMenuLabel;
    EXPECT_EQ(first.nStockID, StockIDOf(first));
    EXPECT_EQ(findStock(StockKind::Film, first.nStockID), gnFilmCount);
    EXPECT_EQ(findStock(StockKind::Film, stockRecord(StockKind::Film, gnFilmCount + 1)->nStockID), gnFilmCount + 1);
    EXPECT_EQ(stockOrigin(StockKind::Film, gnFilmCount), "two.json");

    // A taken ID is refused, whichever kind holds it, and adds nothing.
    const std::string again = addExtraStock(StockKind::Paper, read[0].data, "again.json");
    EXPECT_NE(again.find("stock ID " + std::to_string(first.nStockID) + " is taken by the film \"CN Test Neg"), std::string::npos)
        << again;
    EXPECT_NE(again.find("(from two.json)"), std::string::npos) << again;
    // The same stock found again is passed over; a different one with its ID is refused.
    EXPECT_EQ(addExtraStock(StockKind::Film, read[0].data, "copy-of-two.json"), "");
    StockData renamed = read[0].data;
    renamed.name = "Other";
    EXPECT_NE(addExtraStock(StockKind::Film, renamed, "other.json").find("is taken by the film"), std::string::npos);
    const std::string builtIn = addExtraStock(StockKind::Film, dataOf(fsdFilms[3]), "copy.json");
    EXPECT_NE(builtIn.find("(built in)"), std::string::npos) << builtIn;
    EXPECT_EQ(stockCount(StockKind::Film), gnFilmCount + 2);
    EXPECT_EQ(stockCount(StockKind::Paper), gnPaperCount);

    const std::vector<Snapshot> after = snapshot();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].id, before[i].id);
        EXPECT_EQ(after[i].label, before[i].label);
        EXPECT_EQ(after[i].key, before[i].key);
    }
    EXPECT_EQ(gnFilmCount, 85);
    EXPECT_EQ(gnPaperCount, 60);
    clearExtraStocks();
    EXPECT_EQ(stockCount(StockKind::Film), gnFilmCount);
}

TEST(StockFile, TheShippedFilesLoadAndHoldColourNegativesAndAPrintFilm)
{
    clearExtraStocks();
    ASSERT_EQ(loadStocks({}, FILMSIM_SHIPPED_STOCKS), "");
    int negatives = 0;
    for (int i = gnFilmCount; i < stockCount(StockKind::Film); ++i) {
        const _FilmSimDef& r = *stockRecord(StockKind::Film, i);
        EXPECT_EQ(std::string(r.pszStockLabel).substr(0, 2), "CN") << r.pszMenuLabel;
        ++negatives;
    }
    EXPECT_GE(negatives, 8);
    ASSERT_GE(stockCount(StockKind::Paper), gnPaperCount + 1);
    EXPECT_EQ(std::string(stockRecord(StockKind::Paper, gnPaperCount)->pszStockLabel).substr(0, 2), "CN");
    clearExtraStocks();
}

}  // namespace
}  // namespace filmsim
