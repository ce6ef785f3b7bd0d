// Exported LUTs in the real clients: ffmpeg's lut1d, lut3d and haldclut
// filters, OpenColorIO (ociochecklut, ocioconvert, and oiiotool --ociolook
// with the configuration of `filmsim ocio`), G'MIC and darktable-cli's lut3d
// module apply the files that
// `filmsim lut` writes to a photograph, and the results are compared with
// `filmsim render` of the same image (the float loops). Each case states the
// largest error it allows and prints the one it found, in units of full
// scale; the README quotes these figures.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/HostRun.h"

namespace filmsim::testing {
namespace {

// A photograph that a Debian package ships (darktable's style preview, a
// 450 x 338 JPEG): real detail, noise and colour rather than smooth ramps.
constexpr const char* kPhotograph = "/usr/share/darktable/style/image-1.jpg";
// Values sent through ociochecklut, one process each: the first pixels.
constexpr size_t kOcioValues = 32;

struct TestImage {
    int width = 0, height = 0;
    std::vector<float> rgb;  // three floats a pixel
    size_t pixels() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
};

// The photograph when it is installed; otherwise a generated image (a grey
// ramp, the corners of the RGB cube, scattered colours).
TestImage testImage()
{
    TestImage img;
    if (auto in = OIIO::ImageInput::open(kPhotograph)) {
        img.width = in->spec().width;
        img.height = in->spec().height;
        img.rgb.resize(img.pixels() * 3);
        if (in->spec().nchannels >= 3 && in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, img.rgb.data()))
            return img;
    }
    std::printf("[   NOTE   ] %s is not installed (Debian package darktable): a generated image instead\n",
                kPhotograph);
    img.width = img.height = 64;
    img.rgb.assign(img.pixels() * 3, 0.0f);
    size_t p = 0;
    for (int c = 0; c < 8; ++c, ++p)
        for (int k = 0; k < 3; ++k)
            img.rgb[p * 3 + k] = static_cast<float>((c >> k) & 1);
    for (int i = 0; i < 64; ++i, ++p)
        for (int k = 0; k < 3; ++k)
            img.rgb[p * 3 + k] = static_cast<float>(i) / 63.0f;
    uint32_t state = 12345;
    for (; p < img.pixels(); ++p) {
        for (int k = 0; k < 3; ++k) {
            state = state * 1664525u + 1013904223u;
            img.rgb[p * 3 + k] = static_cast<float>(state >> 8) / 16777216.0f;
        }
    }
    return img;
}

void writeText(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
    EXPECT_EQ(std::fclose(f), 0);
}

bool writeExr(const std::string& path, const TestImage& img)
{
    auto out = OIIO::ImageOutput::create(path);
    OIIO::ImageSpec spec(img.width, img.height, 3, OIIO::TypeDesc::FLOAT);
    return out && out->open(path, spec) && out->write_image(OIIO::TypeDesc::FLOAT, img.rgb.data()) && out->close();
}

// The first three channels of an image file of the test image's size, as floats.
std::vector<float> readImage(const std::string& path, const TestImage& like)
{
    auto in = OIIO::ImageInput::open(path);
    if (!in || in->spec().width != like.width || in->spec().height != like.height || in->spec().nchannels < 3)
        return {};
    std::vector<float> rgb(like.pixels() * 3);
    if (!in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, rgb.data()))
        return {};
    return rgb;
}

