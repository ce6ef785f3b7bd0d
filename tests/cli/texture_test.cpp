// Grain and halation through the command: a frame's grain is the same for
// any thread count and any --frames range it is rendered in, new in every
// frame, off by default; LUT export refuses texture.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/cli/CliTestSupport.h"

namespace filmsim::test {
namespace {

using OIIO::TypeDesc;

std::string framePath(const TempDir& dir, const std::string& folder, int f)
{
    char name[64];
    std::snprintf(name, sizeof name, "/shot.%04d.png", f);
    return dir / folder + name;
}

TEST(RenderGrain, FrameGrainIsTheSameForAnyThreadsAndRangeAndNewEveryFrame)
{
    TempDir dir;
    for (const char* folder : {"in", "a", "b", "c", "d", "e"})
        mkdir((dir / folder).c_str(), 0777);
    const uint32_t w = 160, h = 90;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<uint8_t>(90 + (i / 3) % 80);
    for (int f = 1; f <= 4; ++f)
        writeTestImage(framePath(dir, "in", f), OIIO::ImageSpec(w, h, 3, TypeDesc::UINT8), TypeDesc::UINT8, px.data());
    const std::string in = dir / "in/shot.%04d.png";
    auto render = [&](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args = {"render", in, dir / (out + "/shot.%04d.png"), "-q"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = runFilmsim(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    };
    render("a", {"--grain", "1", "--halation", "1", "--threads", "1", "--frames", "1-4"});
    render("b", {"--grain", "1", "--halation", "1", "--threads", "8", "--frames", "3-4"});
    render("c", {"--grain", "0", "--halation", "0"});
    render("d", {});
    render("e", {"--grain", "1", "--halation", "1", "--grain-seed", "9", "--frames", "3"});
    EXPECT_EQ(fileBytes(framePath(dir, "a", 3)), fileBytes(framePath(dir, "b", 3)));
    EXPECT_EQ(fileBytes(framePath(dir, "a", 4)), fileBytes(framePath(dir, "b", 4)));
    const std::vector<uint8_t> f2 = readTestImage(framePath(dir, "a", 2)).bytes;
    const std::vector<uint8_t> f3 = readTestImage(framePath(dir, "a", 3)).bytes;
    const std::vector<uint8_t> plain = readTestImage(framePath(dir, "d", 3)).bytes;
    ASSERT_EQ(f2.size(), plain.size());
    EXPECT_NE(f2, f3);
    EXPECT_NE(f3, plain);
    EXPECT_NE(readTestImage(framePath(dir, "e", 3)).bytes, f3);
    // Off is exactly the look without texture.
    for (int f = 1; f <= 4; ++f)
        EXPECT_EQ(fileBytes(framePath(dir, "c", f)), fileBytes(framePath(dir, "d", f)));
}

TEST(RenderGrain, BadValuesAreOneLineAndLutRefusesTexture)
{
    TempDir dir;
    std::vector<uint8_t> px(16 * 16 * 3, 128);
    writeTestImage(dir / "in.png", OIIO::ImageSpec(16, 16, 3, TypeDesc::UINT8), TypeDesc::UINT8, px.data());
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"render", dir / "in.png", dir / "out.png", "--grain", "-1"}, "--grain -1: out of range"},
        {{"render", dir / "in.png", dir / "out.png", "--halation", "nan"}, "--halation nan: not a number"},
        {{"render", dir / "in.png", dir / "out.png", "--grain-format", "9.5mm"}, "unknown film format"},
        {{"render", dir / "in.png", dir / "out.png", "--halation-radius", "10"}, "out of range"},
        {{"lut", dir / "out.cube", "--grain", "1"}, "cannot carry film grain"},
        {{"lut", dir / "out.cube", "--halation", "0.5"}, "cannot carry the glow"},
    };
    for (const Case& c : cases) {
        const RunResult r = runFilmsim(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(TempDir::list(dir.path()), std::set<std::string>{"in.png"});
    // A LUT with texture off is still made.
    EXPECT_EQ(runFilmsim({"lut", dir / "out.cube", "--grain", "0"}).exitCode, 0);
}

}  // namespace
}  // namespace filmsim::test
