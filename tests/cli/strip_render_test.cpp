// Images rendered from file to file in strips of rows, on several threads,
// against the whole frame read, rendered and written at once: the same file,
// byte for byte, for every format, data type and channel layout, whatever
// the strip height and thread count.
#include <gtest/gtest.h>

#include <cmath>

#include "app/FrameRender.h"
#include "app/Options.h"
#include "app/SafeOutput.h"
#include "CliTestSupport.h"

namespace filmsim::cli {
namespace {

struct FileCase {
    const char* name;
    const char* ext;
    OIIO::TypeDesc type;
    int channels;
    int tile;                 // tile size, 0 for scanlines or strips
    const char* compression;  // "" for the format's default
};

const FileCase kCases[] = {
    {"png8_grey", "png", OIIO::TypeDesc::UINT8, 1, 0, ""},
    {"png8_grey_alpha", "png", OIIO::TypeDesc::UINT8, 2, 0, ""},
    {"png8_rgb", "png", OIIO::TypeDesc::UINT8, 3, 0, ""},
    {"png8_rgba", "png", OIIO::TypeDesc::UINT8, 4, 0, ""},
    {"png16_rgb", "png", OIIO::TypeDesc::UINT16, 3, 0, ""},
    {"png16_grey_alpha", "png", OIIO::TypeDesc::UINT16, 2, 0, ""},
    {"jpeg_rgb", "jpg", OIIO::TypeDesc::UINT8, 3, 0, ""},
    {"jpeg_grey", "jpg", OIIO::TypeDesc::UINT8, 1, 0, ""},
    {"tiff8_rgb", "tif", OIIO::TypeDesc::UINT8, 3, 0, "none"},
    {"tiff16_rgba", "tif", OIIO::TypeDesc::UINT16, 4, 0, "none"},
    {"tiff16_rgb_zip", "tif", OIIO::TypeDesc::UINT16, 3, 0, "zip"},
    {"tiff16_grey_lzw", "tif", OIIO::TypeDesc::UINT16, 1, 0, "lzw"},
    {"tiff16_rgb_tiled", "tif", OIIO::TypeDesc::UINT16, 3, 16, "zip"},
    {"tiff_half_rgb", "tif", OIIO::TypeDesc::HALF, 3, 0, "none"},
    {"tiff_float_rgba", "tif", OIIO::TypeDesc::FLOAT, 4, 0, "zip"},
    {"exr_half_rgb", "exr", OIIO::TypeDesc::HALF, 3, 0, "none"},
    {"exr_half_rgba_zip", "exr", OIIO::TypeDesc::HALF, 4, 0, "zip"},
    {"exr_float_rgb_piz", "exr", OIIO::TypeDesc::FLOAT, 3, 0, "piz"},
    {"exr_half_grey", "exr", OIIO::TypeDesc::HALF, 1, 0, "zip"},
    {"exr_half_rgb_tiled", "exr", OIIO::TypeDesc::HALF, 3, 16, "zip"},
    {"exr_float_grey_alpha_tiled", "exr", OIIO::TypeDesc::FLOAT, 2, 32, "none"},
    {"dpx16_rgb", "dpx", OIIO::TypeDesc::UINT16, 3, 0, ""},
    {"ppm8", "ppm", OIIO::TypeDesc::UINT8, 3, 0, ""},
    {"pgm16", "pgm", OIIO::TypeDesc::UINT16, 1, 0, ""},
    {"pfm_rgb", "pfm", OIIO::TypeDesc::FLOAT, 3, 0, ""},
    {"bmp8_rgb", "bmp", OIIO::TypeDesc::UINT8, 3, 0, ""},
    {"targa8_rgba", "tga", OIIO::TypeDesc::UINT8, 4, 0, "rle"},
    {"hdr_rgb", "hdr", OIIO::TypeDesc::FLOAT, 3, 0, ""},
};

void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr uint32_t kWidth = 67;
constexpr uint32_t kHeight = 45;

// The test pixels in `channels` channels; for float types some values lie
// outside 0..1, as scene-referred files have them.
std::vector<float> inputPixels(int channels, OIIO::TypeDesc type)
{
    const std::vector<uint8_t> bytes = test::testBytes(kWidth, kHeight);
    const bool wide = type == OIIO::TypeDesc::HALF || type == OIIO::TypeDesc::FLOAT;
    std::vector<float> px;
    for (size_t i = 0; i < bytes.size(); i += 4) {
        for (int c = 0; c < channels; ++c) {
            const size_t from = channels == 2 && c == 1 ? 3 : static_cast<size_t>(c);
            float v = static_cast<float>(bytes[i + from]) / 255.0f;
            // 16-bit files get codes between those of bytes too.
            if (type == OIIO::TypeDesc::UINT16)
                v = static_cast<float>((bytes[i + from] * 257u + i * 37u) % 65536u) / 65535.0f;
            px.push_back(wide && from != 3 ? v * 1.5f - 0.2f : v);
        }
    }
    return px;
}

void makeInput(const std::string& path, const FileCase& c)
{
    OIIO::ImageSpec spec(static_cast<int>(kWidth), static_cast<int>(kHeight), c.channels, c.type);
    if (c.channels == 2 || c.channels == 4)
        spec.alpha_channel = c.channels - 1;
    if (c.channels == 2)
        spec.channelnames = {"Y", "A"};
    if (c.tile > 0) {
        spec.tile_width = spec.tile_height = c.tile;
        spec.tile_depth = 1;
    }
    if (*c.compression != 0)
        spec.attribute("compression", c.compression);
    if (std::string(c.ext) == "tif" && c.tile == 0)
        spec.attribute("tiff:RowsPerStrip", 8);
    const std::vector<float> px = inputPixels(c.channels, c.type);
    if (std::string(c.ext) == "pfm") {
        // The image library writes no PFM: rows of little-endian floats, bottom row first.
        std::string bytes = std::string(c.channels == 1 ? "Pf" : "PF") + "\n" + std::to_string(kWidth) + " " +
                            std::to_string(kHeight) + "\n-1.0\n";
        const size_t row = static_cast<size_t>(kWidth) * static_cast<size_t>(c.channels);
        for (uint32_t y = kHeight; y-- > 0;)
            bytes.append(reinterpret_cast<const char*>(px.data() + y * row), row * sizeof(float));
        test::writeBytes(path, bytes);
        return;
    }
    test::writeTestImage(path, spec, OIIO::TypeDesc::FLOAT, px.data());
}

// What must be the same of two outputs. A DPX header names the file it was
// written as (our temporary name, different every time); the image library
// writes the tiles of a tiled TIFF in an order of its own, different from
// run to run, so those are compared by header and pixels.
std::string comparable(const std::string& path, const FileCase& c)
{
    std::string bytes = test::fileBytes(path);
    if (std::string(c.ext) == "dpx" && bytes.size() > 136)
        bytes.replace(36, 100, 100, '\0');
    if (std::string(c.ext) == "tif" && c.tile > 0) {
        const test::ReadBack r = test::readTestImage(path);
        bytes = r.spec.serialize(OIIO::ImageSpec::SerialText, OIIO::ImageSpec::SerialDetailed);
        bytes.append(reinterpret_cast<const char*>(r.floats.data()), r.floats.size() * sizeof(float));
    }
    return bytes;
}

struct FileRun {
    Depth depth;
    InputGamma gamma;
};

// The depth and gamma the command would take for the file.
FileRun runFor(const ImageReader& reader)
{
    return {reader.eightBit() ? Depth::U8 : Depth::F32, reader.linear() ? InputGamma::Linear : InputGamma::Gamma22};
}

std::string wholeFrame(const FileCase& c, const std::string& in, const std::string& out, LookCache& looks,
                       uint64_t frameIndex, unsigned threads)
{
    ImageReader reader;
    EXPECT_EQ(reader.open(in), "");
    const FileRun run = runFor(reader);
    Frame frame;
    EXPECT_EQ(reader.read(run.depth, frame), "");
    looks.render(frame, run.gamma, frameIndex, threads);
    EXPECT_EQ(writeImage(out, frame, reader.spec(), WriteSettings{}), "");
    return comparable(out, c);
}

class StripRender : public ::testing::TestWithParam<FileCase> {};

TEST_P(StripRender, StripsGiveTheFileOfTheWholeFrame)
{
    const FileCase& c = GetParam();
    test::TempDir dir;
    const std::string in = dir / (std::string("in.") + c.ext);
    makeInput(in, c);
    LookSettings settings = defaultLook();
    settings.params.exposure = 30.0f;
    LookCache looks(settings.params);
    const std::string expected = wholeFrame(c, in, dir / (std::string("whole.") + c.ext), looks, 0, 1);
    ASSERT_FALSE(expected.empty());

    int n = 0;
    // Strips of so many rows (0: the default), each in pieces of so many
    // (0: whole) where the input is read by several handles.
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 0}, {5, 0}, {16, 0}, {0, 0}, {24, 5}, {0, 3}};
    for (const auto& [rows, piece] : sizes) {
        for (unsigned threads : {1u, 4u}) {
            const std::string out = dir / ("strips" + std::to_string(n++) + "." + c.ext);
            ImageReader reader;
            ASSERT_EQ(reader.open(in), "");
            const FileRun run = runFor(reader);
            const FileRenderResult r = streamImageFile(
                reader, looks.get(run.depth, run.gamma), out, WriteSettings{}, threads, looks.buffers(), rows,
                run.depth == Depth::F32 ? &looks.sixteenBit(run.gamma) : nullptr, piece);
            ASSERT_EQ(r.error, "") << rows << " rows, pieces of " << piece << ", " << threads << " threads";
            EXPECT_TRUE(comparable(out, c) == expected)
                << rows << " rows, pieces of " << piece << ", " << threads << " threads";
        }
    }
}

