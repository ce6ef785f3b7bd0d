// The frei0r filter in the real hosts: ffmpeg's frei0r filter and MLT's
// (melt) render a short lossless clip, and every frame they write must equal,
// byte for byte, the 8-bit pixel loops' render of the same decoded frames.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "HostRun.h"
#include "catalogue/Catalogue.h"
#include "render/Look.h"
#include "render/PixelLoops.h"

namespace filmsim {
namespace {

using testing::findProgram;
using testing::readFile;
using testing::runProgram;
using testing::TempFolder;

constexpr unsigned kWidth = 64;
constexpr unsigned kHeight = 48;
constexpr int kFrames = 10;
constexpr size_t kFrameBytes = kWidth * kHeight * 4;

// The frames of `raw` (packed RGBA) through `params` at input gamma 2.2.
std::string renderFrames(const LookParams& params, const std::string& raw)
{
    const BakedLook look(params, Depth::U8, 2);
    std::string out(raw.size(), '\0');
    for (size_t at = 0; at + kFrameBytes <= raw.size(); at += kFrameBytes) {
        const BitmapView in{const_cast<char*>(raw.data() + at), kWidth, kHeight, kWidth * 4, false};
        const BitmapView dst{out.data() + at, kWidth, kHeight, kWidth * 4, false};
        EXPECT_TRUE(applyLook(look, in, dst));
    }
    return out;
}

// Index of the first frame where `got` and `want` differ, or -1.
int firstDifferentFrame(const std::string& got, const std::string& want)
{
    for (size_t f = 0; f * kFrameBytes < want.size(); ++f) {
        if (got.compare(f * kFrameBytes, kFrameBytes, want, f * kFrameBytes, kFrameBytes) != 0)
            return static_cast<int>(f);
    }
    return -1;
}

// One look, as each host is told it, and as the plug-in's parameters.
struct HostCase {
    const char* what;
    std::string ffmpegParams;             // filter_params, positional, '|' between values
    std::vector<std::string> meltParams;  // name=value properties
    LookParams params;
    std::array<double, 3> meltFilter = {1.0, 1.0, 1.0};  // MLT hands colours over in 8-bit steps
};

std::vector<HostCase> hostCases()
{
    InitFilmPaper();
    std::vector<HostCase> cases;
    cases.push_back({"defaults", "", {}, LookParams{}, {1.0, 1.0, 1.0}});

    LookParams b;
    b.filmID = fsdFilms[5].nStockID;
    b.paperID = fsdPapers[2].nStockID;
    b.exposure = 150.0f;
    b.finalExposure = -100.0f;
    b.dmax = 400.0f;
    b.rgb = false;
    cases.push_back({"mono, stocks by index",
                     "#5|#2|0.466666666666666667|0.59375|0.5|0.4375|1/1/1|0.5|0.5|0.8|y|n",
                     {"film=#5", "paper=#2", "exposure=0.59375", "final=0.4375", "dmax=0.8", "mono=1"},
                     b,
                     {1.0, 1.0, 1.0}});

    const int film = gnFilmCount > 12 ? 12 : gnFilmCount - 1;
    LookParams c;
    c.filmID = fsdFilms[film].nStockID;
    c.paperID = fsdPapers[1].nStockID;
    c.inputDR = 1000.0f;
    c.filmLatitude = 200.0f;
    c.indicator = true;
    c.filter = {1.0, 0.5, 0.25};
    HostCase hc{"indicator and filter, stocks by ID and by label",
                std::to_string(c.filmID) + "|" + std::to_string(c.paperID) + "|0.6|0.5|0.5|0.5|1/0.5/0.25|0.625|0.5|1|n|y",
                {std::string("film=") + fsdFilms[film].pszMenuLabel, std::string("paper=") + fsdPapers[1].pszMenuLabel,
                 "input-range=0.6", "film-latitude=0.625", "indicator=1", "filter=#ff8040"},
                c,
                {1.0, 128.0f / 255.0f, 64.0f / 255.0f}};
    cases.push_back(hc);
    return cases;
}

class Frei0rHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ffmpeg = findProgram("ffmpeg");
        if (ffmpeg.empty())
            GTEST_SKIP() << "ffmpeg is not installed: the clip cannot be made";
        ASSERT_FALSE(tmp.path().empty());
        setenv("FREI0R_PATH", FILMSIM_FREI0R_DIR, 1);
        log = tmp.file("hosts.log");
        // A lossless RGBA clip from ffmpeg's own test source, and its decoded frames.
        ASSERT_EQ(runProgram({ffmpeg, "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                              "testsrc2=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":rate=10",
                              "-frames:v", std::to_string(kFrames), "-pix_fmt", "rgba", "-c:v", "rawvideo",
                              tmp.file("clip.mkv")},
                             log),
                  0)
            << readFile(log);
        ASSERT_EQ(runProgram({ffmpeg, "-nostdin", "-v", "error", "-i", tmp.file("clip.mkv"), "-f", "rawvideo",
                              "-pix_fmt", "rgba", tmp.file("in.rgba")},
                             log),
                  0)
            << readFile(log);
        input = readFile(tmp.file("in.rgba"));
        ASSERT_EQ(input.size(), kFrameBytes * kFrames);
    }

    std::string ffmpeg;
    TempFolder tmp;
    std::string log;
    std::string input;
};

TEST_F(Frei0rHostTest, FfmpegFramesEqualThe8BitLoops)
{
    for (const HostCase& c : hostCases()) {
        SCOPED_TRACE(c.what);
        const std::string out = tmp.file("ffmpeg.rgba");
        std::string filter = "frei0r=filter_name=filmsim";
        if (!c.ffmpegParams.empty())
            filter += ":filter_params='" + c.ffmpegParams + "'";
        ASSERT_EQ(runProgram({ffmpeg, "-nostdin", "-v", "error", "-y", "-i", tmp.file("clip.mkv"), "-vf", filter,
                              "-f", "rawvideo", "-pix_fmt", "rgba", out},
                             log),
                  0)
            << readFile(log);
        const std::string got = readFile(out);
        const std::string want = renderFrames(c.params, input);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(firstDifferentFrame(got, want), -1);
        EXPECT_NE(got, input);
    }
}

TEST_F(Frei0rHostTest, MeltFramesEqualThe8BitLoops)
{
    const std::string melt = findProgram("melt");
    if (melt.empty())
        GTEST_SKIP() << "melt is not installed (Debian package melt)";
    for (const HostCase& c : hostCases()) {
        SCOPED_TRACE(c.what);
        const std::string clip = tmp.file("melt.nut");
        std::vector<std::string> args = {melt, "-quiet", tmp.file("clip.mkv"), "-filter", "frei0r.filmsim"};
        args.insert(args.end(), c.meltParams.begin(), c.meltParams.end());
        args.insert(args.end(), {"-consumer", "avformat:" + clip, "vcodec=rawvideo", "pix_fmt=rgba", "an=1"});
        ASSERT_EQ(runProgram(args, log), 0) << readFile(log);
        const std::string out = tmp.file("melt.rgba");
        ASSERT_EQ(runProgram({ffmpeg, "-nostdin", "-v", "error", "-y", "-i", clip, "-f", "rawvideo", "-pix_fmt",
                              "rgba", out},
                             log),
                  0)
            << readFile(log);
        const std::string got = readFile(out);
        LookParams params = c.params;
        params.filter = c.meltFilter;
        const std::string want = renderFrames(params, input);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(firstDifferentFrame(got, want), -1);
    }
}

}  // namespace
}  // namespace filmsim
