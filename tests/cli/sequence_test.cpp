// Numbered sequences: frame number patterns, frame ranges, frames on disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Sequence.h"
#include "CliTestSupport.h"

namespace filmsim::cli {
namespace {

TEST(FramePatterns, Table)
{
    struct Case {
        std::string text;
        bool isPattern;
        std::string frame7;  // path of frame 7 when a pattern
        std::string error;   // expected part of the error; empty when accepted
    };
    const std::vector<Case> cases = {
        {"shot.%04d.exr", true, "shot.0007.exr", ""},
        {"dir/shot_%d.png", true, "dir/shot_7.png", ""},
        {"100%%/shot%02d.png", true, "100%/shot07.png", ""},
        {"plain.png", false, "", ""},
        {"50%%.png", false, "", ""},
        {"shot.%4d.exr", false, "", "written %d or %0Nd"},
        {"shot.%s.exr", false, "", "written %d or %0Nd"},
        {"shot.%.exr", false, "", "written %d or %0Nd"},
        {"shot.%0d.exr", false, "", "N from 1 to 9"},
        {"shot.%012d.exr", false, "", "N from 1 to 9"},
        {"a%d/b%d.png", false, "", "only one frame number"},
        {"take%02d/shot.png", false, "", "must be in the file name"},
        {"trailing%", false, "", "written %d or %0Nd"},
        {"shot.####.exr", true, "shot.0007.exr", ""},
        {"dir/shot_##.png", true, "dir/shot_07.png", ""},
        {"shot.#.exr", true, "shot.0007.exr", ""},
        {"100%%/f.##.png", true, "100%/f.07.png", ""},
        {"take#2/shot.png", false, "", ""},        // a # in a folder name is a character
        {"shot.%03d.#.exr", true, "shot.007.#.exr", ""},  // with a % number, # is a character
        {"a##b##.png", false, "", "only one frame number"},
        {"shot.##########.exr", false, "", "at most 9 digits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bool isPattern = true;
        FramePattern p;
        const std::string err = parsePattern(c.text, isPattern, p);
        if (!c.error.empty()) {
            EXPECT_NE(err.find(c.error), std::string::npos) << err;
            continue;
        }
        EXPECT_EQ(err, "");
        EXPECT_EQ(isPattern, c.isPattern);
        if (c.isPattern) {
            EXPECT_EQ(p.path(7), c.frame7);
        }
    }
}

TEST(FramePatterns, NumbersWiderThanThePaddingAreWrittenWhole)
{
    bool isPattern = false;
    FramePattern p;
    ASSERT_EQ(parsePattern("f%03d.png", isPattern, p), "");
    EXPECT_EQ(p.path(0), "f000.png");
    EXPECT_EQ(p.path(12345), "f12345.png");
}

TEST(FrameRanges, Table)
{
    struct Case {
        std::string text;
        int first, last;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"1-100", 1, 100, true}, {"0-0", 0, 0, true}, {"42", 42, 42, true},
        {"5-4", 0, 0, false},    {"-3", 0, 0, false}, {"1-", 0, 0, false},
        {"a-b", 0, 0, false},    {"", 0, 0, false},   {"1-2-3", 0, 0, false},
        {"+1-2", 0, 0, false},   {"1 - 2", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int first = -1;
        int last = -1;
        const std::string err = parseFrameRange(c.text, first, last);
        EXPECT_EQ(err.empty(), c.ok) << err;
        if (c.ok) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(last, c.last);
        }
    }
}

TEST(FramePatterns, FramesOnDiskAreTheNamesThePatternMakes)
{
    test::TempDir dir;
    for (const char* name : {"s.0003.png", "s.0001.png", "s.0010.png", "s.10000.png", "s.003.png", "s.0002.jpg",
                             "s.000x.png", "t.0004.png"})
        test::writeBytes(dir / name, "x");
    bool isPattern = false;
    FramePattern p;
    ASSERT_EQ(parsePattern(dir / "s.%04d.png", isPattern, p), "");
    EXPECT_EQ(existingFrames(p), (std::vector<int>{1, 3, 10, 10000}));
}

}  // namespace
}  // namespace filmsim::cli
