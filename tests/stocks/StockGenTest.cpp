// The committed catalogue/StockTables.cpp is exactly what tools/stockgen
// writes, and stockgen refuses bad command lines without writing anything.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fresh folder of this test's own, removed again at the end.
class StockGen : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(STOCKS_TEST_TMP) / ("stockgen-" + std::string(info->name()) + "-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Exit status of stockgen run with `args`, its standard error kept in
    // the test folder.
    int run(const std::string& args) const
    {
        const std::string command = std::string("\"") + STOCKGEN_PATH + "\" " + args + " 2>\"" +
                                    (dir_ / "stderr.txt").string() + "\"";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string errors() const { return readFile(dir_ / "stderr.txt"); }

    fs::path dir_;
};

// First line where two texts differ, for a readable failure.
std::string firstDifference(const std::string& a, const std::string& b)
{
    std::istringstream sa(a), sb(b);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool ga = static_cast<bool>(std::getline(sa, la));
        const bool gb = static_cast<bool>(std::getline(sb, lb));
        if (!ga && !gb)
            return "no line differs";
        if (!ga || !gb || la != lb)
            return "line " + std::to_string(line) + ":\n  committed: " + la + "\n  generated: " + lb;
    }
}

TEST_F(StockGen, CommittedTablesAreWhatTheGeneratorWrites)
{
    const fs::path out = dir_ / "StockTables.cpp";
    ASSERT_EQ(run("\"" + out.string() + "\""), 0) << errors();
    const std::string generated = readFile(out);
    const std::string committed = readFile(STOCK_TABLES_SOURCE);
    ASSERT_FALSE(generated.empty());
    EXPECT_TRUE(committed == generated)
        << "catalogue/StockTables.cpp is stale; rebuild the regen-stocks target. First difference at "
        << firstDifference(committed, generated);

    // Standard output carries the same bytes.
    const fs::path piped = dir_ / "stdout.cpp";
    ASSERT_EQ(run("> \"" + piped.string() + "\""), 0) << errors();
    EXPECT_TRUE(readFile(piped) == generated);
}

TEST_F(StockGen, RefusesBadCommandLinesWithOneMessage)
{
    const std::string out = (dir_ / "out.cpp").string();
    EXPECT_EQ(run("\"" + out + "\" extra"), 2);
    EXPECT_NE(errors().find("usage: stockgen"), std::string::npos);
    EXPECT_EQ(run("--bogus"), 2);
    EXPECT_NE(errors().find("unknown option --bogus"), std::string::npos);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(StockGen, UnwritableTargetFailsAndLeavesNothingBehind)
{
    const fs::path missing = dir_ / "no-such-folder" / "StockTables.cpp";
    EXPECT_EQ(run("\"" + missing.string() + "\""), 1);
    EXPECT_NE(errors().find("stockgen: cannot create"), std::string::npos) << errors();
    EXPECT_FALSE(fs::exists(missing.parent_path()));

    // A folder is never replaced by the tables.
    const fs::path folder = dir_ / "target";
    fs::create_directories(folder);
    EXPECT_EQ(run("\"" + folder.string() + "\""), 1);
    EXPECT_NE(errors().find("is not a regular file"), std::string::npos) << errors();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(dir_ / "target.stockgen-tmp"));
}

}  // namespace
