// Stock selectors: by stock ID, by #index, by label text; ambiguous and
// unknown names give one line that helps the user on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/StockSelector.h"

namespace filmsim {
namespace {

const _FilmSimDef& recordOf(const StockChoice& c)
{
    return c.kind == StockKind::Film ? fsdFilms[c.index] : fsdPapers[c.index];
}

struct Case {
    const char* name;
    StockKind kind;
    std::string selector;
    std::string labelStart;             // expected chosen label's beginning; empty: an error is expected
    std::vector<std::string> inError;   // texts the error must contain
    std::vector<std::string> notInError;
};

class StockSelectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitFilmPaper();
        ASSERT_GT(gnFilmCount, 0) << "the catalogue is empty";
    }
};

TEST_F(StockSelectorTest, TableOfSelectors)
{
    const std::string lastFilm = "#" + std::to_string(gnFilmCount - 1);
    const std::string pastLastFilm = "#" + std::to_string(gnFilmCount);
    const std::vector<Case> cases = {
        {"stock ID", StockKind::Film, "-395958", "BN Kodak Tri-X Pan (TX) - D-76 11min 68F", {}, {}},
        {"stock ID with blanks around", StockKind::Film, "  -395958 ", "BN Kodak Tri-X Pan (TX) - D-76 11min 68F", {}, {}},
        {"paper stock ID", StockKind::Paper, "904919", "BN Agfa Brovira-Speed - 3 - Normal", {}, {}},
        {"colour paper stock ID", StockKind::Paper, "-15728", "CN Fuji Crystal Archive SP - Colour Print", {}, {}},
        {"unique label text, any case", StockKind::Film, "TRI-X PAN (TX) - D-76 11MIN",
         "BN Kodak Tri-X Pan (TX) - D-76 11min 68F", {}, {}},
        {"every word of the label, spaces folded", StockKind::Film, "tri-x   d-76 11min",
         "BN Kodak Tri-X Pan (TX) - D-76 11min 68F", {}, {}},
        {"label text that is a prefix of a longer one's part", StockKind::Film, "Kodalith - D-11 2min",
         "BN Kodak Kodalith - D-11 2min", {}, {}},
        {"a number that is no stock ID is label text", StockKind::Film, "7285",
         "CP Kodak Ektachrome 100D / 7285", {}, {}},
        {"a stock ID of the other catalogue is not taken", StockKind::Paper, "-395958", "",
         {"no paper has the stock ID -395958"}, {}},
        {"ambiguous, all listed", StockKind::Film, "tri-x", "",
         {"film \"tri-x\" is ambiguous: 7 films match", "D-76 11min 68F", "T-MAX  5min 75F", "#index"}, {"more; give"}},
        {"ambiguous, ten listed", StockKind::Film, "neopan 1600", "",
         {"12 films match", "and 2 more"}, {}},
        {"no match suggests the closest", StockKind::Film, "trix d76", "",
         {"no film matches \"trix d76\"", "closest", "Tri-X Pan (TX) - D-76"}, {}},
        {"no paper match", StockKind::Paper, "brovra 3 normal", "",
         {"no paper matches", "Brovira-Speed - 3 - Normal"}, {}},
        {"empty", StockKind::Film, "  ", "", {"empty film name"}, {}},
        {"malformed index", StockKind::Film, "#x", "", {"# followed by a number"}, {}},
        {"negative index", StockKind::Film, "#-1", "", {"# followed by a number"}, {}},
        {"index past the end", StockKind::Film, pastLastFilm, "",
         {"there is no film " + pastLastFilm, "#0 to " + lastFilm}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StockChoice choice = selectStock(c.kind, c.selector);
        if (c.labelStart.empty()) {
            EXPECT_FALSE(choice.ok());
            EXPECT_EQ(choice.index, -1);
            EXPECT_EQ(choice.error.find('\n'), std::string::npos) << choice.error;
            for (const std::string& t : c.inError)
                EXPECT_NE(choice.error.find(t), std::string::npos) << choice.error;
            for (const std::string& t : c.notInError)
                EXPECT_EQ(choice.error.find(t), std::string::npos) << choice.error;
        } else {
            ASSERT_TRUE(choice.ok()) << choice.error;
            EXPECT_TRUE(choice.error.empty());
            EXPECT_EQ(choice.kind, c.kind);
            EXPECT_EQ(std::string(recordOf(choice).pszMenuLabel).rfind(c.labelStart, 0), 0u)
                << recordOf(choice).pszMenuLabel;
        }
    }
}

TEST_F(StockSelectorTest, IndexSelectsThatCatalogueEntry)
{
    for (int i : {0, 1, gnFilmCount - 1}) {
        const StockChoice c = selectStock(StockKind::Film, "#" + std::to_string(i));
        ASSERT_TRUE(c.ok()) << c.error;
        EXPECT_EQ(c.index, i);
    }
    const StockChoice p = selectStock(StockKind::Paper, "#" + std::to_string(gnPaperCount - 1));
    ASSERT_TRUE(p.ok()) << p.error;
    EXPECT_EQ(p.index, gnPaperCount - 1);
}

TEST_F(StockSelectorTest, EveryWholeLabelAndIdSelectsItsOwnStock)
{
    for (StockKind kind : {StockKind::Film, StockKind::Paper}) {
        const _FilmSimDef* table = kind == StockKind::Film ? fsdFilms : fsdPapers;
        const int count = kind == StockKind::Film ? gnFilmCount : gnPaperCount;
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(table[i].pszMenuLabel);
            const StockChoice byLabel = selectStock(kind, table[i].pszMenuLabel);
            ASSERT_TRUE(byLabel.ok()) << byLabel.error;
            EXPECT_EQ(byLabel.index, i);
            const StockChoice byId = selectStock(kind, std::to_string(table[i].nStockID));
            ASSERT_TRUE(byId.ok()) << byId.error;
            EXPECT_EQ(byId.index, i);
        }
    }
}

TEST_F(StockSelectorTest, FilmsAndPapersTogether)
{
    const StockChoice film = selectAnyStock("164233");
    ASSERT_TRUE(film.ok()) << film.error;
    EXPECT_EQ(film.kind, StockKind::Film);
    const StockChoice paper = selectAnyStock("brovira-speed 3 - normal");
    ASSERT_TRUE(paper.ok()) << paper.error;
    EXPECT_EQ(paper.kind, StockKind::Paper);
    EXPECT_EQ(recordOf(paper).nStockID, 904919);

    const StockChoice index = selectAnyStock("#1");
    EXPECT_FALSE(index.ok());
    EXPECT_NE(index.error.find("--films or --papers"), std::string::npos) << index.error;
    const StockChoice many = selectAnyStock("kodak");
    EXPECT_FALSE(many.ok());
    EXPECT_NE(many.error.find("stocks match"), std::string::npos) << many.error;
}

TEST_F(StockSelectorTest, ClosestLabelsPutTheTypoFirst)
{
    const std::vector<std::string> near = closestLabels({StockKind::Film}, "ektachrom 100", 3);
    ASSERT_EQ(near.size(), 3u);
    EXPECT_NE(near[0].find("Ektachrome 100D"), std::string::npos) << near[0];
}

}  // namespace
}  // namespace filmsim
