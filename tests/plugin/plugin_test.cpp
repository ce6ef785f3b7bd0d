// The plug-in object in the in-process host: its capabilities, the parameter
// set it declares, the handling of parameter changes (stock pop-ups and stock
// IDs in step, printing parameters following the film type), and projects
// saved and reloaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PluginTestSupport.h"
#include "curves/FilmSim.h"
#include "plugin/FxOryn.h"

namespace filmsim::test {
namespace {

class Plugin : public ::testing::Test {
protected:
    void SetUp() override { host.applyFilter(); }

    int32_t intValue(uint32_t id, double time = 0.0) const
    {
        return static_cast<int32_t>(host.valueAt(id, time).value()[0]);
    }

    // Flag words of the paper pop-up, Darkroom and PaperLatitude.
    std::vector<uint32_t> printingFlags() const
    {
        return {*host.flags(kParamPaperStock), *host.flags(kParamDarkroom), *host.flags(kParamPaperLatitude)};
    }

    InProcessHost host;
};

bool filmIsColour(int index)
{
    return (fsdFilms[index].nFlags & kFlagMono) == 0;
}

TEST(PluginObject, PropertiesAndFrameQuestions)
{
    InProcessHost host;
    const FxOryn plugin(&host);
    const FxProperties expected = {
        {"SupportsRowBytes", true},   {"SupportsR408", false},   {"SupportsR4fl", false},
        {"PreservesAlpha", true},     {"PixelIndependent", true}, {"MayRemapTime", false},
        {"EquivalentSMPTEWipeCode", int32_t{0}},
    };
    EXPECT_EQ(plugin.properties(), expected);
    EXPECT_FALSE(plugin.variesOverTime());
    EXPECT_TRUE(plugin.frameCleanup());

    const FxImageInfo input{640, 480};
    const FxRenderInfo info{3.5};
    uint32_t width = 7, height = 9;
    EXPECT_TRUE(plugin.getOutputWidth(&width, &height, input, info));
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    width = 7;
    EXPECT_FALSE(plugin.getOutputWidth(&width, nullptr, input, info));
    EXPECT_EQ(width, 7u);
    height = 9;
    EXPECT_FALSE(plugin.getOutputWidth(nullptr, &height, input, info));
    EXPECT_EQ(height, 9u);

    bool hardware = true, software = false;
    EXPECT_TRUE(plugin.frameSetup(info, input, &hardware, &software));
    EXPECT_FALSE(hardware);
    EXPECT_TRUE(software);
    EXPECT_TRUE(plugin.frameSetup(FxRenderInfo{-1.0}, FxImageInfo{0, 0}, nullptr, &software));
}

TEST(PluginObject, SecondObjectDoesNotRemakeTheCatalogue)
{
    InProcessHost first;
    first.applyFilter();
    ASSERT_EQ(g_bInitSimulators, 1);
    const char* label = fsdFilms[0].pszMenuLabel;
    const int32_t count = gnFilmCount;
    InProcessHost second;
    second.applyFilter();
    EXPECT_EQ(fsdFilms[0].pszMenuLabel, label);
    EXPECT_EQ(gnFilmCount, count);
    EXPECT_EQ(first.parameters().size(), 14u);
    EXPECT_EQ(second.parameters().size(), 14u);
}

// The parameter set as the host received it, against the table of the
// filter's parameters written out here in full.
TEST_F(Plugin, DeclaresTheFourteenParameters)
{
    struct Row {
        uint32_t id;
        const char* key;
        HostParamKind kind;
        HostValue def;
        double min, max, sliderMin, sliderMax, delta;
        uint32_t flags;
    };
    using K = HostParamKind;
    const Row table[] = {
        {9003, "FxOryn::FilmStock", K::Popup, {0, 0, 0}, 0, 0, 0, 0, 0, 16},
        {9001, "FilmID", K::IntSlider, {0, 0, 0}, 0, 999, 0, 999, 1, 290},
        {9004, "FxOryn::PaperStock", K::Popup, {0, 0, 0}, 0, 0, 0, 0, 0, 50},
        {9002, "PaperID", K::IntSlider, {0, 0, 0}, 0, 999, 0, 999, 1, 290},
        {9014, "FxOryn::InputDR", K::FloatSlider, {800, 0, 0}, 100, 1600, 100, 1600, 1, 0},
        {9005, "FxOryn::Exposure", K::FloatSlider, {0, 0, 0}, -800, 800, -800, 800, 1, 0},
        {9006, "FxOryn::Darkroom", K::FloatSlider, {0, 0, 0}, -800, 800, -800, 800, 1, 34},
        {9015, "FxOryn::Final", K::FloatSlider, {0, 0, 0}, -800, 800, -800, 800, 1, 0},
        {9007, "FxOryn::Filter", K::Color, {1, 1, 1}, 0, 0, 0, 0, 0, 0},
        {9009, "FxOryn::FilmLatitude", K::FloatSlider, {0, 0, 0}, -800, 800, -800, 800, 1, 0},
        {9010, "FxOryn::PaperLatitude", K::FloatSlider, {0, 0, 0}, -800, 800, -800, 800, 1, 34},
        {9012, "FxOryn::DMAX", K::FloatSlider, {500, 0, 0}, 0, 500, 0, 500, 1, 0},
        {9013, "FxOryn::RGB", K::Toggle, {1, 0, 0}, 0, 0, 0, 0, 0, 0},
        {9016, "FxOryn::Indicator", K::Toggle, {0, 0, 0}, 0, 0, 0, 0, 0, 0},
    };
    const std::vector<HostParameter> declared = host.parameters();
    ASSERT_EQ(declared.size(), std::size(table));
    for (size_t i = 0; i < declared.size(); ++i) {
        const Row& want = table[i];
        const HostParameter& got = declared[i];
        SCOPED_TRACE(want.key);
        EXPECT_EQ(got.id, want.id);
        const bool shownByKey = want.id == 9001 || want.id == 9002;
        EXPECT_EQ(got.name, shownByKey ? std::string(want.key) : orynStrings().localizedStringForKey(want.key));
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.defaultValue, want.def);
        EXPECT_EQ(got.value, want.def);
        EXPECT_EQ(got.minValue, want.min);
        EXPECT_EQ(got.maxValue, want.max);
        EXPECT_EQ(got.sliderMin, want.sliderMin);
        EXPECT_EQ(got.sliderMax, want.sliderMax);
        EXPECT_EQ(got.delta, want.delta);
        EXPECT_EQ(got.flags, want.flags);
    }