// A darktable sidecar whose history is one lut3d module applying `cube` (a
// file name in the module's LUT folder) in linear Rec709, tetrahedral. Its
// parameters in the module's first layout, which darktable carries forward:
// the path in 512 bytes, the colour space, the interpolation (32-bit each).
std::string darktableSidecar(const std::string& cube)
{
    std::string params(520, '\0');
    std::memcpy(params.data(), cube.data(), std::min<size_t>(cube.size(), 511));
    params[512] = 3;  // linear Rec709 in darktable 4's numbering
    std::string hex;
    for (unsigned char b : params) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\" xmlns:darktable=\"http://darktable.sf.net/\" "
           "darktable:xmp_version=\"5\" darktable:history_end=\"1\">\n"
           "   <darktable:history><rdf:Seq>\n"
           "    <rdf:li darktable:num=\"0\" darktable:operation=\"lut3d\" darktable:enabled=\"1\" "
           "darktable:modversion=\"1\" darktable:params=\"" +
           hex +
           "\" darktable:multi_name=\"\" darktable:multi_priority=\"0\"/>\n"
           "   </rdf:Seq></darktable:history>\n"
           "  </rdf:Description>\n"
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n";
}

// ffmpeg's planar float layout: the green plane, then blue, then red.
std::string toPlanar(const std::vector<float>& rgb)
{
    const size_t n = rgb.size() / 3;
    std::string raw(n * 12, '\0');
    const int order[3] = {1, 2, 0};
    for (int plane = 0; plane < 3; ++plane)
        for (size_t i = 0; i < n; ++i)
            std::memcpy(&raw[(plane * n + i) * 4], &rgb[i * 3 + order[plane]], 4);
    return raw;
}

std::vector<float> fromPlanar(const std::string& raw, size_t n)
{
    if (raw.size() != n * 12)
        return {};
    std::vector<float> rgb(n * 3);
    const int order[3] = {1, 2, 0};
    for (int plane = 0; plane < 3; ++plane)
        for (size_t i = 0; i < n; ++i)
            std::memcpy(&rgb[i * 3 + order[plane]], &raw[(plane * n + i) * 4], 4);
    return rgb;
}

float maxError(const std::vector<float>& got, const std::vector<float>& want, size_t values)
{
    float worst = 0.0f;
    for (size_t i = 0; i < values * 3; ++i)
        worst = std::max(worst, std::fabs(got[i] - want[i]));
    return worst;
}

enum class Client { FfmpegLut1d, FfmpegLut3d, FfmpegHaldclut, OcioCheck, OcioConvert, OcioLook, Gmic, Darktable };

struct ClientCase {
    const char* what;
    std::vector<std::string> look;  // the command's look options
    const char* file;               // the LUT file (a folder for OcioLook); its format follows from the name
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
    const std::vector<std::string> colour = {"--film", "ektachrome 100d", "--exposure", "0.5", "--gamma", "2.2"};
    return {
        // The 1D export holds an RGB look exactly.
        {"1D cube (4096) in ffmpeg lut1d", rgb, "rgb1d.cube", {"--format", "cube1d"}, Client::FfmpegLut1d, 1.0e-4f},
        {"1D cube (4096) in ociochecklut", rgb, "rgb1d.cube", {"--format", "cube1d"}, Client::OcioCheck, 1.0e-4f},
        // 3D grids interpolate between their points, in mono mode across channels.
        {"3D cube (65) of an RGB look in ffmpeg lut3d", rgb, "rgb.cube", {}, Client::FfmpegLut3d, 2.0e-3f},
        {"3D cube (65) of a colour film in ffmpeg lut3d", colour, "colour.cube", {}, Client::FfmpegLut3d, 4.0e-3f},
        {"3D cube (65) in ffmpeg lut3d", mono, "mono.cube", {}, Client::FfmpegLut3d, 3.0e-3f},
        {"3D cube (65) in ocioconvert", mono, "mono.cube", {}, Client::OcioConvert, 3.0e-3f},
        {"3D cube (65) of a colour film in ocioconvert", colour, "colour.cube", {}, Client::OcioConvert, 4.0e-3f},
        {"3D cube (65) in G'MIC map_clut", mono, "mono.cube", {}, Client::Gmic, 1.0e-2f},
        {"Hald CLUT (level 12) in ffmpeg haldclut", mono, "mono.png", {}, Client::FfmpegHaldclut, 2.0e-3f},
        // ffmpeg reads 17-point .3dl files only, and 12-bit values as n/4096.
        {"3dl (17, 12-bit) in ffmpeg lut3d", rgb, "rgb.3dl", {}, Client::FfmpegLut3d, 2.0e-2f},
        {"3dl (17, 12-bit) in ocioconvert", rgb, "rgb.3dl", {}, Client::OcioConvert, 2.0e-2f},
        {"3dl (33, 12-bit) in ocioconvert", rgb, "rgb33.3dl", {"--size", "33"}, Client::OcioConvert, 6.0e-3f},
        {"OCIO config look (65) in oiiotool --ociolook", colour, "ocio", {}, Client::OcioLook, 4.0e-3f},
        {"3D cube (65) in darktable-cli lut3d", mono, "mono.cube", {}, Client::Darktable, 3.0e-3f},
        {"3D cube (65) of a colour film in darktable-cli lut3d", colour, "colour.cube", {}, Client::Darktable, 4.0e-3f},
    };
}

