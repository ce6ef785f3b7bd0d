// Contact sheets: the grid holds each stock's rendering in order, with its
// caption, whatever the number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

#include "catalogue/Catalogue.h"
#include "plots/ContactSheet.h"
#include "tests/plots/PictureReading.h"

using namespace filmsim;
using namespace filmsim::plots;

namespace {

// A thumbnail of `w` by `h` pixels: a grey ramp from left to right.
std::vector<float> ramp(uint32_t w, uint32_t h)
{
    std::vector<float> px(static_cast<size_t>(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            float* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = p[1] = p[2] = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
            p[3] = 1.0f;
        }
    }
    return px;
}

// One entry per film #first.. of the catalogue, on the first paper.
std::vector<SheetEntry> films(int first, int count)
{
    InitFilmPaper();
    std::vector<SheetEntry> out;
    for (int i = first; i < first + count; ++i) {
        SheetEntry e;
        e.params.filmID = fsdFilms[i].nStockID;
        e.params.paperID = fsdPapers[0].nStockID;
        e.label = fsdFilms[i].pszMenuLabel;
        e.stockID = fsdFilms[i].nStockID;
        out.push_back(e);
    }
    return out;
}

// The render's 8-bit value of one component of a thumbnail pixel.
int expectedByte(const SheetEntry& e, const std::vector<float>& px, uint32_t w, uint32_t x, uint32_t y, int c)
{
    float one[4];
    std::copy_n(&px[(static_cast<size_t>(y) * w + x) * 4], 4, one);
    const BakedLook look(e.params, Depth::F32, InputGamma::Gamma22);
    const BitmapView v{one, 1, 1, 16, false};
    applyLook(look, v, v);
    return static_cast<int>(std::clamp(one[c], 0.0f, 1.0f) * 255.0f + 0.5f);
}

}  // namespace

TEST(ContactSheet, ThumbnailsInOrderWithTheirCaptions)
{
    const uint32_t w = 64, h = 36;
    std::vector<float> px = ramp(w, h);
    const BitmapView thumb{px.data(), w, h, w * 16, false};
    // Films of different speeds: every thumbnail differs from the others.
    const std::vector<SheetEntry> entries = films(0, 7);
    SheetOptions options;
    options.columns = 3;
    options.title = "seven films";

    const Picture png = drawSheet(thumb, entries, Format::Png, options);
    // No label fits 64 pixels: each is broken in two lines, then the ID.
    const SheetLayout layout = sheetLayout(entries.size(), 64, 36, 3, 3);
    EXPECT_EQ(layout.rows, 3);
    EXPECT_EQ(png.width, layout.width);
    EXPECT_EQ(png.height, layout.height);
    const PngImage img = decodePng(png.bytes);
    ASSERT_EQ(img.width, layout.width);
    ASSERT_EQ(img.height, layout.height);

    for (size_t i = 0; i < entries.size(); ++i) {
        for (uint32_t x : {4u, 32u, 60u}) {
            const int want = expectedByte(entries[i], px, w, x, 18, 1);
            EXPECT_NEAR(img.green(layout.cellX(i) + static_cast<int>(x), layout.cellY(i) + 18), want, 1)
                << "thumbnail " << i << " at x " << x;
        }
        // Caption ink under the thumbnail, on the dark ground.
        int ink = 0;
        for (int y = layout.captionY(i, 0) - 9; y <= layout.captionY(i, 0); ++y) {
            for (int x = layout.cellX(i); x < layout.cellX(i) + 64; ++x)
                ink += img.green(x, y) > 128 ? 1 : 0;
        }
        EXPECT_GT(ink, 20) << "caption of thumbnail " << i;
    }

    const std::string svg = drawSheet(thumb, entries, Format::Svg, options).bytes;
    const std::vector<std::string> texts = svgTexts(svg);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "seven films"), texts.end());
    for (const SheetEntry& e : entries) {
        const std::string id = "ID " + std::to_string(e.stockID);
        EXPECT_NE(std::find(texts.begin(), texts.end(), id), texts.end()) << id;
    }
}

TEST(ContactSheet, FullLabelAtThumbnailWidthAndTriXCaption)
{
    InitFilmPaper();
    const int trix = findSim(-395958, fsdFilms, gnFilmCount);
    std::vector<float> px = ramp(320, 8);
    const BitmapView thumb{px.data(), 320, 8, 320 * 16, false};
    const std::vector<SheetEntry> entries = films(trix, 1);
    const std::string svg = drawSheet(thumb, entries, Format::Svg).bytes;
    const std::vector<std::string> texts = svgTexts(svg);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "BN Kodak Tri-X Pan (TX) - D-76 11min 68F (9.7)"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "ID -395958"), texts.end());
}

