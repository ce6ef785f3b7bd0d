// Measurements of a stock record's curves through the channel import, shared
// by the data tests. Every import works on a copy of the record, so the
// tables stay exactly as built.
#pragma once

#include "catalogue/FilmSimDef.h"
#include "curves/FilmSim.h"

namespace stocktest {

/// Number of points in use of a curve: up to the first slot whose density is
/// not above 0.
int pointCount(const CurvePoint* curve);

/// 1 for a monochrome record, 3 for a colour one.
int channelCount(const _FilmSimDef& record);

/// Imports channel `channel` of a copy of `record` into `sim`; the copy is
/// marked as labelled, so the import allocates nothing.
void importCopy(const _FilmSimDef& record, int channel, FilmSim& sim);

/// What the tests compare between stocks, for one channel.
struct CurveMeasure {
    float range;  ///< exposure range m_fRange, log10 units
    float gamma;  ///< steepest slope of the synthesised curve
    float dmax;   ///< highest density among the stored points
    float dmin;   ///< lowest density among the stored points
};
CurveMeasure measure(const _FilmSimDef& record, int channel);

/// ISO exposure range of a rising curve (a paper's): the log exposure from
/// the point 0.04 above its lowest density to the point at 0.9 of its highest
/// density, on the synthesised curve of channel 0.
float isoRange(const _FilmSimDef& record);

}  // namespace stocktest