// Grain depends on the frame and the pixel's place only: the file is the
// same for any thread count, and is that of the whole-frame render.
TEST_P(StripRender, GrainIsTheSameForAnyThreadCount)
{
    const FileCase& c = GetParam();
    test::TempDir dir;
    const std::string in = dir / (std::string("in.") + c.ext);
    makeInput(in, c);
    LookSettings settings = defaultLook();
    TextureParams texture;
    texture.grain = 2.0f;
    LookCache looks(settings.params, texture);
    const std::string expected = wholeFrame(c, in, dir / (std::string("whole.") + c.ext), looks, 7, 1);
    for (unsigned threads : {1u, 3u, 8u}) {
        const std::string out = dir / ("grain" + std::to_string(threads) + "." + c.ext);
        ImageReader reader;
        ASSERT_EQ(reader.open(in), "");
        const FileRun run = runFor(reader);
        const FileRenderResult r =
            renderImageFile(reader, run.depth, run.gamma, 7, looks, out, WriteSettings{}, threads);
        ASSERT_EQ(r.error, "");
        EXPECT_TRUE(comparable(out, c) == expected) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, StripRender, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FileCase>& p) { return std::string(p.param.name); });

// Half-float files read and written in strips convert their samples on the
// way as the image library does for the whole frame: every half value, NaNs,
// infinities and subnormals among them, in colour and alpha (which passes
// through to the output as it came in).
TEST(StripRenderConversions, EveryHalfValueAsInTheWholeFrame)
{
    constexpr int kSide = 256;  // 65536 pixels, one of each code in every channel
    for (int channels : {1, 2, 3, 4}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        test::TempDir dir;
        std::vector<uint16_t> codes(static_cast<size_t>(kSide) * kSide * static_cast<size_t>(channels));
        for (size_t i = 0; i < codes.size(); ++i) {
            const size_t pixel = i / static_cast<size_t>(channels), c = i % static_cast<size_t>(channels);
            codes[i] = static_cast<uint16_t>(pixel * 40503u + c * 12345u);  // a different order in each channel
        }
        OIIO::ImageSpec spec(kSide, kSide, channels, OIIO::TypeDesc::HALF);
        if (channels == 2 || channels == 4)
            spec.alpha_channel = channels - 1;
        if (channels == 2)
            spec.channelnames = {"Y", "A"};
        spec.attribute("compression", "none");
        const std::string in = dir / "in.exr";
        test::writeTestImage(in, spec, OIIO::TypeDesc::HALF, codes.data());
        const FileCase c{"half", "exr", OIIO::TypeDesc::HALF, channels, 0, "none"};
        LookCache looks(defaultLook().params);
        const std::string expected = wholeFrame(c, in, dir / "whole.exr", looks, 0, 1);
        for (uint32_t rows : {3u, 0u}) {
            const std::string out = dir / ("strips" + std::to_string(rows) + ".exr");
            ImageReader reader;
            ASSERT_EQ(reader.open(in), "");
            const FileRun run = runFor(reader);
            const FileRenderResult r = streamImageFile(reader, looks.get(run.depth, run.gamma), out, WriteSettings{},
                                                       4, looks.buffers(), rows);
            ASSERT_EQ(r.error, "");
            EXPECT_TRUE(comparable(out, c) == expected) << rows << " rows";
        }
    }
}