TEST(ContactSheet, LongLabelsAreFittedToTheThumbnail)
{
    InitFilmPaper();
    int longest = 0;
    for (int i = 0; i < gnFilmCount; ++i) {
        if (std::strlen(fsdFilms[i].pszMenuLabel) > std::strlen(fsdFilms[longest].pszMenuLabel))
            longest = i;
    }
    const std::string label = fsdFilms[longest].pszMenuLabel;
    const size_t cut = label.find(" - ");
    ASSERT_NE(cut, std::string::npos);

    std::vector<float> px = ramp(200, 20);
    const BitmapView thumb{px.data(), 200, 20, 200 * 16, false};
    const std::vector<SheetEntry> entries = films(longest, 1);
    const std::string svg = drawSheet(thumb, entries, Format::Svg).bytes;
    const std::vector<std::string> texts = svgTexts(svg);
    // Too long for 200 pixels at any size: broken at " - " into its two parts.
    EXPECT_NE(std::find(texts.begin(), texts.end(), label.substr(0, cut)), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), label.substr(cut + 3)), texts.end());

    // No caption line is wider than its thumbnail.
    Canvas measure(Format::Png, 1, 1, "");
    static const std::regex sized("<text x=\"[^\"]*\" y=\"[^\"]*\" font-size=\"([^\"]*)\"[^>]*>([^<]*)</text>");
    int lines = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), sized); it != std::sregex_iterator(); ++it) {
        ++lines;
        EXPECT_LE(measure.textWidth((*it)[2].str(), std::stod((*it)[1])), 200.0) << (*it)[2];
    }
    EXPECT_EQ(lines, 3);
}

// Down to the smallest thumbnail, no caption line runs into the next
// column: the stock ID too is cut to the thumbnail's width.
TEST(ContactSheet, NarrowThumbnailsKeepEveryCaptionLineWithinThem)
{
    InitFilmPaper();
    Canvas measure(Format::Png, 1, 1, "");
    static const std::regex sized("<text x=\"[^\"]*\" y=\"[^\"]*\" font-size=\"([^\"]*)\"[^>]*>([^<]*)</text>");
    for (uint32_t width : {16u, 40u, 60u}) {
        SCOPED_TRACE(width);
        std::vector<float> px = ramp(width, 8);
        const BitmapView thumb{px.data(), width, 8, width * 16, false};
        SheetOptions options;
        options.title = "a title far wider than a sheet of three narrow thumbnails can show";
        const std::string svg = drawSheet(thumb, films(0, 3), Format::Svg, options).bytes;
        int lines = 0;
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), sized); it != std::sregex_iterator(); ++it) {
            const double size = std::stod((*it)[1]);
            if (lines++ == 0) {
                // The title, cut to the sheet's width less its margins.
                const SheetLayout layout = sheetLayout(3, static_cast<int>(width), 8, 0, 3);
                EXPECT_LE(measure.textWidth((*it)[2].str(), size, true), layout.width - 32) << (*it)[2];
                EXPECT_EQ((*it)[2].str().rfind("a t", 0), 0u) << (*it)[2];
                continue;
            }
            EXPECT_LE(measure.textWidth((*it)[2].str(), size), width) << (*it)[2];
        }
        EXPECT_GE(lines, 7);
    }
}

TEST(ContactSheet, ThreadsChangeNothingButTheTime)
{
    std::vector<float> px = ramp(40, 24);
    const BitmapView thumb{px.data(), 40, 24, 40 * 16, false};
    const std::vector<SheetEntry> entries = films(10, 12);
    std::vector<std::string> pictures;
    for (unsigned threads : {1u, 5u, 32u}) {
        SheetOptions options;
        options.threads = threads;
        std::atomic<size_t> calls{0};
        size_t last = 0;
        options.progress = [&](size_t done) {
            ++calls;
            last = std::max(last, done);
        };
        pictures.push_back(drawSheet(thumb, entries, Format::Png, options).bytes);
        EXPECT_EQ(calls.load(), entries.size()) << threads << " threads";
        EXPECT_EQ(last, entries.size());
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_EQ(pictures[0], pictures[2]);
}

TEST(ContactSheet, EightBitThumbnailsUseTheEightBitLook)
{
    InitFilmPaper();
    std::vector<uint8_t> px(16 * 4 * 4);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>((i / 4 % 16) * 16);
    const BitmapView thumb{px.data(), 16, 4, 16 * 4, false};
    const std::vector<SheetEntry> entries = films(3, 1);
    SheetOptions options;
    options.depth = Depth::U8;
    const PngImage img = decodePng(drawSheet(thumb, entries, Format::Png, options).bytes);
    const SheetLayout layout = sheetLayout(1, 16, 4, 0, 2);

    std::vector<uint8_t> want = px;
    const BakedLook look(entries[0].params, Depth::U8, InputGamma::Gamma22);
    const BitmapView v{want.data(), 16, 4, 16 * 4, false};
    applyLook(look, v, v);
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(img.green(layout.cellX(0) + x, layout.cellY(0) + 1), want[static_cast<size_t>(x) * 4 + 1]) << x;
}

TEST(ContactSheet, RefusesWhatItCannotDraw)
{
    std::vector<float> px = ramp(8, 8);
    const BitmapView thumb{px.data(), 8, 8, 8 * 16, false};
    EXPECT_THROW(drawSheet(thumb, {}, Format::Png), std::runtime_error);
    const BitmapView empty{nullptr, 0, 0, 0, false};
    EXPECT_THROW(drawSheet(empty, films(0, 1), Format::Png), std::runtime_error);
    const BitmapView shortRows{px.data(), 8, 8, 8 * 4, false};
    EXPECT_THROW(drawSheet(shortRows, films(0, 1), Format::Png), std::runtime_error);
}
