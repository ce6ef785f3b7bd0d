// Exported LUTs in the real clients: ffmpeg's lut1d, lut3d and haldclut
// filters and OpenColorIO's ociochecklut apply the files that `filmsim lut`
// writes to a test image, and the results are compared with `filmsim render`
// of the same image (the float loops). Each case states the largest error
// it allows and prints the one it found, in units of full scale.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "HostRun.h"

namespace filmsim {
namespace {

using testing::findProgram;
using testing::readFile;
using testing::runProgram;
using testing::TempFolder;

constexpr int kSide = 64;
constexpr size_t kPixels = kSide * kSide;
// Values sent through ociochecklut, one process each: the first pixels.
constexpr size_t kOcioValues = 32;

// The test image: a grey ramp from 0 to 1, the corners of the RGB cube, then
// scattered colours; three floats a pixel.
std::vector<float> testImage()
{
    std::vector<float> rgb(kPixels * 3);
    size_t p = 0;
    for (int c = 0; c < 8; ++c, ++p)
        for (int k = 0; k < 3; ++k)
            rgb[p * 3 + k] = static_cast<float>((c >> k) & 1);
    for (int i = 0; i < kSide; ++i, ++p)
        for (int k = 0; k < 3; ++k)
            rgb[p * 3 + k] = static_cast<float>(i) / (kSide - 1);
    uint32_t state = 12345;
    for (; p < kPixels; ++p) {
        for (int k = 0; k < 3; ++k) {
            state = state * 1664525u + 1013904223u;
            rgb[p * 3 + k] = static_cast<float>(state >> 8) / 16777216.0f;
        }
    }
    return rgb;
}

bool writeExr(const std::string& path, const std::vector<float>& rgb)
{
    auto out = OIIO::ImageOutput::create(path);
    OIIO::ImageSpec spec(kSide, kSide, 3, OIIO::TypeDesc::FLOAT);
    return out && out->open(path, spec) && out->write_image(OIIO::TypeDesc::FLOAT, rgb.data()) && out->close();
}

std::vector<float> readImage(const std::string& path)
{
    auto in = OIIO::ImageInput::open(path);
    if (!in || in->spec().width != kSide || in->spec().height != kSide)
        return {};
    std::vector<float> rgb(kPixels * 3);
    if (!in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, rgb.data()))
        return {};
    return rgb;
}

// ffmpeg's planar float layout: the green plane, then blue, then red.
std::string toPlanar(const std::vector<float>& rgb)
{
    std::string raw(kPixels * 12, '\0');
    const int order[3] = {1, 2, 0};
    for (int plane = 0; plane < 3; ++plane)
        for (size_t i = 0; i < kPixels; ++i)
            std::memcpy(&raw[(plane * kPixels + i) * 4], &rgb[i * 3 + order[plane]], 4);
    return raw;
}

std::vector<float> fromPlanar(const std::string& raw)
{
    if (raw.size() != kPixels * 12)
        return {};
    std::vector<float> rgb(kPixels * 3);
    const int order[3] = {1, 2, 0};
    for (int plane = 0; plane < 3; ++plane)
        for (size_t i = 0; i < kPixels; ++i)
            std::memcpy(&rgb[i * 3 + order[plane]], &raw[(plane * kPixels + i) * 4], 4);
    return rgb;
}

float maxError(const std::vector<float>& got, const std::vector<float>& want, size_t values)
{
    float worst = 0.0f;
    for (size_t i = 0; i < values * 3; ++i)
        worst = std::max(worst, std::fabs(got[i] - want[i]));
    return worst;
}

enum class Client { FfmpegLut1d, FfmpegLut3d, FfmpegHaldclut, Ocio };

struct ClientCase {
    const char* what;
    std::vector<std::string> look;  // the command's look options
    const char* file;               // the LUT file; its format follows from the name and the mode
    std::vector<std::string> extra; // further lut options
    Client client;
    float bound;                    // largest error allowed, full scale 1
};

std::vector<ClientCase> clientCases()
{
    const std::vector<std::string> rgb = {"--film", "#3", "--paper", "#2", "--rgb", "--exposure", "1", "--filter",
                                          "1,0.8,0.6", "--gamma", "2.2"};
    const std::vector<std::string> mono = {"--film", "#7", "--paper", "#1", "--mono", "--filter", "1,0.5,0.25",
                                           "--final", "0.5", "--gamma", "2.2"};
    return {
        // The 1D export holds an RGB look exactly: well within the 1/1000 asked of it.
        {"1D cube (4096) in ffmpeg lut1d", rgb, "rgb.cube", {}, Client::FfmpegLut1d, 1.0e-4f},
        {"1D cube (4096) in OpenColorIO", rgb, "rgb.cube", {}, Client::Ocio, 1.0e-4f},
        // 3D grids interpolate between their points, in mono mode across channels.
        {"3D cube (65) in ffmpeg lut3d", mono, "mono.cube", {}, Client::FfmpegLut3d, 2.0e-3f},
        {"3D cube (65) in OpenColorIO", mono, "mono.cube", {}, Client::Ocio, 2.0e-3f},
        {"Hald CLUT (level 12) in ffmpeg haldclut", mono, "mono.png", {}, Client::FfmpegHaldclut, 1.0e-3f},
        {"3D cube (65) of an RGB look in ffmpeg lut3d", rgb, "rgb3d.cube", {"--format", "cube"},
         Client::FfmpegLut3d, 2.0e-3f},
    };
}

class LutClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ffmpeg = findProgram("ffmpeg");
        ASSERT_FALSE(tmp.path().empty());
        log = tmp.file("clients.log");
        image = testImage();
        ASSERT_TRUE(writeExr(tmp.file("in.exr"), image)) << OIIO::geterror();
        FILE* f = std::fopen(tmp.file("in.raw").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string raw = toPlanar(image);
        ASSERT_EQ(std::fwrite(raw.data(), 1, raw.size(), f), raw.size());
        std::fclose(f);
    }