// A sequence's frames in flight reserve memory by what they hold: a large
// frame that streams holds strips, far less than the whole frame, and that
// grows with the threads on the frame; a small one reserves no more than
// its whole frame.
TEST(StripRenderMemory, StreamedFramesReserveTheirStrips)
{
    const OIIO::ImageSpec large(10000, 10000, 3, OIIO::TypeDesc::HALF);
    const uint64_t whole = frameFootprint(large, Depth::F32);
    EXPECT_LT(streamedFootprint(large, Depth::F32, 1), whole / 20);
    EXPECT_LT(streamedFootprint(large, Depth::F32, 1), streamedFootprint(large, Depth::F32, 15));
    EXPECT_LT(streamedFootprint(large, Depth::F32, 15), whole / 2);
    const OIIO::ImageSpec small(64, 48, 4, OIIO::TypeDesc::UINT8);
    EXPECT_EQ(streamedFootprint(small, Depth::U8, 8), frameFootprint(small, Depth::U8));
}

// A file that ends early fails as an input, on any thread count (read by
// several handles, or in order), and leaves neither the output nor a
// temporary file behind.
TEST(StripRenderFailure, TruncatedInputLeavesNothing)
{
    for (const char* ext : {"exr", "tif", "ppm"}) {
        for (unsigned threads : {1u, 6u}) {
            test::TempDir dir;
            const std::string in = dir / (std::string("in.") + ext);
            makeInput(in, {"cut", ext, OIIO::TypeDesc::UINT16, 3, 0, "none"});
            if (std::string(ext) == "exr")
                makeInput(in, {"cut", ext, OIIO::TypeDesc::HALF, 3, 0, "none"});
            const std::string whole = test::fileBytes(in);
            test::writeBytes(in, whole.substr(0, whole.size() * 2 / 3));
            LookCache looks(defaultLook().params);
            ImageReader reader;
            ASSERT_EQ(reader.open(in), "") << ext;
            const FileRun run = runFor(reader);
            const FileRenderResult r = streamImageFile(reader, looks.get(run.depth, run.gamma), dir / "out.tif",
                                                       WriteSettings{}, threads, looks.buffers(), 4);
            EXPECT_NE(r.error, "") << ext << ", " << threads << " threads";
            EXPECT_TRUE(r.inputFailed) << ext;
            EXPECT_EQ(test::TempDir::list(dir.path()), std::set<std::string>{fileNameOf(in)}) << ext;
        }
    }
}

