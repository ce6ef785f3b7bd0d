// The command beside the plug-in: the same file and settings rendered by
// `filmsim render` and by the plug-in through the in-process host give the
// same bytes (8-bit) and the same floats (float EXR). The plug-in's values
// are typed in its own units here, so the command's conversion is checked too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "catalogue/Catalogue.h"
#include "host/InProcessHost.h"
#include "render/Parameters.h"

namespace filmsim::test {
namespace {

using OIIO::TypeDesc;

// One look: the command's options, and the plug-in's parameter values for it.
struct Look {
    const char* name;
    std::vector<std::string> options;
    int32_t film = 0;  // 0: the first film of the catalogue
    int32_t paper = 0;
    double inputDR = 800, exposure = 0, darkroom = 0, finalExposure = 0, filmLatitude = 0, paperLatitude = 0;
    double dmax = 500;
    HostValue filter = {1.0, 1.0, 1.0};
    bool rgb = true;
    bool indicator = false;
    int colorInfo = 2;  // of the host's input bitmap
};

std::vector<Look> looks()
{
    std::vector<Look> all;
    all.push_back(Look{"the plug-in's defaults", {"--film", "#0", "--paper", "#0", "--rgb"}});
    {
        Look l{"the command's defaults: Tri-X on Brovira-Speed 3, mono for a black-and-white film", {}};
        l.film = -395958;
        l.paper = 904919;
        l.rgb = false;
        all.push_back(l);
    }
    {
        Look l{"every slider away from its default",
               {"--film", "-395958", "--paper", "904919", "--input-range", "10", "--exposure", "1.25",
                "--print-exposure", "-0.5", "--final", "0.3", "--film-latitude", "0.75", "--paper-latitude", "-1",
                "--dmax", "2.5", "--rgb"}};
        l.film = -395958;
        l.paper = 904919;
        l.inputDR = 1000;
        l.exposure = 125;
        l.darkroom = -50;
        l.finalExposure = 30;
        l.filmLatitude = 75;
        l.paperLatitude = -100;
        l.dmax = 250;
        all.push_back(l);
    }
    {
        Look l{"mono mode through a filter on a colour paper",
               {"--film", "-395958", "--paper", "-15728", "--mono", "--filter", "1,0.6,0.2"}};
        l.film = -395958;
        l.paper = -15728;
        l.rgb = false;
        l.filter = {1.0, 0.6, 0.2};
        all.push_back(l);
    }
    {
        Look l{"reversal film with the indicator", {"--film", "164233", "--paper", "#0", "--indicator", "--exposure", "-2"}};
        l.film = 164233;
        l.indicator = true;
        l.exposure = -200;
        all.push_back(l);
    }
    {
        Look l{"gamma 1.8", {"--gamma", "1.8", "--film", "#0", "--paper", "904919", "--rgb"}};
        l.paper = 904919;
        l.colorInfo = 1;
        all.push_back(l);
    }
    return all;
}

void setLook(InProcessHost& host, const Look& l)
{
    InitFilmPaper();
    ASSERT_TRUE(host.userSet(kParamFilmID, l.film != 0 ? l.film : fsdFilms[0].nStockID));
    ASSERT_TRUE(host.userSet(kParamPaperID, l.paper != 0 ? l.paper : fsdPapers[0].nStockID));
    ASSERT_TRUE(host.userSet(kParamInputDR, l.inputDR));
    ASSERT_TRUE(host.userSet(kParamExposure, l.exposure));
    ASSERT_TRUE(host.userSet(kParamDarkroom, l.darkroom));
    ASSERT_TRUE(host.userSet(kParamFinal, l.finalExposure));
    ASSERT_TRUE(host.userSet(kParamFilmLatitude, l.filmLatitude));
    ASSERT_TRUE(host.userSet(kParamPaperLatitude, l.paperLatitude));
    ASSERT_TRUE(host.userSet(kParamDMAX, l.dmax));
    ASSERT_TRUE(host.userSetColor(kParamFilter, l.filter[0], l.filter[1], l.filter[2]));
    ASSERT_TRUE(host.userSet(kParamRGB, l.rgb ? 1.0 : 0.0));
    ASSERT_TRUE(host.userSet(kParamIndicator, l.indicator ? 1.0 : 0.0));
}

TEST(CommandBesidePlugin, EightBitPngIsTheHostsRenderByteForByte)
{
    TempDir dir;
    const uint32_t w = 97;
    const uint32_t h = 31;
    const std::vector<uint8_t> px = testBytes(w, h);
    writeTestImage(dir / "in.png", OIIO::ImageSpec(w, h, 4, TypeDesc::UINT8), TypeDesc::UINT8, px.data());

    int n = 0;
    for (const Look& l : looks()) {
        SCOPED_TRACE(l.name);
        const std::string out = dir / ("out" + std::to_string(n++) + ".png");
        std::vector<std::string> args = {"render", dir / "in.png", out};
        args.insert(args.end(), l.options.begin(), l.options.end());
        const RunResult r = runFilmsim(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const ReadBack command = readTestImage(out);
        ASSERT_EQ(command.bytes.size(), px.size());

        InProcessHost host;
        host.applyFilter();
        setLook(host, l);
        HostBitmap in(w, h, 8, 0, l.colorInfo, 12);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    in.setByte(x, y, c, px[(static_cast<size_t>(y) * w + x) * 4 + static_cast<size_t>(c)]);
        const std::optional<HostBitmap> rendered = host.renderFrame(in, 0.0);
        ASSERT_TRUE(rendered.has_value());
        size_t differing = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    differing += rendered->byteAt(x, y, c) !=
                                 command.bytes[(static_cast<size_t>(y) * w + x) * 4 + static_cast<size_t>(c)];
        EXPECT_EQ(differing, 0u);
    }
}

TEST(CommandBesidePlugin, FloatExrIsTheHostsFloatRender)
{
    TempDir dir;
    const uint32_t w = 64;
    const uint32_t h = 9;
    std::vector<float> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<float>(i % 271) / 256.0f - 0.03f;
    writeTestImage(dir / "in.exr", OIIO::ImageSpec(w, h, 4, TypeDesc::FLOAT), TypeDesc::FLOAT, px.data());

    Look l = looks()[2];
    l.colorInfo = 0;  // what an EXR file says
    const RunResult r = runFilmsim({"render", dir / "in.exr", dir / "out.exr", "--film", "-395958", "--paper",
                                    "904919", "--input-range", "10", "--exposure", "1.25", "--print-exposure", "-0.5",
                                    "--final", "0.3", "--film-latitude", "0.75", "--paper-latitude", "-1", "--dmax",
                                    "2.5", "--rgb"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const ReadBack command = readTestImage(dir / "out.exr");

    InProcessHost host;
    host.applyFilter();
    setLook(host, l);
    HostBitmap in(w, h, 32, 0, l.colorInfo, 16);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                in.setFloat(x, y, c, px[(static_cast<size_t>(y) * w + x) * 4 + static_cast<size_t>(c)]);
    const std::optional<HostBitmap> rendered = host.renderFrame(in, 0.0);
    ASSERT_TRUE(rendered.has_value());
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(rendered->floatAt(x, y, c),
                          command.floats[(static_cast<size_t>(y) * w + x) * 4 + static_cast<size_t>(c)])
                    << x << "," << y << "," << c;
}

}  // namespace
}  // namespace filmsim::test