    // Pop-up entries: the menu labels in catalogue order.
    const std::vector<std::string> films = host.parameter(kParamFilmStock)->menuEntries;
    const std::vector<std::string> papers = host.parameter(kParamPaperStock)->menuEntries;
    ASSERT_EQ(films.size(), static_cast<size_t>(gnFilmCount));
    ASSERT_EQ(papers.size(), static_cast<size_t>(gnPaperCount));
    for (int i = 0; i < gnFilmCount; ++i)
        EXPECT_EQ(films[static_cast<size_t>(i)], fsdFilms[i].pszMenuLabel);
    for (int i = 0; i < gnPaperCount; ++i)
        EXPECT_EQ(papers[static_cast<size_t>(i)], fsdPapers[i].pszMenuLabel);
}

TEST(PluginStrings, DisplayNamesFallBackToTheKey)
{
    EXPECT_EQ(orynStrings().localizedStringForKey("FxOryn::InputDR"), "Input Range");
    EXPECT_EQ(orynStrings().localizedStringForKey("FxOryn::Indicator"), "Range Indicator");
    EXPECT_EQ(orynStrings().localizedStringForKey("FilmID"), "FilmID");
    EXPECT_EQ(orynStrings().localizedStringForKey("FxOryn::NoSuchKey"), "FxOryn::NoSuchKey");
    // Every declared key but the two stock IDs has a name of its own.
    for (const ParamDesc& p : parameterTable()) {
        if (p.id != kParamFilmID && p.id != kParamPaperID) {
            EXPECT_NE(orynStrings().localizedStringForKey(p.key), p.key);
        }
    }
}

TEST(PluginObject, WithoutHostServicesNothingIsDeclaredOrChanged)
{
    InProcessHost host;
    host.withholdProtocol(FxProtocol::ParameterCreation);
    const FxOryn plugin(&host);
    EXPECT_FALSE(plugin.addParameters());
    EXPECT_TRUE(host.parameters().empty());

    host.withholdProtocol(FxProtocol::ParameterCreation, false);
    ASSERT_TRUE(plugin.addParameters());
    ASSERT_TRUE(host.userSet(kParamFilmStock, 1.0));  // no filter applied: nobody is told
    for (FxProtocol withheld : {FxProtocol::ParameterRetrieval, FxProtocol::ParameterSetting,
                                FxProtocol::CustomParameterAction}) {
        host.withholdProtocol(withheld);
        EXPECT_TRUE(plugin.parameterChanged(kParamFilmStock));
        EXPECT_EQ(host.valueAt(kParamFilmID, 0.0).value()[0], 0.0);
        EXPECT_EQ(*host.flags(kParamDarkroom), 34u);
        host.withholdProtocol(withheld, false);
    }
    EXPECT_TRUE(plugin.parameterChanged(kParamFilmStock));
    EXPECT_EQ(host.valueAt(kParamFilmID, 0.0).value()[0], fsdFilms[1].nStockID);
}

TEST_F(Plugin, FilmPopupWritesTheStockIDAndSetsVisibility)
{
    EXPECT_EQ(printingFlags(), (std::vector<uint32_t>{50, 34, 34}));  // hidden at creation
    const int trix = indexOfStock(fsdFilms, gnFilmCount, kTriXD76);
    ASSERT_GE(trix, 0);
    ASSERT_TRUE(host.userSet(kParamFilmStock, trix));
    EXPECT_EQ(intValue(kParamFilmID), -395958);  // outside the slider's range, stored as it is
    EXPECT_EQ(printingFlags(), (std::vector<uint32_t>{0, 0, 0}));

    // Every film: the ID follows, and the printing parameters show for negatives only.
    for (int i = gnFilmCount - 1; i >= 0; --i) {
        SCOPED_TRACE(fsdFilms[i].pszMenuLabel);
        ASSERT_TRUE(host.userSet(kParamFilmStock, i));
        EXPECT_EQ(intValue(kParamFilmID), fsdFilms[i].nStockID);
        const uint32_t expected = filmIsColour(i) ? 2u : 0u;
        EXPECT_EQ(printingFlags(), (std::vector<uint32_t>{expected, expected, expected}));
    }
}

TEST_F(Plugin, StockIDsSelectTheirPopupEntries)
{
    ASSERT_GT(gnFilmCount, 5);
    ASSERT_TRUE(host.userSet(kParamFilmID, fsdFilms[5].nStockID));
    EXPECT_EQ(intValue(kParamFilmStock), 5);
    const uint32_t expected = filmIsColour(5) ? 2u : 0u;
    EXPECT_EQ(printingFlags(), (std::vector<uint32_t>{expected, expected, expected}));

    // An ID no film has selects the first entry, and the first film's visibility.
    ASSERT_TRUE(host.userSet(kParamFilmID, 12345));
    EXPECT_EQ(intValue(kParamFilmStock), 0);
    const uint32_t first = filmIsColour(0) ? 2u : 0u;
    EXPECT_EQ(printingFlags(), (std::vector<uint32_t>{first, first, first}));

    // The paper: ID and pop-up in step both ways; visibility never touched.
    const int brovira = indexOfStock(fsdPapers, gnPaperCount, kBrovira3);
    ASSERT_GE(brovira, 0);
    ASSERT_TRUE(host.userSet(kParamFilmStock, indexOfStock(fsdFilms, gnFilmCount, kEktachrome100D)));
    ASSERT_EQ(printingFlags(), (std::vector<uint32_t>{2, 2, 2}));
    ASSERT_TRUE(host.userSet(kParamPaperID, kBrovira3));
    EXPECT_EQ(intValue(kParamPaperStock), brovira);
    ASSERT_TRUE(host.userSet(kParamPaperStock, gnPaperCount - 1));
    EXPECT_EQ(intValue(kParamPaperID), fsdPapers[gnPaperCount - 1].nStockID);
    ASSERT_TRUE(host.userSet(kParamPaperID, 77));
    EXPECT_EQ(intValue(kParamPaperStock), 0);
    EXPECT_EQ(printingFlags(), (std::vector<uint32_t>{2, 2, 2}));
}

// A pop-up value that names no entry (the host stores what it is given) is
// handled as a failed read: nothing changes.
TEST_F(Plugin, PopupValueOutsideItsMenuChangesNothing)
{
    ASSERT_TRUE(host.userSet(kParamFilmID, kTriXD76));
    ASSERT_TRUE(host.userSet(kParamPaperID, kBrovira3));
    const std::vector<uint32_t> flagsBefore = printingFlags();
    for (double bad : {-1.0, static_cast<double>(gnFilmCount), 1e6}) {
        ASSERT_TRUE(host.userSet(kParamFilmStock, bad));
        EXPECT_EQ(intValue(kParamFilmID), kTriXD76);
        EXPECT_EQ(printingFlags(), flagsBefore);
    }
    for (double bad : {-5.0, static_cast<double>(gnPaperCount)}) {
        ASSERT_TRUE(host.userSet(kParamPaperStock, bad));
        EXPECT_EQ(intValue(kParamPaperID), kBrovira3);
    }
}

// Reads and writes of the change handler happen at the user's current time.
TEST_F(Plugin, ChangesWorkAtTheCurrentTime)
{
    ASSERT_TRUE(host.userSetKeyframe(kParamFilmID, 0.0, {static_cast<double>(kEktachrome100D), 0, 0}));
    ASSERT_TRUE(host.userSetKeyframe(kParamFilmID, 10.0, {static_cast<double>(kEktachrome100D), 0, 0}));
    host.setCurrentTime(10.0);
    const int trix = indexOfStock(fsdFilms, gnFilmCount, kTriXD76);
    ASSERT_TRUE(host.userSet(kParamFilmStock, trix));
    EXPECT_EQ(intValue(kParamFilmID, 10.0), kTriXD76);
    EXPECT_EQ(intValue(kParamFilmID, 0.0), kEktachrome100D);
    EXPECT_EQ(intValue(kParamFilmStock, 10.0), trix);
}

TEST_F(Plugin, TwoInstancesKeepTheirOwnParameters)
{
    InProcessHost other;
    other.applyFilter();
    ASSERT_TRUE(host.userSet(kParamFilmID, kTriXD76));
    ASSERT_TRUE(other.userSet(kParamFilmID, kEktachrome100D));
    ASSERT_TRUE(other.userSet(kParamExposure, 150.0));
    EXPECT_EQ(intValue(kParamFilmID), kTriXD76);
    EXPECT_EQ(host.valueAt(kParamExposure, 0.0).value()[0], 0.0);
    EXPECT_EQ(printingFlags(), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(*other.flags(kParamPaperStock), 2u);
}

TEST_F(Plugin, ProjectReloadsFromTheStockIDs)
{
    ASSERT_TRUE(host.userSet(kParamFilmStock, indexOfStock(fsdFilms, gnFilmCount, kTriXD76)));
    ASSERT_TRUE(host.userSet(kParamPaperStock, indexOfStock(fsdPapers, gnPaperCount, kBrovira3)));
    ASSERT_TRUE(host.userSet(kParamExposure, 125.5));
    ASSERT_TRUE(host.userSetKeyframe(kParamFinal, 2.0, {-40.0, 0, 0}));
    ASSERT_TRUE(host.userSetKeyframe(kParamFinal, 4.0, {60.25, 0, 0}));
    const std::string project = host.saveProject();
    EXPECT_NE(project.find("9001 value -395958"), std::string::npos) << project;
    EXPECT_EQ(project.find("\n9003 "), std::string::npos) << project;  // the film pop-up is not saved

    InProcessHost reloaded;
    reloaded.applyFilter();
    ASSERT_TRUE(reloaded.loadProject(project));
    EXPECT_EQ(reloaded.saveProject(), project);
    EXPECT_EQ(reloaded.valueAt(kParamFilmStock, 0.0), host.valueAt(kParamFilmStock, 0.0));
    EXPECT_EQ(reloaded.valueAt(kParamPaperStock, 0.0), host.valueAt(kParamPaperStock, 0.0));
    EXPECT_EQ(reloaded.valueAt(kParamFinal, 3.0).value()[0], -40.0);
    const HostBitmap in = testFrame(9, 4, 8, 0, 2);
    for (double t : {0.0, 4.0})
        EXPECT_EQ(reloaded.renderFrame(in, t)->bytes(), host.renderFrame(in, t)->bytes());
}

TEST_F(Plugin, ProjectWithTheFilmIDAloneSetsThePopup)
{
    const int trix = indexOfStock(fsdFilms, gnFilmCount, kTriXD76);
    ASSERT_TRUE(host.loadProject("filmsim-project 1\n9001 value -395958 0 0\n"));
    EXPECT_EQ(intValue(kParamFilmStock), trix);
    EXPECT_EQ(printingFlags(), (std::vector<uint32_t>{0, 0, 0}));

    // Malformed texts change nothing.
    const std::string before = host.saveProject();
    for (const char* bad : {"", "9001 value 1 0 0\n", "filmsim-project 1\n9001 value 1 0\n",
                            "filmsim-project 1\n9001 value x 0 0\n", "filmsim-project 1\n9001 value 1.5 0 0\n",
                            "filmsim-project 1\n9001 value 1 0 0\n9001 value 2 0 0\n"}) {
        EXPECT_FALSE(host.loadProject(bad)) << bad;
        EXPECT_EQ(host.saveProject(), before);
    }
    // A parameter the filter does not have is skipped.
    EXPECT_TRUE(host.loadProject("filmsim-project 1\n4242 value 1 0 0\n"));
    EXPECT_EQ(host.saveProject(), before);
}

TEST(HostStore, ValuesByTimeAndKind)
{
    InProcessHost host;
    host.applyFilter();
    FxParameterRetrievalAPI* get = host.apiForProtocol<FxParameterRetrievalAPI>();
    FxParameterSettingAPI* set = host.apiForProtocol<FxParameterSettingAPI>();
    ASSERT_NE(get, nullptr);
    ASSERT_NE(set, nullptr);

    ASSERT_TRUE(host.userSetKeyframe(kParamExposure, 1.0, {-100.0, 0, 0}));
    ASSERT_TRUE(host.userSetKeyframe(kParamExposure, 3.0, {250.0, 0, 0}));
    const std::pair<double, double> expected[] = {{0.0, -100.0}, {1.0, -100.0}, {2.9, -100.0}, {3.0, 250.0}, {9.0, 250.0}};
    for (const auto& [time, value] : expected) {
        double v = 0;
        ASSERT_TRUE(get->getFloatValue(&v, kParamExposure, time));
        EXPECT_EQ(v, value) << time;
    }

    // Getters of the wrong kind, unknown IDs and null pointers fail and write nothing.
    int32_t i = 17;
    double d = 17;
    bool b = true;
    EXPECT_FALSE(get->getIntValue(&i, kParamExposure, 0.0));
    EXPECT_FALSE(get->getFloatValue(&d, kParamFilmID, 0.0));
    EXPECT_FALSE(get->getBoolValue(&b, 4242, 0.0));
    EXPECT_FALSE(get->getRedValue(&d, &d, nullptr, kParamFilter, 0.0));
    EXPECT_FALSE(get->getIntValue(nullptr, kParamFilmID, 0.0));
    EXPECT_EQ(i, 17);
    EXPECT_EQ(d, 17.0);
    EXPECT_TRUE(b);

    // Integers set by the filter are stored unchanged, and the filter is not told.
    ASSERT_TRUE(set->setIntValue(-2000000000, kParamFilmID, 0.0));
    ASSERT_TRUE(get->getIntValue(&i, kParamFilmID, 5.0));
    EXPECT_EQ(i, -2000000000);
    EXPECT_EQ(host.valueAt(kParamFilmStock, 0.0).value()[0], 0.0);
    EXPECT_FALSE(set->setIntValue(1, kParamExposure, 0.0));
    EXPECT_FALSE(set->setParameterFlags(2, 4242));

    // The user path refuses values an integer parameter cannot hold.
    EXPECT_FALSE(host.userSet(kParamFilmID, 0.5));
    EXPECT_FALSE(host.userSet(kParamFilmID, 3e9));
    EXPECT_FALSE(host.userSet(4242, 1.0));
}

}  // namespace
}  // namespace filmsim::test
