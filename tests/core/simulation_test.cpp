// Channel sets and the print chain on small hand-made stocks.
#include <gtest/gtest.h>

#include <cmath>

#include "TestRecords.h"
#include "simulation/SimManager.h"

namespace {

TestRecord negativeFilm()
{
    return makeRecord({{-3.0f, 0.2f}, {-2.0f, 0.35f}, {-1.0f, 1.0f}, {0.0f, 1.8f}, {1.0f, 2.4f}});
}

TestRecord paper(uint32_t flags = kFlagMono)
{
    const std::initializer_list<CurvePoint> c = {{-1.0f, 0.1f}, {-0.5f, 0.3f}, {0.0f, 1.2f}, {0.5f, 2.0f}, {1.0f, 2.1f}};
    const std::initializer_list<CurvePoint> c1 = {{-1.1f, 0.1f}, {-0.5f, 0.4f}, {0.0f, 1.3f}, {0.5f, 2.0f}, {1.0f, 2.2f}};
    return flags & kFlagMono ? makeRecord(c, flags) : makeRecord(c, flags, c1, c);
}

TestRecord reversalFilm()
{
    return makeRecord({{-3.0f, 3.2f}, {-2.0f, 2.9f}, {-1.0f, 1.6f}, {0.0f, 0.5f}, {1.0f, 0.1f}}, 0,
                      {{-3.1f, 3.3f}, {-2.0f, 2.8f}, {-1.0f, 1.5f}, {0.0f, 0.45f}, {1.1f, 0.1f}},
                      {{-2.9f, 3.1f}, {-2.0f, 2.95f}, {-1.0f, 1.7f}, {0.0f, 0.6f}, {1.0f, 0.12f}});
}

struct Settings {
    float exposure = 0.0f;  // log10 units
    float darkroom = 0.0f;
    float finalExposure = 0.0f;
    float inputRange = 2.40824f;
    int32_t blackLevel = 0;
    bool indicator = false;
};

// Loads, configures and initialises a chain the way the render does.
void configure(SimManager& sim, _FilmSimDef& film, _FilmSimDef& pap, const Settings& s = {})
{
    sim.m_Film.Load(&film);
    sim.m_bPrint = !sim.m_Film.Reference().m_bPositive;
    sim.m_Paper.Load(&pap);
    for (int i = 0; i < sim.m_Film.m_nChannels; ++i)
        sim.m_Film.m_Channel[i].m_fExposure = s.exposure;
    for (int i = 0; i < sim.m_Paper.m_nChannels; ++i)
        sim.m_Paper.m_Channel[i].m_fExposure = s.darkroom;
    sim.m_bIndicator = s.indicator;
    sim.m_nBlackLevel = s.blackLevel;
    sim.m_fFinalExposure = s.finalExposure;
    sim.m_fInputRange = s.inputRange;
    sim.m_fInputGain = static_cast<float>(std::pow(10.0, static_cast<double>(s.inputRange)));
    sim.Init();
}

TEST(SimSet, ChannelCountFollowsTheMonochromeFlag)
{
    TestRecord mono = negativeFilm();
    TestRecord colour = reversalFilm();
    SimSet a, b;
    a.Load(&mono);
    b.Load(&colour);
    EXPECT_EQ(a.m_nChannels, 1);
    EXPECT_EQ(b.m_nChannels, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(b.m_Channel[i].m_Points[0].x, colour.Curve[i][0].x);
    EXPECT_EQ(&b.Reference(), &b.m_Channel[1]);
    EXPECT_EQ(&a.Reference(), &a.m_Channel[0]);
}

TEST(SimSet, FiltrationQuantisesDownAndCentresOn1Point5)
{
    struct Case {
        float r, g, b;
        float er, eg, eb;
    };
    const Case cases[] = {
        {1, 1, 1, 1.5f, 1.5f, 1.5f},
        {5.49f, 5.37f, 12.5f, 1.39f, 1.38f, 1.75f},
        {117, 1, 1, 2.88f, 0.82f, 0.82f},
        {0.64f, 0.56f, 0.38f, 1.60f, 1.54f, 1.37f},
    };
    for (const Case& c : cases) {
        for (uint32_t flags : {kFlagMono, 0u}) {
            TestRecord rec = flags ? negativeFilm() : reversalFilm();
            rec.fRedSens = c.r;
            rec.fGreenSens = c.g;
            rec.fBlueSens = c.b;
            SimSet set;
            set.Load(&rec);
            float r, g, b;
            set.GetFiltration(&r, &g, &b);
            EXPECT_NEAR(r, c.er, 1e-6f) << c.r;
            EXPECT_NEAR(g, c.eg, 1e-6f) << c.g;
            EXPECT_NEAR(b, c.eb, 1e-6f) << c.b;
        }
    }
}

TEST(SimSet, ZeroSensitivityStillGivesFiniteFiltration)
{
    TestRecord rec = negativeFilm();
    rec.fRedSens = 0.0f;
    rec.fBlueSens = -2.0f;
    SimSet set;
    set.Load(&rec);
    float r, g, b;
    set.GetFiltration(&r, &g, &b);
    EXPECT_TRUE(std::isfinite(r) && std::isfinite(g) && std::isfinite(b));
}

TEST(SimManager, NegativeChainOnPaper)
{
    TestRecord film = negativeFilm(), pap = paper();
    SimManager sim;
    configure(sim, film, pap);
    EXPECT_TRUE(sim.m_bPrint);
    EXPECT_EQ(sim.m_fFinalExposure, 4.816436767578125f);

    // Output map from the paper, black level 0.
    const FilmSim& p = sim.m_Paper.Reference();
    const float tHi = static_cast<float>(std::pow(10.0, static_cast<double>(4.816436767578125f - p.m_fMaxD)));
    const float tLo = static_cast<float>(std::pow(10.0, static_cast<double>(4.816436767578125f - p.m_fMinD)));
    EXPECT_EQ(sim.m_fOutScale, 65535.0f / (tLo - tHi));
    EXPECT_EQ(sim.m_fOutOffset, -tHi * sim.m_fOutScale);

    // More light in, more light out; and finite everywhere.
    float previous = -1.0f;
    for (float level = 0.0f; level <= 70000.0f; level += 250.0f) {
        const float out = sim.Calculate(0, level);
        ASSERT_TRUE(std::isfinite(out));
        EXPECT_GE(out, previous) << level;
        previous = out;
    }
    EXPECT_GT(previous, sim.Calculate(0, 0.0f));
}

TEST(SimManager, ReversalFilmIgnoresThePaper)
{
    TestRecord film = reversalFilm(), pap = paper(), other = negativeFilm();
    SimManager a, b;
    configure(a, film, pap);
    configure(b, film, other);
    EXPECT_FALSE(a.m_bPrint);
    for (int ch = 0; ch < 3; ++ch) {
        float previous = -1.0f;
        for (float level = 0.0f; level <= 65535.0f; level += 500.0f) {
            const float out = a.Calculate(ch, level);
            EXPECT_EQ(out, b.Calculate(ch, level));
            EXPECT_GE(out, previous);
            previous = out;
        }
    }
}

TEST(SimManager, ExposuresShiftOnlyTheirStage)
{
    TestRecord film = negativeFilm(), pap = paper(kFlagMono);
    SimManager base, shifted;
    configure(base, film, pap);
    Settings s;
    s.exposure = 0.3f;
    s.darkroom = 0.2f;
    configure(shifted, film, pap, s);
    EXPECT_EQ(shifted.m_Film.m_Channel[0].m_fExposure, base.m_Film.m_Channel[0].m_fExposure + 0.3f);
    EXPECT_EQ(shifted.m_Paper.m_Channel[0].m_fExposure, base.m_Paper.m_Channel[0].m_fExposure - 0.2f);
    EXPECT_EQ(shifted.m_fOutScale, base.m_fOutScale);
    EXPECT_EQ(shifted.m_fOutOffset, base.m_fOutOffset);
}

TEST(SimManager, MonochromeFilmOnColourPaperUsesEveryPaperChannel)
{
    TestRecord film = negativeFilm(), pap = paper(0);
    SimManager sim;
    configure(sim, film, pap);
    ASSERT_EQ(sim.m_Paper.m_nChannels, 3);
    EXPECT_EQ(sim.m_Paper.m_Channel[0].m_fExposure, sim.m_Paper.m_Channel[1].m_fExposure);
    EXPECT_EQ(sim.m_Paper.m_Channel[2].m_fExposure, sim.m_Paper.m_Channel[1].m_fExposure);
    // Channels 0 and 2 share a paper curve, channel 1 has its own.
    EXPECT_EQ(sim.Calculate(0, 20000.0f), sim.Calculate(2, 20000.0f));
    EXPECT_NE(sim.Calculate(0, 20000.0f), sim.Calculate(1, 20000.0f));
}

TEST(SimManager, IndicatorLevelsAndPrecedence)
{
    // An input range of 16 stops puts level 0 far below the curves, and a huge
    // level far above them.
    Settings s;
    s.indicator = true;
    s.inputRange = 4.816479930623699f;
    const float huge = 65535.0f * 1.0e4f;
    {
        // Reversal film: no print stage. Deep shadows sit on the film's maximum
        // density (code 1), highlights on its minimum (code 2); pushed by a
        // final exposure past 65534, the highlights read 0 whatever the code.
        TestRecord film = reversalFilm(), pap = paper();
        SimManager sim;
        configure(sim, film, pap, s);
        EXPECT_EQ(sim.Calculate(1, 0.0f), kIndicatorHigh);
        EXPECT_EQ(sim.Calculate(1, huge), kIndicatorLow);
        Settings pushed = s;
        pushed.finalExposure = 0.5f;
        SimManager bright;
        configure(bright, film, pap, pushed);
        EXPECT_EQ(bright.Calculate(1, huge), 0.0f);
    }
    {
        // Negative film on paper: the film's thinnest density prints at the
        // paper's maximum (code 3 replaces code 2).
        TestRecord film = negativeFilm(), pap = paper();
        SimManager sim;
        configure(sim, film, pap, s);
        EXPECT_EQ(sim.Calculate(0, 0.0f), kIndicatorHigh);
        const float mid = sim.Calculate(0, 16384.0f);
        EXPECT_NE(mid, kIndicatorHigh);
        EXPECT_NE(mid, kIndicatorLow);
    }
}

TEST(SimManager, ClampsWithoutIndicator)
{
    TestRecord film = negativeFilm(), pap = paper();
    SimManager sim;
    Settings s;
    s.finalExposure = 2.0f;  // pushes highlights past full scale
    configure(sim, film, pap, s);
    EXPECT_EQ(sim.Calculate(0, 65535.0f), 65535.0f);
    Settings dark;
    dark.finalExposure = -3.0f;
    SimManager low;
    configure(low, film, pap, dark);
    EXPECT_GE(low.Calculate(0, 0.0f), 0.0f);
}

TEST(SimManager, FlatLastStageGivesTheBlackLevel)
{
    TestRecord film = negativeFilm();
    TestRecord flat = makeRecord({{-1.0f, 0.5f}, {1.0f, 0.5f}});
    SimManager sim;
    Settings s;
    s.blackLevel = 655;
    configure(sim, film, flat, s);
    EXPECT_EQ(sim.m_fOutScale, 0.0f);
    EXPECT_EQ(sim.Calculate(0, 30000.0f), 655.0f);
}

}  // namespace
