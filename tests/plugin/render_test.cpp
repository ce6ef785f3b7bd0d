// The frame render through the plug-in: parameters read at the frame's time
// with their fallbacks, the chain settings and weights they give, the tone
// tables' worked values, and the pixel loops' handling of formats, rows,
// alpha, shared buffers and frames that cannot be rendered.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "PluginTestSupport.h"
#include "plugin/FxOryn.h"
#include "render/Look.h"
#include "render/PixelLoops.h"
#include "simulation/SimManager.h"

namespace filmsim::test {
namespace {

// A retrieval that passes reads on to the host's, except that it fails for
// one ID (or all); a failing read scribbles over its outputs first, which a
// caller must not take for a value.
class FailingRetrieval final : public FxParameterRetrievalAPI {
public:
    static constexpr uint32_t kAll = 0xFFFFFFFFu;

    FailingRetrieval(FxParameterRetrievalAPI& inner, uint32_t failing) : m_inner(inner), m_failing(failing) {}

    bool getIntValue(int32_t* v, uint32_t id, double t) override
    {
        if (fails(id))
            return *v = 4711, false;
        return m_inner.getIntValue(v, id, t);
    }
    bool getFloatValue(double* v, uint32_t id, double t) override
    {
        if (fails(id))
            return *v = 4711.0, false;
        return m_inner.getFloatValue(v, id, t);
    }
    bool getBoolValue(bool* v, uint32_t id, double t) override
    {
        if (fails(id))
            return *v = true, false;
        return m_inner.getBoolValue(v, id, t);
    }
    bool getRedValue(double* r, double* g, double* b, uint32_t id, double t) override
    {
        if (fails(id))
            return *r = *g = *b = 0.25, false;
        return m_inner.getRedValue(r, g, b, id, t);
    }

private:
    bool fails(uint32_t id) const { return m_failing == kAll || id == m_failing; }

    FxParameterRetrievalAPI& m_inner;
    uint32_t m_failing;
};

bool sameParams(const LookParams& a, const LookParams& b)
{
    return a.filmID == b.filmID && a.paperID == b.paperID && a.inputDR == b.inputDR && a.exposure == b.exposure &&
           a.darkroom == b.darkroom && a.finalExposure == b.finalExposure && a.filmLatitude == b.filmLatitude &&
           a.paperLatitude == b.paperLatitude && a.dmax == b.dmax && a.filter == b.filter && a.rgb == b.rgb &&
           a.indicator == b.indicator;
}

// Settings away from every default and fallback.
Settings unusualSettings()
{
    Settings s;
    s.film = kTriXD76;
    s.paper = kBrovira3;
    s.inputDR = 1000;
    s.exposure = 120;
    s.darkroom = -30;
    s.finalExposure = 45;
    s.filmLatitude = -150;
    s.paperLatitude = 60;
    s.dmax = 310;
    s.filter = {0.9, 0.5, 0.2};
    s.rgb = true;
    s.indicator = true;
    return s;
}

class Render : public ::testing::Test {
protected:
    void SetUp() override { host.applyFilter(); }

    LookParams hostParams(double time = 0.0)
    {
        return readLookParams(*host.apiForProtocol<FxParameterRetrievalAPI>(), time);
    }