const char* programOf(Client client)
{
    switch (client) {
    case Client::OcioCheck:
        return "ociochecklut";
    case Client::OcioConvert:
        return "ocioconvert";
    case Client::OcioLook:
        return "oiiotool";
    case Client::Gmic:
        return "gmic";
    case Client::Darktable:
        return "darktable-cli";
    default:
        return "ffmpeg";
    }
}

class LutClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tmp.path().empty());
        log = tmp.file("clients.log");
        image = testImage();
        ASSERT_TRUE(writeExr(tmp.file("in.exr"), image)) << OIIO::geterror();
        FILE* f = std::fopen(tmp.file("in.raw").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string raw = toPlanar(image.rgb);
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
        return readImage(out, image);
    }

    std::vector<float> ffmpegApply(const std::string& ffmpeg, Client client, const std::string& lut)
    {
        std::vector<std::string> args = {ffmpeg, "-nostdin", "-v", "error", "-y", "-threads", "1", "-f",
                                         "rawvideo", "-pix_fmt", "gbrpf32le", "-s",
                                         std::to_string(image.width) + "x" + std::to_string(image.height), "-i",
                                         tmp.file("in.raw")};
        if (client == Client::FfmpegHaldclut) {
            args.insert(args.end(), {"-i", lut, "-filter_complex", "[0][1]haldclut"});
        } else {
            args.insert(args.end(), {"-vf", std::string(client == Client::FfmpegLut1d ? "lut1d" : "lut3d") +
                                                 "=file=" + lut});
        }
        const std::string out = tmp.file("out.raw");
        args.insert(args.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gbrpf32le", out});
        EXPECT_EQ(runProgram(args, log), 0) << readFile(log);
        return fromPlanar(readFile(out), image.pixels());
    }

    std::vector<float> ocioCheck(const std::string& program, const std::string& lut)
    {
        std::vector<float> got(kOcioValues * 3);
        const std::string out = tmp.file("ocio.txt");
        for (size_t i = 0; i < kOcioValues; ++i) {
            std::remove(out.c_str());
            char rgb[3][32];
            for (int k = 0; k < 3; ++k)
                std::snprintf(rgb[k], sizeof rgb[k], "%.9g", static_cast<double>(image.rgb[i * 3 + k]));
            EXPECT_EQ(runProgram({program, lut, rgb[0], rgb[1], rgb[2]}, out), 0) << readFile(out);
            std::istringstream line(readFile(out));
            line >> got[i * 3] >> got[i * 3 + 1] >> got[i * 3 + 2];
            if (!line)
                ADD_FAILURE() << "ociochecklut said: " << readFile(out);
        }
        return got;
    }

    // The whole image through a program that reads and writes image files.
    std::vector<float> fileApply(const std::string& program, Client client, const std::string& lut)
    {
        const std::string in = tmp.file("in.exr");
        std::string out = tmp.file("client.exr");
        std::vector<std::string> args;
        if (client == Client::OcioConvert) {
            args = {program, "--lut", lut, in, out};
        } else if (client == Client::OcioLook) {
            // The first look of the configuration, between its gamma-encoded spaces.
            std::string config = readFile(lut + "/config.ocio");
            const size_t at = config.find("looks:\n  - !<Look>\n    name: \"");
            EXPECT_NE(at, std::string::npos) << config;
            const size_t from = config.find('"', at) + 1;
            const std::string name = config.substr(from, config.find('"', from) - from);
            args = {program, in, "--colorconfig", lut + "/config.ocio", "--iscolorspace", "gamma 2.2",
                    "--ociolook:from=gamma 2.2:to=gamma 2.2", name, "-d", "float", "-o", out};
        } else if (client == Client::Darktable) {
            // Its own configuration and cache in the scratch folder, the LUT folder
            // the scratch folder itself; linear in and out, so that the module sees
            // the values as they stand, as the command's --gamma 2.2 does.
            const std::filesystem::path cube(lut);
            const std::string config = tmp.file("darktable-config");
            std::filesystem::create_directories(config);
            writeText(config + "/darktablerc", "plugins/darkroom/lut3d/def_path=" + cube.parent_path().string() + "\n");
            writeText(tmp.file("look.xmp"), darktableSidecar(cube.filename().string()));
            out = tmp.file("darktable.exr");
            std::remove(out.c_str());
            args = {program, in, tmp.file("look.xmp"), out, "--icc-type", "LIN_REC709", "--core", "--configdir", config,
                    "--cachedir", tmp.file("darktable-cache"), "--library", ":memory:"};
        } else {
            // G'MIC works in 0..255 and writes float PFM as it stands.
            out = tmp.file("client.pfm");
            args = {program, "-v", "-", in, "mul", "255", "input_cube", lut, "map_clut[0]", "[1]", "rm[1]",
                    "div", "255", "output[0]", out};
        }
        EXPECT_EQ(runProgram(args, log), 0) << readFile(log);
        return readImage(out, image);
    }

    TempFolder tmp;
    std::string log;
    TestImage image;
};

