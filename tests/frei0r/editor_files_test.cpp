// The editors' descriptions of the filter as the build writes them: the film
// and paper lists of Kdenlive's effect and of Shotcut's panel hold, in the
// catalogue's order, every stock the filter takes (the built-in ones, then
// those of the shipped stock files) by stock ID.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/StockSelector.h"
#include "stockfile/StockFile.h"

namespace filmsim {
namespace {

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every first group of `pattern` in `text`, in order.
std::vector<std::string> matches(const std::string& text, const std::string& pattern)
{
    std::vector<std::string> out;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str());
    return out;
}

std::vector<std::string> split(const std::string& text, char sep)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, sep);)
        out.push_back(item);
    return out;
}

class EditorFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<std::string> files;
        ASSERT_EQ(stockFilesIn(FILMSIM_SHIPPED_STOCKS, files), "");
        ASSERT_FALSE(files.empty());
        for (const std::string& f : files)
            ASSERT_EQ(loadStockFile(f), "") << f;
        kdenlive = readText(FILMSIM_EDITOR_DIR "/kdenlive/frei0r_filmsim.xml");
        shotcut = readText(FILMSIM_EDITOR_DIR "/shotcut/filmsim/ui.qml");
        ASSERT_FALSE(kdenlive.empty());
        ASSERT_FALSE(shotcut.empty());
    }
    void TearDown() override { clearExtraStocks(); }

    // The stock IDs the filter takes, in the catalogue's order.
    static std::vector<std::string> catalogueIDs(StockKind kind)
    {
        std::vector<std::string> ids;
        for (int i = 0; i < stockCount(kind); ++i)
            ids.push_back(std::to_string(stockRecord(kind, i)->nStockID));
        return ids;
    }

    std::string kdenlive, shotcut;
};

TEST_F(EditorFilesTest, StockListsHoldEveryStockTheFilterTakesByID)
{
    for (const auto& [kind, name] : {std::pair{StockKind::Film, "film"}, std::pair{StockKind::Paper, "paper"}}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> want = catalogueIDs(kind);
        ASSERT_GT(want.size(), static_cast<size_t>(builtInCount(kind)));

        const auto lists = matches(kdenlive, std::string("name=\"") + name + "\" default=\"[^\"]*\" paramlist=\"([^\"]*)\"");
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_EQ(split(lists[0], ';'), want);
        const auto shown =
            matches(kdenlive, std::string("name=\"") + name + "\"[^>]*>\\s*<paramlistdisplay>([^<]*)</paramlistdisplay>");
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(split(shown[0], ',').size(), want.size());

        const auto items = matches(shotcut, std::string("property var c_") + name + "_items: \\[([^\\]]*)\\]");
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(matches(items[0], "value: '([^']*)'"), want);

        // Each one names its own stock to the filter's selector.
        for (size_t i = 0; i < want.size(); ++i) {
            const StockChoice c = selectStock(kind, want[i]);
            ASSERT_TRUE(c.ok()) << want[i];
            EXPECT_EQ(c.index, static_cast<int>(i));
        }
    }
}

// The look file choosers show look files by the names they are given: the
// README's tri-x.look as well as look.json.
TEST_F(EditorFilesTest, LookFileChoosersShowLookFilesByEitherName)
{
    const std::vector<std::string> kdenliveFilter =
        matches(kdenlive, "<parameter type=\"url\" name=\"look\"[^>]* filter=\"([^|\"]*)\\|");
    const std::vector<std::string> shotcutFilter = matches(shotcut, "'Look files \\(([^)]*)\\)'");
    ASSERT_EQ(kdenliveFilter.size(), 1u) << kdenlive;
    ASSERT_EQ(shotcutFilter.size(), 1u) << shotcut;
    for (const std::string& patterns : {kdenliveFilter[0], shotcutFilter[0]}) {
        for (const char* name : {"tri-x.look", "look.json"}) {
            bool shown = false;
            for (const std::string& pattern : split(patterns, ' '))
                shown = shown || fnmatch(pattern.c_str(), name, 0) == 0;
            EXPECT_TRUE(shown) << name << " by " << patterns;
        }
    }
}

}  // namespace
}  // namespace filmsim