    // The command's own float render of the test image.
    std::vector<float> commandRender(const std::vector<std::string>& look)
    {
        const std::string out = tmp.file("ref.exr");
        std::vector<std::string> args = {FILMSIM_COMMAND, "render", tmp.file("in.exr"), out, "--overwrite"};
        args.insert(args.end(), look.begin(), look.end());
        EXPECT_EQ(runProgram(args, log), 0) << readFile(log);
        return readImage(out);
    }

    std::vector<float> ffmpegApply(Client client, const std::string& lut)
    {
        std::vector<std::string> args = {ffmpeg, "-nostdin", "-v", "error", "-y", "-threads", "1", "-f",
                                         "rawvideo", "-pix_fmt", "gbrpf32le", "-s",
                                         std::to_string(kSide) + "x" + std::to_string(kSide), "-i", tmp.file("in.raw")};
        if (client == Client::FfmpegHaldclut) {
            args.insert(args.end(), {"-i", lut, "-filter_complex", "[0][1]haldclut"});
        } else {
            args.insert(args.end(), {"-vf", std::string(client == Client::FfmpegLut1d ? "lut1d" : "lut3d") +
                                                 "=file=" + lut});
        }
        const std::string out = tmp.file("out.raw");
        args.insert(args.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gbrpf32le", out});
        EXPECT_EQ(runProgram(args, log), 0) << readFile(log);
        return fromPlanar(readFile(out));
    }

    std::vector<float> ocioApply(const std::string& ocio, const std::string& lut)
    {
        std::vector<float> got(kOcioValues * 3);
        const std::string out = tmp.file("ocio.txt");
        for (size_t i = 0; i < kOcioValues; ++i) {
            std::remove(out.c_str());
            char rgb[3][32];
            for (int k = 0; k < 3; ++k)
                std::snprintf(rgb[k], sizeof rgb[k], "%.9g", static_cast<double>(image[i * 3 + k]));
            EXPECT_EQ(runProgram({ocio, lut, rgb[0], rgb[1], rgb[2]}, out), 0) << readFile(out);
            std::istringstream line(readFile(out));
            line >> got[i * 3] >> got[i * 3 + 1] >> got[i * 3 + 2];
            if (!line)
                ADD_FAILURE() << "ociochecklut said: " << readFile(out);
        }
        return got;
    }

    std::string ffmpeg;
    TempFolder tmp;
    std::string log;
    std::vector<float> image;
};

TEST_F(LutClientTest, ExportedLutsAgreeWithTheFloatRender)
{
    const std::string ocio = findProgram("ociochecklut");
    for (const ClientCase& c : clientCases()) {
        SCOPED_TRACE(c.what);
        if (c.client == Client::Ocio ? ocio.empty() : ffmpeg.empty()) {
            std::printf("[ SKIPPED  ] %s: %s is not installed\n", c.what,
                        c.client == Client::Ocio ? "ociochecklut (opencolorio-tools)" : "ffmpeg");
            continue;
        }
        const std::string lut = tmp.file(c.file);
        std::vector<std::string> args = {FILMSIM_COMMAND, "lut", lut, "--overwrite"};
        args.insert(args.end(), c.look.begin(), c.look.end());
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(runProgram(args, log), 0) << readFile(log);

        const std::vector<float> want = commandRender(c.look);
        ASSERT_EQ(want.size(), kPixels * 3);
        const bool viaOcio = c.client == Client::Ocio;
        const std::vector<float> got = viaOcio ? ocioApply(ocio, lut) : ffmpegApply(c.client, lut);
        ASSERT_EQ(got.size(), (viaOcio ? kOcioValues : kPixels) * 3);
        const float err = maxError(got, want, viaOcio ? kOcioValues : kPixels);
        std::printf("[ MAX ERROR] %-45s %.6f of full scale (allowed %.4f)\n", c.what, static_cast<double>(err),
                    static_cast<double>(c.bound));
        EXPECT_LE(err, c.bound);
    }
}

}  // namespace
}  // namespace filmsim