TEST_F(LutClientTest, ExportedLutsAgreeWithTheFloatRender)
{
    for (const ClientCase& c : clientCases()) {
        SCOPED_TRACE(c.what);
        const std::string program = findProgram(programOf(c.client));
        if (program.empty()) {
            std::printf("[ SKIPPED  ] %s: %s is not installed\n", c.what, programOf(c.client));
            continue;
        }
        const std::string lut = tmp.file(c.file);
        std::vector<std::string> args = {FILMSIM_COMMAND, "lut", lut, "--overwrite"};
        if (c.client == Client::OcioLook)
            args = {FILMSIM_COMMAND, "ocio", lut, "--overwrite", "--films", c.look[1]};
        args.insert(args.end(), c.look.begin(), c.look.end());
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(runProgram(args, log), 0) << readFile(log);

        const std::vector<float> want = commandRender(c.look);
        ASSERT_EQ(want.size(), image.pixels() * 3);
        std::vector<float> got;
        size_t values = image.pixels();
        switch (c.client) {
        case Client::FfmpegLut1d:
        case Client::FfmpegLut3d:
        case Client::FfmpegHaldclut:
            got = ffmpegApply(program, c.client, lut);
            break;
        case Client::OcioCheck:
            got = ocioCheck(program, lut);
            values = kOcioValues;
            break;
        default:
            got = fileApply(program, c.client, lut);
            break;
        }
        ASSERT_EQ(got.size(), values * 3);
        const float err = maxError(got, want, values);
        std::printf("[ MAX ERROR] %-48s %.6f of full scale (allowed %.4f)\n", c.what, static_cast<double>(err),
                    static_cast<double>(c.bound));
        EXPECT_LE(err, c.bound);
    }
}

}  // namespace
}  // namespace filmsim::testing
