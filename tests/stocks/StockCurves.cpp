#include "StockCurves.h"

#include <algorithm>
#include <cmath>

namespace stocktest {

int pointCount(const CurvePoint* curve)
{
    int n = 0;
    while (n < kCurveSlots && curve[n].y > 0.0f)
        ++n;
    return n;
}

int channelCount(const _FilmSimDef& record)
{
    return (record.nFlags & kFlagMono) ? 1 : 3;
}

void importCopy(const _FilmSimDef& record, int channel, FilmSim& sim)
{
    static char labelled[] = "";
    _FilmSimDef copy = record;
    copy.pszStockLabel = labelled;
    sim.ImportFSD(&copy, channel);
}

CurveMeasure measure(const _FilmSimDef& record, int channel)
{
    FilmSim sim;
    importCopy(record, channel, sim);
    CurveMeasure m{sim.m_fRange, 0.0f, 0.0f, 99.0f};
    for (int j = 2; j <= sim.m_nCurveLast - 2; ++j) {
        const float dx = sim.m_Curve[j].x - sim.m_Curve[j - 1].x;
        if (dx > 1e-4f)
            m.gamma = std::max(m.gamma, std::fabs(sim.m_Curve[j].y - sim.m_Curve[j - 1].y) / dx);
    }
    const CurvePoint* curve = record.Curve[(record.nFlags & kFlagMono) ? 0 : channel];
    for (int i = 0; i < pointCount(curve); ++i) {
        m.dmax = std::max(m.dmax, curve[i].y);
        m.dmin = std::min(m.dmin, curve[i].y);
    }
    return m;
}

namespace {

// Log exposure at which the (rising, normalised) synthesised curve crosses
// `level`, by bisection over its span.
float crossing(const FilmSim& sim, float level)
{
    float lo = sim.m_fMinLogE;
    float hi = sim.m_fMaxLogE;
    for (int i = 0; i < 40; ++i) {
        const float mid = 0.5f * (lo + hi);
        if (sim.Lookup(mid) > level)
            hi = mid;
        else
            lo = mid;
    }
    return 0.5f * (lo + hi);
}

}  // namespace

float isoRange(const _FilmSimDef& record)
{
    FilmSim sim;
    importCopy(record, 0, sim);
    const CurveMeasure m = measure(record, 0);
    // The import makes densities relative to the lowest one.
    return crossing(sim, 0.9f * m.dmax - m.dmin) - crossing(sim, 0.04f);
}

}  // namespace stocktest
