// Real photographs through the command, judged as a user would judge them:
// the default look has a real black and a real white and is grey; every
// modelled colour reversal film has a slide film's mid-scale contrast, its own
// palette, a neutral grey when it is daylight-balanced and a blue cast when a
// tungsten film is given daylight. The photographs are small crops of
// scikit-image's sample images (tests/photos/README.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <array>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "catalogue/Catalogue.h"

namespace filmsim::test {
namespace {

using OIIO::TypeDesc;

const std::vector<std::string> kPhotos = {"astronaut.png", "chelsea.png", "coffee.png"};
// The ones with a white and a black in them (the cat's close-up has neither).
const std::vector<std::string> kFullRange = {"astronaut.png", "coffee.png"};

std::string photo(const std::string& name)
{
    return std::string(FILMSIM_PHOTOS) + "/" + name;
}

// The value below which `fraction` of the samples lie.
double percentile(std::vector<uint8_t> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    return values[at];
}

double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return sum / static_cast<double>(a.size());
}

TEST(Photographs, TheDefaultLookHasABlackAWhiteAndIsGrey)
{
    TempDir dir;
    std::vector<std::string> args = {"render"};
    for (const std::string& p : kPhotos)
        args.push_back(photo(p));
    args.insert(args.end(), {"-o", dir / "out", "-q"});
    const RunResult r = runFilmsim(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& p : kPhotos) {
        SCOPED_TRACE(p);
        const ReadBack out = readTestImage(dir / ("out/" + p));
        ASSERT_EQ(out.spec.nchannels, 3);
        std::vector<uint8_t> grey;
        for (size_t i = 0; i + 2 < out.bytes.size(); i += 3) {
            ASSERT_EQ(out.bytes[i], out.bytes[i + 1]) << "pixel " << i / 3;
            ASSERT_EQ(out.bytes[i + 2], out.bytes[i + 1]) << "pixel " << i / 3;
            grey.push_back(out.bytes[i + 1]);
        }
        if (std::find(kFullRange.begin(), kFullRange.end(), p) == kFullRange.end())
            continue;
        EXPECT_LT(percentile(grey, 0.01), 10.0);
        EXPECT_GT(percentile(grey, 0.99), 230.0);
    }
}

// Every colour reversal film of the catalogue by label, the measured
// Ektachrome 100D first.
struct Reversal {
    std::string label;
    int32_t id;
    bool tungsten;
};

std::vector<Reversal> reversalFilms()
{
    InitFilmPaper();
    std::vector<Reversal> films;
    for (int i = 0; i < gnFilmCount; ++i) {
        const _FilmSimDef& r = fsdFilms[i];
        if ((r.nFlags & kFlagMono) != 0)
            continue;
        const std::string name = r.pszName;
        const bool tungsten = name.find("100T") != std::string::npos || name.find("64T") != std::string::npos ||
                              name.find("Kodachrome 40") != std::string::npos;
        Reversal f{r.pszMenuLabel, r.nStockID, tungsten};
        if (r.nStockID == 164233)
            films.insert(films.begin(), f);
        else
            films.push_back(f);
    }
    return films;
}

// One render of the photographs, a mid-scale ramp and an 18% grey patch
// through `film`.
struct FilmRender {
    std::vector<std::vector<uint8_t>> photos;
    double gradient = 0;          // d log(out) / d log(in) of green around 18% grey
    std::array<int, 3> grey = {};  // 18% grey, 8-bit
};

FilmRender renderFilm(const TempDir& dir, const Reversal& film)
{
    FilmRender fr;
    const std::string folder = dir / std::to_string(film.id);
    // 18% grey in linear light, half a stop either side.
    const float ramp[6] = {0.18f / std::sqrt(2.0f), 0.18f / std::sqrt(2.0f), 0.18f / std::sqrt(2.0f),
                           0.18f * std::sqrt(2.0f), 0.18f * std::sqrt(2.0f), 0.18f * std::sqrt(2.0f)};
    writeTestImage(dir / "ramp.exr", OIIO::ImageSpec(2, 1, 3, TypeDesc::FLOAT), TypeDesc::FLOAT, ramp);
    const uint8_t grey8 = static_cast<uint8_t>(std::lround(255.0 * std::pow(0.18, 1.0 / 2.2)));
    const uint8_t patch[3] = {grey8, grey8, grey8};
    writeTestImage(dir / "grey.png", OIIO::ImageSpec(1, 1, 3, TypeDesc::UINT8), TypeDesc::UINT8, patch);

    std::vector<std::string> args = {"render", dir / "ramp.exr", dir / "grey.png"};
    for (const std::string& p : kPhotos)
        args.push_back(photo(p));
    args.insert(args.end(), {"-o", folder, "-q", "--film", std::to_string(film.id)});
    const RunResult r = runFilmsim(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& p : kPhotos)
        fr.photos.push_back(readTestImage(folder + "/" + p).bytes);
    const ReadBack rampOut = readTestImage(folder + "/ramp.exr");
    if (rampOut.floats.size() == 6)
        fr.gradient = std::log(rampOut.floats[4] / rampOut.floats[1]) / std::log(2.0);
    const ReadBack greyOut = readTestImage(folder + "/grey.png");
    if (greyOut.bytes.size() == 3)
        fr.grey = {greyOut.bytes[0], greyOut.bytes[1], greyOut.bytes[2]};
    return fr;
}

TEST(Photographs, ModelledReversalFilmsBehaveLikeSlideFilmsAndDifferFromEachOther)
{
    const std::vector<Reversal> films = reversalFilms();
    ASSERT_EQ(films.size(), 7u);
    ASSERT_EQ(films[0].id, 164233);
    TempDir dir;
    std::vector<FilmRender> renders;
    for (const Reversal& f : films)
        renders.push_back(renderFilm(dir, f));

    // The measured film: what the bounds below are taken from.
    const FilmRender& ektachrome = renders[0];
    const int ektachromeSpread = std::max(std::abs(ektachrome.grey[0] - ektachrome.grey[1]),
                                          std::abs(ektachrome.grey[2] - ektachrome.grey[1]));

    for (size_t i = 1; i < films.size(); ++i) {
        const FilmRender& f = renders[i];
        SCOPED_TRACE(films[i].label + ": gradient " + std::to_string(f.gradient) + ", 18% grey " +
                     std::to_string(f.grey[0]) + " " + std::to_string(f.grey[1]) + " " + std::to_string(f.grey[2]));
        EXPECT_GE(f.gradient, 0.75 * ektachrome.gradient);
        EXPECT_LE(f.gradient, 1.4 * ektachrome.gradient);
        if (films[i].tungsten) {
            // Daylight through a tungsten-balanced film: blue, as without a conversion filter.
            EXPECT_GT(f.grey[2], f.grey[1] + 15);
            EXPECT_GT(f.grey[1], f.grey[0]);
        } else {
            // A daylight film keeps grey as neutral as the measured Ektachrome does.
            EXPECT_LE(std::abs(f.grey[0] - f.grey[1]), ektachromeSpread);
            EXPECT_LE(std::abs(f.grey[2] - f.grey[1]), ektachromeSpread);
        }
    }
    // Each a palette of its own: at least 6 levels apart on average on every photograph.
    for (size_t i = 1; i < films.size(); ++i) {
        for (size_t j = i + 1; j < films.size(); ++j) {
            for (size_t p = 0; p < kPhotos.size(); ++p) {
                const double d = meanDifference(renders[i].photos[p], renders[j].photos[p]);
                EXPECT_GE(d, 6.0) << films[i].label << " and " << films[j].label << " on " << kPhotos[p];
            }
        }
    }
}

}  // namespace
}  // namespace filmsim::test