// 16-bit files stay in 16 bits when the 16-bit tables give what the float
// path gives through the image library's conversions: these must be the
// tables' own, every code to float and every value near a rounding tie back.
TEST(StripRenderConversions, ImageLibraryConvertsSixteenBitsAsTheTables)
{
    std::vector<uint16_t> codes(65536);
    for (size_t i = 0; i < codes.size(); ++i)
        codes[i] = static_cast<uint16_t>(i);
    std::vector<float> floats(codes.size());
    ASSERT_TRUE(OIIO::convert_image(1, 65536, 1, 1, codes.data(), OIIO::TypeDesc::UINT16, OIIO::AutoStride,
                                    OIIO::AutoStride, OIIO::AutoStride, floats.data(), OIIO::TypeDesc::FLOAT,
                                    OIIO::AutoStride, OIIO::AutoStride, OIIO::AutoStride));
    size_t wrong = 0;
    for (size_t i = 0; i < codes.size(); ++i)
        wrong += floats[i] != u16ToFloat(codes[i]) ? 1 : 0;
    EXPECT_EQ(wrong, 0u) << "codes to float";

    std::vector<float> values;
    for (int k = -1; k <= 65536; ++k) {
        float v = static_cast<float>((k + 0.5) / 65535.0);
        for (int j = 0; j < 4; ++j)
            v = std::nextafter(v, -1.0f);
        for (int j = 0; j < 9; ++j, v = std::nextafter(v, 2.0f))
            values.push_back(v);
    }
    values.push_back(std::nanf(""));
    std::vector<uint16_t> back(values.size());
    ASSERT_TRUE(OIIO::convert_image(1, static_cast<int>(values.size()), 1, 1, values.data(), OIIO::TypeDesc::FLOAT,
                                    OIIO::AutoStride, OIIO::AutoStride, OIIO::AutoStride, back.data(),
                                    OIIO::TypeDesc::UINT16, OIIO::AutoStride, OIIO::AutoStride, OIIO::AutoStride));
    wrong = 0;
    for (size_t i = 0; i < values.size(); ++i)
        wrong += back[i] != floatToU16(values[i]) ? 1 : 0;
    EXPECT_EQ(wrong, 0u) << "floats to codes";
}

}  // namespace
}  // namespace filmsim::cli