    InProcessHost host;
};

// ---------------------------------------------------------------------------
// Parameters and chain settings

TEST_F(Render, EachFailedReadTakesItsFallback)
{
    setLook(host, unusualSettings());
    const LookParams all = hostParams();
    ASSERT_EQ(all.filmID, kTriXD76);
    ASSERT_EQ(all.dmax, 310.0f);
    ASSERT_TRUE(all.indicator && all.rgb);
    const LookParams fb = LookParams::fallbacks();

    const std::pair<uint32_t, std::function<void(LookParams&)>> rows[] = {
        {kParamFilmID, [&](LookParams& p) { p.filmID = fb.filmID; }},
        {kParamPaperID, [&](LookParams& p) { p.paperID = fb.paperID; }},
        {kParamInputDR, [&](LookParams& p) { p.inputDR = 800.0f; }},
        {kParamExposure, [&](LookParams& p) { p.exposure = 0.0f; }},
        {kParamDarkroom, [&](LookParams& p) { p.darkroom = 0.0f; }},
        {kParamFinal, [&](LookParams& p) { p.finalExposure = 0.0f; }},
        {kParamFilmLatitude, [&](LookParams& p) { p.filmLatitude = 0.0f; }},
        {kParamPaperLatitude, [&](LookParams& p) { p.paperLatitude = 0.0f; }},
        {kParamDMAX, [&](LookParams& p) { p.dmax = 0.0f; }},
        {kParamIndicator, [&](LookParams& p) { p.indicator = false; }},
        {kParamFilter, [&](LookParams& p) { p.filter = {1.0, 1.0, 1.0}; }},
        {kParamRGB, [&](LookParams& p) { p.rgb = false; }},
    };
    FxParameterRetrievalAPI& inner = *host.apiForProtocol<FxParameterRetrievalAPI>();
    for (const auto& [id, fallBack] : rows) {
        FailingRetrieval failing(inner, id);
        LookParams expected = all;
        fallBack(expected);
        EXPECT_TRUE(sameParams(readLookParams(failing, 0.0), expected)) << id;
    }
    FailingRetrieval none(inner, FailingRetrieval::kAll);
    EXPECT_TRUE(sameParams(readLookParams(none, 0.0), fb));
}

TEST_F(Render, FallbacksGiveInputRangeAndGain)
{
    SimManager sim;
    configureSimulation(sim, LookParams::fallbacks());
    EXPECT_NEAR(sim.m_fInputRange, 2.40824f, 1e-6f);
    EXPECT_EQ(sim.m_fInputRange, static_cast<float>(std::log10(256.0)));
    EXPECT_FLOAT_EQ(sim.m_fInputGain, 256.0f);
    EXPECT_EQ(sim.m_nBlackLevel, 65529);
    const BakedLook look(LookParams::fallbacks(), Depth::U8, InputGamma::Gamma22);
    EXPECT_FALSE(look.rgb());
    EXPECT_EQ(look.filmIndex(), 0);
    EXPECT_EQ(look.paperIndex(), 0);

    // A filter whose parameters do not exist at all renders with the fallbacks.
    InProcessHost bare;
    const FxOryn plugin(&bare);
    const HostBitmap in = testFrame(7, 3, 8, 0, 2);
    HostBitmap out(7, 3, 8, 0, 2);
    ASSERT_TRUE(plugin.renderOutput(out.fx(), in.fx(), FxRenderInfo{0.0}));
    HostBitmap expected(7, 3, 8, 0, 2);
    ASSERT_TRUE(applyLook(look, viewOf(in.fx(), false), viewOf(expected.fx(), false)));
    EXPECT_EQ(out.bytes(), expected.bytes());
}

TEST_F(Render, BlackLevelFromDMAX)
{
    for (const auto& [dmax, level] : {std::pair{0.0, 65529}, {200.0, 655}, {500.0, 0}}) {
        ASSERT_TRUE(host.userSet(kParamDMAX, dmax));
        SimManager sim;
        configureSimulation(sim, hostParams());
        EXPECT_EQ(sim.m_nBlackLevel, level) << dmax;
    }
}

TEST_F(Render, ParametersAreReadAtTheFrameTime)
{
    ASSERT_TRUE(host.userSetKeyframe(kParamExposure, 0.0, {-200.0, 0, 0}));
    ASSERT_TRUE(host.userSetKeyframe(kParamExposure, 1.0, {200.0, 0, 0}));
    const HostBitmap in = testFrame(8, 4, 32, 0, 2);
    const std::vector<uint8_t> early = host.renderFrame(in, 0.5)->bytes();
    const std::vector<uint8_t> late = host.renderFrame(in, 1.0)->bytes();
    EXPECT_NE(early, late);

    InProcessHost fixed;
    fixed.applyFilter();
    ASSERT_TRUE(fixed.userSet(kParamExposure, 200.0));
    EXPECT_EQ(fixed.renderFrame(in, 0.0)->bytes(), late);
}

// Values no slider gives: not finite counts as unreadable, finite ones are
// held to the declared range.
TEST_F(Render, ValuesOutsideTheirRangeRenderAsTheNearestInRange)
{
    const HostBitmap in = testFrame(8, 4, 8, 0, 2);
    auto render = [&](uint32_t id, double v) {
        EXPECT_TRUE(host.userSet(id, v));
        return host.renderFrame(in, 0.0)->bytes();
    };
    const std::vector<uint8_t> at800 = render(kParamExposure, 800.0);
    EXPECT_EQ(render(kParamExposure, 5000.0), at800);
    EXPECT_EQ(render(kParamExposure, 1e300), at800);
    const std::vector<uint8_t> at0 = render(kParamExposure, 0.0);
    EXPECT_EQ(render(kParamExposure, std::numeric_limits<double>::quiet_NaN()), at0);
    EXPECT_EQ(render(kParamExposure, -std::numeric_limits<double>::infinity()), at0);
}

TEST_F(Render, ChannelWeights)
{
    struct Row {
        bool rgb;
        HostValue filter;
        std::array<float, 3> weights;
    };
    const float tiny = 0.001f / 1.001f;
    const Row rows[] = {
        {true, {1, 1, 1}, {1, 1, 1}},
        {true, {0, 0, 0}, {1, 1, 1}},
        {true, {1, 0, 0}, {1, tiny, tiny}},
        {true, {0, 0, 1}, {tiny, tiny, 1}},
        // Components below -0.001 pass no light, as 0 does.
        {true, {-5, 1, 1}, {tiny, 1, 1}},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(host.userSet(kParamRGB, row.rgb ? 1 : 0));
        ASSERT_TRUE(host.userSetColor(kParamFilter, row.filter[0], row.filter[1], row.filter[2]));
        const std::array<float, 3> w = BakedLook(hostParams(), Depth::F32, InputGamma::Gamma22).weights();
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(w[static_cast<size_t>(k)], row.weights[static_cast<size_t>(k)], 1e-6f)
                << row.filter[0] << ' ' << row.filter[1] << ' ' << row.filter[2] << " channel " << k;
    }

    // Mono mode: the weights add up to one whatever the film and the filter.
    ASSERT_TRUE(host.userSet(kParamRGB, 0));
    for (const HostValue& filter : {HostValue{1, 1, 1}, HostValue{0, 0, 0}, HostValue{1, 0, 0}, HostValue{0.2, 0.7, 3},
                                    HostValue{-1, -1, -1}}) {
        ASSERT_TRUE(host.userSetColor(kParamFilter, filter[0], filter[1], filter[2]));
        for (int i = 0; i < gnFilmCount; ++i) {
            ASSERT_TRUE(host.userSet(kParamFilmID, fsdFilms[i].nStockID));
            const std::array<float, 3> w = BakedLook(hostParams(), Depth::U8, InputGamma::Gamma22).weights();
            EXPECT_NEAR((w[0] + w[1]) + w[2], 1.0f, 2e-7f) << fsdFilms[i].pszMenuLabel;
        }
    }
}

// ---------------------------------------------------------------------------
// Tone tables

TEST_F(Render, MonoLevelStepAndWhiteIndex)
{
    ASSERT_TRUE(host.userSet(kParamRGB, 0));
    const HostBitmap in = testFrame(2, 1, 8, 0, 2);  // pixel 0 black, pixel 1 white
    for (int32_t film : {0, kTriXD76, kEktachrome100D}) {
        for (const HostValue& filter : {HostValue{1, 1, 1}, HostValue{0.1, 0.9, 0.3}}) {
            ASSERT_TRUE(host.userSet(kParamFilmID, film));
            ASSERT_TRUE(host.userSetColor(kParamFilter, filter[0], filter[1], filter[2]));
            const BakedLook look(hostParams(), Depth::U8, InputGamma::Gamma22);
            const BakedLook::U8Mono& t = look.u8Mono();
            EXPECT_EQ(t.step, 131.0f);
            EXPECT_EQ(static_cast<int>(((t.TR[255] + t.TG[255]) + t.TB[255]) * t.invStep), 500);
            const std::optional<HostBitmap> out = host.renderFrame(in, 0.0);
            ASSERT_TRUE(out);
            EXPECT_EQ(out->byteAt(0, 0, 0), t.L0[0]);
            EXPECT_EQ(out->byteAt(0, 0, 2), t.L2[0]);
            EXPECT_EQ(out->byteAt(1, 0, 0), t.L0[500]);
            EXPECT_EQ(out->byteAt(1, 0, 1), t.L1[500]);
            EXPECT_EQ(out->byteAt(1, 0, 2), t.L2[500]);
        }
    }
}

// With the indicator on, every table entry that differs from the plain
// render is one of the marker bytes of the input gamma, and both markers occur.
TEST_F(Render, IndicatorMarkerBytes)
{
    struct Row {
        int32_t colorInfo;
        uint8_t high, low;
    };
    Settings s;
    s.film = kTriXD76;
    s.paper = kBrovira3;
    s.inputDR = 1600;
    for (const Row& row : {Row{2, 223, 135}, Row{0, 191, 63}, Row{1, 217, 118}}) {
        std::set<uint8_t> marks;
        for (double exposure : {-400.0, 0.0, 400.0}) {
            s.exposure = exposure;
            s.indicator = false;
            setLook(host, s);
            const BakedLook plain(hostParams(), Depth::U8, inputGammaOf(row.colorInfo));
            ASSERT_TRUE(host.userSet(kParamIndicator, 1));
            const BakedLook marked(hostParams(), Depth::U8, inputGammaOf(row.colorInfo));
            for (size_t i = 0; i < 256; ++i) {
                for (const auto& [p, m] : {std::pair{plain.u8Rgb().L0[i], marked.u8Rgb().L0[i]},
                                           std::pair{plain.u8Rgb().L1[i], marked.u8Rgb().L1[i]}}) {
                    if (p != m) {
                        EXPECT_TRUE(m == row.high || m == row.low || m == 0) << int(m);
                        marks.insert(m);
                    }
                }
            }
        }
        EXPECT_TRUE(marks.count(row.high)) << "gamma " << row.colorInfo;
        EXPECT_TRUE(marks.count(row.low)) << "gamma " << row.colorInfo;
    }
}

// ---------------------------------------------------------------------------
// Pixels

TEST_F(Render, FloatReadsAtTheEndsOfTheTables)
{
    setLook(host, unusualSettings());
    HostBitmap in(2, 1, 32, 0, 2);
    const float values[2][3] = {{-0.5f, 1.0f, 3.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f}};
    for (uint32_t x = 0; x < 2; ++x)
        for (int c = 0; c < 3; ++c)
            in.setFloat(x, 0, c, values[x][c]);
    const std::optional<HostBitmap> out = host.renderFrame(in, 0.0);
    ASSERT_TRUE(out);
    const BakedLook look(hostParams(), Depth::F32, InputGamma::Gamma22);
    const BakedLook::FloatRgb& t = look.floatRgb();
    const float p = 1.0f * 249.99998474121094f;
    const float f = p - 249.0f;
    EXPECT_EQ(out->floatAt(0, 0, 0), t.P0[0]);
    EXPECT_EQ(out->floatAt(0, 0, 1), t.P1[249] + (t.P1[250] - t.P1[249]) * f);
    EXPECT_NEAR(out->floatAt(0, 0, 1), t.P1[250], 1e-4f);
    EXPECT_EQ(out->floatAt(0, 0, 2), t.P2[250]);
    EXPECT_EQ(out->floatAt(1, 0, 0), t.P0[250]);
    EXPECT_EQ(out->floatAt(1, 0, 1), t.P1[0]);
}

TEST_F(Render, FloatOutputsStayWithinZeroToOne)
{
    for (bool rgb : {true, false}) {
        Settings s = unusualSettings();
        s.rgb = rgb;
        setLook(host, s);
        const std::optional<HostBitmap> out = host.renderFrame(testFrame(16, 8, 32, 0, 1), 0.0);
        ASSERT_TRUE(out);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                for (int c = 0; c < 3; ++c) {
                    const float v = out->floatAt(x, y, c);
                    EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << x << ',' << y << ' ' << v;
                }
    }
}

// Alpha is copied bit for bit in every format and order, and the colour of a
// fully transparent pixel is processed like any other.
TEST_F(Render, AlphaPassesThroughAndOrderFollowsTheInput)
{
    for (bool rgb : {true, false}) {
        ASSERT_TRUE(host.userSet(kParamRGB, rgb ? 1 : 0));
        for (uint32_t depth : {8u, 32u}) {
            const size_t comp = depth / 8;
            // Offset of byte `b` of component `c` (red, green, blue, alpha) in storage order.
            auto at = [comp](const HostBitmap& bm, uint32_t x, uint32_t y, int c, size_t b) {
                const int stored = bm.pixelFormat() == kFxPixelFormatARGB ? (c + 1) % 4 : c;
                return y * bm.rowBytes() + (x * 4 + static_cast<size_t>(stored)) * comp + b;
            };
            const HostBitmap last = testFrame(6, 3, depth, 0, 2);
            HostBitmap first(6, 3, depth, kFxPixelFormatARGB, 2);
            for (uint32_t y = 0; y < 3; ++y)
                for (uint32_t x = 0; x < 6; ++x)
                    for (int c = 0; c < 4; ++c)
                        for (size_t b = 0; b < comp; ++b)
                            first.data()[at(first, x, y, c, b)] = last.bytes()[at(last, x, y, c, b)];

            const std::optional<HostBitmap> outLast = host.renderFrame(last, 0.0);
            const std::optional<HostBitmap> outFirst = host.renderFrame(first, 0.0);
            ASSERT_TRUE(outLast && outFirst);
            for (uint32_t y = 0; y < 3; ++y)
                for (uint32_t x = 0; x < 6; ++x)
                    for (int c = 0; c < 4; ++c)
                        for (size_t b = 0; b < comp; ++b) {
                            const uint8_t v = outLast->bytes()[at(last, x, y, c, b)];
                            EXPECT_EQ(outFirst->bytes()[at(first, x, y, c, b)], v);
                            if (c == 3) {
                                EXPECT_EQ(v, last.bytes()[at(last, x, y, c, b)]);
                            }
                        }

            // Pixel 1 is white and fully transparent; white and opaque gives the same colour.
            HostBitmap opaque = last;
            if (depth == 8)
                opaque.setByte(1, 0, 3, 255);
            else
                opaque.setFloat(1, 0, 3, 1.0f);
            const std::optional<HostBitmap> outOpaque = host.renderFrame(opaque, 0.0);
            ASSERT_TRUE(outOpaque);
            for (int c = 0; c < 3; ++c)
                for (size_t b = 0; b < comp; ++b)
                    EXPECT_EQ(outOpaque->bytes()[at(last, 1, 0, c, b)], outLast->bytes()[at(last, 1, 0, c, b)]);
        }
    }
}

// Each bitmap's own row length is honoured, padding is never written, and an
// output larger than the input keeps its pixels outside the input's size.
TEST_F(Render, RowsPaddingAndCommonRectangle)
{
    setLook(host, unusualSettings());
    for (uint32_t depth : {8u, 32u}) {
        const HostBitmap packed = testFrame(9, 5, depth, 0, 2);
        const std::vector<uint8_t> expected = pixelBytes(*host.renderFrame(packed, 0.0));

        const HostBitmap padded = testFrame(9, 5, depth, 0, 2, 20);
        HostBitmap out(9, 5, depth, 0, 2, 52, 0xC3);
        ASSERT_TRUE(host.renderFrame(padded, out, 0.0));
        EXPECT_EQ(pixelBytes(out), expected);
        for (uint32_t y = 0; y < 5; ++y)
            for (size_t i = out.rowBytes() - 52; i < out.rowBytes(); ++i)
                ASSERT_EQ(out.bytes()[y * out.rowBytes() + i], 0xC3);

        HostBitmap larger(12, 7, depth, 0, 2, 4, 0xC3);
        const HostBitmap untouched = larger;
        ASSERT_TRUE(host.renderFrame(packed, larger, 0.0));
        const size_t pixel = depth == 8 ? 4 : 16;
        for (uint32_t y = 0; y < 7; ++y) {
            for (size_t i = 0; i < larger.rowBytes(); ++i) {
                const size_t at = y * larger.rowBytes() + i;
                if (y < 5 && i < 9 * pixel)
                    EXPECT_EQ(larger.bytes()[at], expected[y * 9 * pixel + i]);
                else
                    EXPECT_EQ(larger.bytes()[at], untouched.bytes()[at]) << y << ' ' << i;
            }
        }

        HostBitmap smaller(4, 2, depth, 0, 2);
        ASSERT_TRUE(host.renderFrame(packed, smaller, 0.0));
        for (uint32_t y = 0; y < 2; ++y)
            for (size_t i = 0; i < 4 * pixel; ++i)
                EXPECT_EQ(smaller.bytes()[y * smaller.rowBytes() + i], expected[y * 9 * pixel + i]);
    }
}

TEST_F(Render, InputAndOutputMayShareOneBuffer)
{
    for (bool rgb : {true, false}) {
        Settings s = unusualSettings();
        s.rgb = rgb;
        setLook(host, s);
        for (uint32_t depth : {8u, 32u}) {
            const HostBitmap in = testFrame(10, 4, depth, 0, 2, 8);
            const std::optional<HostBitmap> separate = host.renderFrame(in, 0.0);
            HostBitmap shared = in;
            const FxBitmap b = shared.fx();
            ASSERT_TRUE(host.filter()->renderOutput(b, b, FxRenderInfo{0.0}));
            EXPECT_EQ(pixelBytes(shared), pixelBytes(*separate));
        }
    }
}

// Frames that cannot be rendered safely are refused: false, output untouched.
TEST_F(Render, RefusedFramesLeaveTheOutputUntouched)
{
    const FxOryn& plugin = *host.filter();
    struct Row {
        std::string what;
        std::function<void(FxBitmap& in, FxBitmap& out)> spoil;
    };
    const Row rows[] = {
        {"16-bit components", [](FxBitmap& in, FxBitmap& out) { in.depth = out.depth = 16; }},
        {"depth 0", [](FxBitmap& in, FxBitmap& out) { in.depth = out.depth = 0; }},
        {"8-bit input, float output", [](FxBitmap& in, FxBitmap&) { in.depth = 8; }},
        {"output rows too short", [](FxBitmap&, FxBitmap& out) { out.rowBytes = 8 * 16 - 1; }},
        {"input rows too short", [](FxBitmap& in, FxBitmap&) { in.rowBytes = 16; }},
        {"no input pixels", [](FxBitmap& in, FxBitmap&) { in.dataPtr = nullptr; }},
        {"no output pixels", [](FxBitmap&, FxBitmap& out) { out.dataPtr = nullptr; }},
    };
    const HostBitmap in = testFrame(8, 3, 32, 0, 2);
    for (const Row& row : rows) {
        HostBitmap out(8, 3, 32, 0, 2, 0, 0x77);
        const std::vector<uint8_t> before = out.bytes();
        FxBitmap i = in.fx(), o = out.fx();
        row.spoil(i, o);
        EXPECT_FALSE(plugin.renderOutput(o, i, FxRenderInfo{0.0})) << row.what;
        EXPECT_EQ(out.bytes(), before) << row.what;
    }

    HostBitmap out(8, 3, 32, 0, 2, 0, 0x77);
    const std::vector<uint8_t> before = out.bytes();
    host.withholdProtocol(FxProtocol::ParameterRetrieval);
    EXPECT_FALSE(host.renderFrame(in, out, 0.0));
    EXPECT_EQ(out.bytes(), before);
    host.withholdProtocol(FxProtocol::ParameterRetrieval, false);

    // An empty common rectangle renders nothing and succeeds.
    HostBitmap empty(0, 3, 32, 0, 2);
    EXPECT_TRUE(host.renderFrame(in, empty, 0.0));
    EXPECT_TRUE(host.renderFrame(HostBitmap(8, 0, 32, 0, 2), out, 0.0));
    EXPECT_EQ(out.bytes(), before);
}

}  // namespace
}  // namespace filmsim::test
