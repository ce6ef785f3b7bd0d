// Curve primitives, synthesis, range and lookup on small hand-made curves.
#include <gtest/gtest.h>

#include <cmath>

#include "TestRecords.h"
#include "curves/CurvePrimitives.h"
#include "curves/FilmSim.h"

namespace {

TEST(Mylog2, ExactPowersAndSquaringDigits)
{
    struct Case {
        float x;
        float expected;
    };
    const Case cases[] = {
        {8.0f, 3.0f},
        {0.5f, -1.0f},
        {1.0f, 0.0f},
        {0.0f, 0.0f},
        {-4.0f, 0.0f},
        {10.0f, 3.321928024291992f},
        {3.0f, 1.5849624872207642f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mylog2(c.x), c.expected) << "x = " << c.x;
}

TEST(Mylog2, NonFiniteArgumentsEndDefined)
{
    EXPECT_EQ(mylog2(std::nanf("")), 0.0f);
    const float inf = mylog2(INFINITY);
    EXPECT_TRUE(std::isfinite(inf));
    EXPECT_NEAR(inf, 128.0f, 0.01f);
}

TEST(BsplinePts, SegmentValues)
{
    for (float t : {0.0f, 0.25f, 0.5f, 0.75f})
        EXPECT_EQ(bspline_pts(0.7f, 0.7f, 0.7f, 0.7f, t), 0.7f) << "t = " << t;
    EXPECT_EQ(bspline_pts(1, 2, 3, 4, 0.0f), 2.0f);
    EXPECT_EQ(bspline_pts(1, 2, 3, 4, 0.5f), 2.5f);
    EXPECT_EQ(bspline_pts(0, 0, 0, 6, 0.5f), 0.125f);
}

// A curve imported from a one-curve record, so it is normalised and classified.
struct Imported {
    explicit Imported(std::initializer_list<CurvePoint> points) : record(makeRecord(points))
    {
        curve.ImportFSD(&record, 0);
    }
    TestRecord record;
    FilmSim curve;
};

TEST(Make, TwoPointNegativeNormalised)
{
    Imported c({{-1.0f, 0.2f}, {1.0f, 2.2f}});
    const FilmSim& f = c.curve;
    EXPECT_EQ(f.m_bPositive, 0);
    EXPECT_EQ(f.m_nCurveLast, 23);
    for (int j = 1; j <= 6; ++j) {
        EXPECT_EQ(f.m_Curve[j].x, -1.0f) << j;
        EXPECT_EQ(f.m_Curve[j].y, 0.0f) << j;
    }
    EXPECT_EQ(f.m_Curve[12].x, 0.0f);
    EXPECT_EQ(f.m_Curve[12].y, 1.0f);
    for (int j = 18; j <= 22; ++j) {
        EXPECT_EQ(f.m_Curve[j].x, 1.0f) << j;
        EXPECT_EQ(f.m_Curve[j].y, 2.0f) << j;
    }
    EXPECT_EQ(f.m_Curve[0].x, -99.0f);
    EXPECT_EQ(f.m_Curve[0].y, 0.0f);
    EXPECT_EQ(f.m_Curve[23].x, 99.0f);
    EXPECT_EQ(f.m_Curve[23].y, 2.0f);
    EXPECT_EQ(f.m_fMinD, 0.0f);
    EXPECT_EQ(f.m_fMaxD, 2.0f);
    EXPECT_EQ(f.m_fEMin, -0.970001220703125f);
    EXPECT_EQ(f.m_fEMax, 0.970001220703125f);
    EXPECT_EQ(f.m_fRange, 1.94000244140625f);

    EXPECT_EQ(f.Lookup(0.0f), 1.0f);
    EXPECT_EQ(f.Lookup(-5.0f), 0.0f);
    EXPECT_EQ(f.Lookup(5.0f), 2.0f);
    EXPECT_EQ(f.Lookup(std::nanf("")), 0.0f);
}

TEST(Make, MeasuredDensitiesKeptWithoutNormalising)
{
    Imported c({{-1.0f, 0.2f}, {1.0f, 2.2f}});
    FilmSim& f = c.curve;
    f.Make(false);
    EXPECT_EQ(f.m_Curve[0].y, 0.2f);
    EXPECT_EQ(f.m_Curve[12].x, 0.0f);
    EXPECT_EQ(f.m_Curve[12].y, 1.2f);
    EXPECT_EQ(f.m_Curve[23].x, 99.0f);
    EXPECT_EQ(f.m_Curve[23].y, 2.2f);
    EXPECT_EQ(f.m_fEMin, -0.970001220703125f);
    EXPECT_EQ(f.m_fEMax, 0.970001220703125f);
}

TEST(Make, PositiveChannelMirrorsEnds)
{
    Imported c({{-1.0f, 2.2f}, {1.0f, 0.2f}});
    const FilmSim& f = c.curve;
    EXPECT_EQ(f.m_bPositive, 1);
    EXPECT_EQ(f.m_Curve[0].x, -99.0f);
    EXPECT_EQ(f.m_Curve[0].y, 2.0f);
    EXPECT_EQ(f.m_Curve[1].x, -1.0f);
    EXPECT_EQ(f.m_Curve[1].y, 2.0f);
    EXPECT_EQ(f.m_Curve[22].x, 1.0f);
    EXPECT_EQ(f.m_Curve[22].y, 0.0f);
    EXPECT_EQ(f.m_Curve[23].x, 99.0f);
    EXPECT_EQ(f.m_Curve[23].y, 0.0f);
    EXPECT_EQ(f.m_fEMin, 0.970001220703125f);
    EXPECT_EQ(f.m_fEMax, -0.970001220703125f);
}

TEST(Make, LatitudeStretchesAboutTheMiddle)
{
    Imported c({{-1.0f, 0.2f}, {1.0f, 2.2f}});
    FilmSim& f = c.curve;
    f.m_fLatitude = 0.097f;
    f.Make(true);
    for (int j = 1; j <= 6; ++j)
        EXPECT_EQ(f.m_Curve[j].x, -1.0999999046325684f) << j;
    EXPECT_EQ(f.m_Curve[12].x, 0.0f);
    EXPECT_EQ(f.m_Curve[22].x, 1.0f);
    EXPECT_NEAR(f.m_Curve[21].x, 1.1f, 1e-6f);
    EXPECT_EQ(f.m_fRange, 2.13409423828125f);

    // The opposite latitude shrinks by the same amount per unit distance.
    f.m_fLatitude = -0.097f;
    f.Make(true);
    EXPECT_NEAR(f.m_Curve[1].x, -0.9f, 1e-6f);
    EXPECT_NEAR(f.m_Curve[21].x, 0.9f, 1e-6f);
}

TEST(Make, SinglePointGivesFlatCurveAtSearchLimits)
{
    Imported c({{0.5f, 1.0f}});
    const FilmSim& f = c.curve;
    EXPECT_EQ(f.m_nCurveLast, 19);
    EXPECT_EQ(f.m_fEMin, 39.999847412109375f);
    EXPECT_EQ(f.m_fEMax, -39.999847412109375f);
    EXPECT_EQ(f.m_fRange, 79.99969482421875f);
    EXPECT_EQ(f.Lookup(3.0f), 0.0f);
}

TEST(Make, SampleCountCapsAtTheTable)
{
    struct Case {
        int points;
        int last;
        float maxLogE;  // the last sample's x once sampling is cut short
    };
    // x runs 0, 0.1, 0.2, ...; density rises with it.
    const Case cases[] = {{16, 79, 1.5f}, {45, 195, 4.4f}, {46, 199, 4.5f}, {47, 199, -1.0f}, {50, 199, -1.0f}};
    for (const Case& c : cases) {
        TestRecord r = makeRecord({});
        for (int i = 0; i < c.points; ++i)
            r.Curve[0][i] = CurvePoint{0.1f * static_cast<float>(i), 0.1f + 0.05f * static_cast<float>(i)};
        FilmSim f;
        f.ImportFSD(&r, 0);
        EXPECT_EQ(f.m_nPoints, c.points);
        EXPECT_EQ(f.m_nCurveLast, c.last) << c.points << " points";
        if (c.points >= 47) {
            // Sampling stops at t = 48.75, before the curve reaches its last point.
            EXPECT_EQ(f.m_fMaxLogE, f.m_Curve[197].x);
            EXPECT_LT(f.m_fMaxLogE, r.Curve[0][c.points - 1].x);
            EXPECT_EQ(f.m_Curve[198].x, r.Curve[0][c.points - 1].x);
        } else {
            EXPECT_NEAR(f.m_fMaxLogE, c.maxLogE, 1e-5f);
        }
    }
}

TEST(EMinmyMAX, FlatAndRepeatable)
{
    Imported c({{-1.0f, 1.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}});
    FilmSim& f = c.curve;
    EXPECT_EQ(f.m_fEMin, 39.999847412109375f);
    EXPECT_EQ(f.m_fEMax, -39.999847412109375f);

    Imported s({{-1.0f, 0.2f}, {-0.5f, 0.9f}, {1.0f, 2.2f}});
    const float emin = s.curve.m_fEMin, emax = s.curve.m_fEMax, minD = s.curve.m_fMinD;
    s.curve.EMinmyMAX();
    EXPECT_EQ(s.curve.m_fEMin, emin);
    EXPECT_EQ(s.curve.m_fEMax, emax);
    EXPECT_EQ(s.curve.m_fMinD, minD);
}

TEST(EMinmyMAX, CrossingsBeyondReachStopAtTheLimit)
{
    // Densities rise only between log exposures 50 and 60: both crossings lie
    // beyond the search's reach of about 40.
    Imported c({{50.0f, 0.2f}, {60.0f, 2.2f}});
    EXPECT_EQ(c.curve.m_fEMin, 39.999847412109375f);
    EXPECT_EQ(c.curve.m_fEMax, 39.999847412109375f);
}

TEST(Lookup, EntriesAndClamps)
{
    Imported c({{-1.0f, 0.2f}, {-0.2f, 0.5f}, {0.4f, 1.6f}, {1.0f, 2.2f}});
    const FilmSim& f = c.curve;
    for (int j = 1; j < f.m_nCurveLast; ++j) {
        // A sample's own x gives its density, except where later entries repeat the x.
        if (f.m_Curve[j + 1].x != f.m_Curve[j].x) {
            EXPECT_EQ(f.Lookup(f.m_Curve[j].x), f.m_Curve[j].y) << j;
        }
    }
    EXPECT_EQ(f.Lookup(-3.0f), f.Lookup(-1.0f));
    EXPECT_EQ(f.Lookup(4.0f), f.Lookup(1.0f));
    EXPECT_EQ(f.Lookup(1.0f), 2.0f);
}

}  // namespace

namespace {

// The entry a plain scan from entry 0 stops at: the first whose x exceeds xc.
float scanLookup(const FilmSim& f, float x)
{
    float xc = std::fmax(x, f.m_fMinLogE);
    xc = std::fmin(xc, f.m_fMaxLogE);
    int i = 0;
    while (xc >= f.m_Curve[i].x)
        ++i;
    const CurvePoint& lo = f.m_Curve[i - 1];
    const CurvePoint& hi = f.m_Curve[i];
    return std::fmaf(hi.y - lo.y, (xc - lo.x) / (hi.x - lo.x), lo.y);
}

TEST(Lookup, SameAsAScanAlsoWhenTheStretchedCurveIsOutOfOrder)
{
    // A stretched curve's samples pass its upper plateau (a longer latitude)
    // or fall short of it (a shorter one), so x is no longer sorted there.
    for (float latitude : {0.0f, 0.35f, -0.35f, 2.4f, -2.4f}) {
        Imported c({{-2.0f, 0.1f}, {-1.2f, 0.3f}, {-0.3f, 1.1f}, {0.5f, 1.9f}, {1.4f, 2.3f}});
        FilmSim& f = c.curve;
        f.m_fLatitude = latitude;
        f.Make(false);
        for (float x = -6.0f; x <= 6.0f; x += 0.01f)
            ASSERT_EQ(f.Lookup(x), scanLookup(f, x)) << "latitude " << latitude << " x " << x;
    }
}

}  // namespace

namespace {

TEST(Make, ShorteningNeverMirrorsTheCurve)
{
    // Shortening by the curve's half-range h squeezes it onto its middle; a
    // longer shortening (here up to eight stops, with h about 1.6) must not
    // carry the points past the middle, where the scan would see the curve
    // mirrored and its step would jump to the far end of the exposure range.
    Imported plain({{-2.0f, 0.1f}, {-1.2f, 0.3f}, {-0.3f, 1.1f}, {0.5f, 1.9f}, {1.4f, 2.3f}});
    plain.curve.Make(false);
    const float mid = (plain.curve.m_fEMin + plain.curve.m_fEMax) * 0.5f;
    const float h = mid - plain.curve.m_fEMin;
    for (float latitude : {-0.5f * h, -h, -1.2f * h, -2.408f}) {
        Imported c({{-2.0f, 0.1f}, {-1.2f, 0.3f}, {-0.3f, 1.1f}, {0.5f, 1.9f}, {1.4f, 2.3f}});
        FilmSim& f = c.curve;
        f.m_fLatitude = latitude;
        f.Make(false);
        float previous = f.Lookup(-10.0f);
        for (float x = -10.0f; x <= 10.0f; x += 0.01f) {
            const float d = f.Lookup(x);
            ASSERT_GE(d, previous) << "latitude " << latitude << " x " << x;
            previous = d;
        }
        const float expectedHalf = std::max(0.0f, h + latitude);
        EXPECT_NEAR(f.m_fEMin, mid - expectedHalf, 0.01f) << latitude;
        EXPECT_NEAR(f.m_fEMax, mid + expectedHalf, 0.01f) << latitude;
    }
}

}  // namespace
