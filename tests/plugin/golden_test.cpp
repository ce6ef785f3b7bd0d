// Reference renders: small fixed frames of every pixel format rendered through
// the in-process host for a handful of films, papers and settings, compared
// byte for byte with the outputs kept in tests/plugin/golden/.
//
// The fixtures change only on purpose. To write them anew after a deliberate
// change of the look, run from the build folder
//     FILMSIM_REGEN_GOLDEN=1 tests/plugin/plugin_tests --gtest_filter='Golden*'
// and review the diff of tests/plugin/golden/ before committing it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PluginTestSupport.h"

namespace filmsim::test {
namespace {

struct GoldenCase {
    const char* name;
    Settings settings;
    bool userSetsLook;     // false: a fresh instance, every parameter at its default
    int filmPopup = -1;    // >= 0: the film and paper are chosen in the pop-ups instead
    int paperPopup = -1;
    int32_t pixelFormat = 0;
    int32_t colorInfo = 2;
};

std::vector<GoldenCase> goldenCases()
{
    std::vector<GoldenCase> cases;
    cases.push_back({"fresh-instance", {}, false});

    Settings s;
    s.film = kTriXD76;
    s.paper = kBrovira3;
    s.rgb = false;
    s.exposure = 150;
    s.filmLatitude = -120;
    cases.push_back({"trix-brovira-mono", s, true, -1, -1, kFxPixelFormatARGB, 2});

    s = Settings{};
    s.film = kEktachrome100D;
    s.paper = kCrystalArchive;
    s.indicator = true;
    s.inputDR = 1400;
    s.exposure = -250;
    cases.push_back({"ektachrome-indicator", s, true, -1, -1, 0, 0});

    s = Settings{};
    s.film = kTriXD76;
    s.paper = kCrystalArchive;
    s.dmax = 200;
    s.darkroom = -60;
    s.paperLatitude = 150;
    s.finalExposure = 35;
    s.inputDR = 1200;
    s.filter = {1.0, 0.3, 0.2};
    cases.push_back({"trix-crystal-filter", s, true, -1, -1, kFxPixelFormatARGB, 1});

    s = Settings{};
    s.film = kEktachrome100D;
    s.paper = kBrovira3;
    s.rgb = false;
    s.filter = {0.2, 1.0, 0.4};
    s.filmLatitude = 200;
    s.finalExposure = -80;
    cases.push_back({"ektachrome-mono-filter", s, true, -1, -1, 0, 1});

    s = Settings{};
    s.film = kTriXD76;
    s.paper = kBrovira3;
    s.rgb = false;
    s.indicator = true;
    s.inputDR = 1600;
    s.exposure = -300;
    s.darkroom = 90;
    s.paperLatitude = -100;
    s.dmax = 0;
    cases.push_back({"trix-brovira-indicator-mono", s, true, -1, -1, 0, 2});

    s = Settings{};
    s.exposure = 60;
    s.filmLatitude = 80;
    cases.push_back({"popup-choice", s, true, gnFilmCount - 1, gnPaperCount / 2, kFxPixelFormatARGB, 2});
    return cases;
}

std::string fixturePath(const std::string& name)
{
    return std::string(FILMSIM_GOLDEN_DIR) + "/" + name + ".hex";
}

std::string hexRows(const std::vector<uint8_t>& bytes, size_t rowLength)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
        if ((i + 1) % rowLength == 0)
            out.push_back('\n');
    }
    return out;
}

// The bytes of a fixture, its comment lines left out; false when it cannot be read.
bool readFixture(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream file(path);
    if (!file)
        return false;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line.size() % 2 != 0)
            return false;
        for (size_t i = 0; i < line.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
    }
    return true;
}

bool regenerating()
{
    const char* v = std::getenv("FILMSIM_REGEN_GOLDEN");
    return v != nullptr && std::string(v) == "1";
}

TEST(Golden, RendersMatchTheirFixtures)
{
    InitFilmPaper();
    ASSERT_GT(gnFilmCount, 0);
    constexpr uint32_t kWidth = 12, kHeight = 6;
    for (const GoldenCase& c : goldenCases()) {
        InProcessHost host;
        host.applyFilter();
        if (c.userSetsLook)
            setLook(host, c.settings);
        if (c.filmPopup >= 0) {
            ASSERT_TRUE(host.userSet(kParamFilmStock, c.filmPopup));
            ASSERT_TRUE(host.userSet(kParamPaperStock, c.paperPopup));
        }
        for (uint32_t depth : {8u, 32u}) {
            const std::string name = std::string(c.name) + (depth == 8 ? "-u8" : "-f32");
            SCOPED_TRACE(name);
            const HostBitmap in = testFrame(kWidth, kHeight, depth, c.pixelFormat, c.colorInfo, 12);
            HostBitmap out(kWidth, kHeight, depth, c.pixelFormat, c.colorInfo, 20, 0xEE);
            ASSERT_TRUE(host.renderFrame(in, out, 1.0));
            const std::vector<uint8_t> got = pixelBytes(out);
            const size_t rowLength = kWidth * 4 * (depth / 8);

            if (regenerating()) {
                std::ofstream file(fixturePath(name));
                file << "# " << name << ": " << kWidth << "x" << kHeight << ", depth " << depth << ", pixel format "
                     << c.pixelFormat << ", colour info " << c.colorInfo << "; one line per row\n"
                     << hexRows(got, rowLength);
                ASSERT_TRUE(file.good()) << fixturePath(name);
                continue;
            }
            std::vector<uint8_t> want;
            ASSERT_TRUE(readFixture(fixturePath(name), want))
                << fixturePath(name) << " is missing or damaged; see the header of golden_test.cpp";
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(int(got[i]), int(want[i]))
                    << "first difference at row " << i / rowLength << ", byte " << i % rowLength;
            }
        }
    }
}

}  // namespace
}  // namespace filmsim::test
