// Diffuse RMS granularity of the films: how grainy each one is, as a data
// sheet states it (the standard deviation of density, times 1000, read at a
// net density of 1.0 through a 48 µm circular aperture). Figures come from a
// table keyed by stock ID; a film without an entry gets an estimate from its
// record (speed, developer, development time). See catalogue/GRAIN.md.
#pragma once

#include <cstdint>
#include <string_view>

struct _FilmSimDef;

namespace filmsim {

/// Where a granularity figure comes from.
enum class GrainSource : uint8_t { Published, Estimate };

struct Granularity {
    float rms = 0.0f;  ///< diffuse RMS granularity × 1000 at net density 1.0, 48 µm aperture
    GrainSource source = GrainSource::Estimate;
};

/// The table entry for `stockID`, or nullptr when the table has none.
const Granularity* findGranularity(int32_t stockID);

/// Estimate from the record's texts: ISO speed (a standard speed in the name,
/// else 100), the developer and the development time in the process.
Granularity estimateGranularity(const _FilmSimDef& record);

/// The table entry for the record's stock ID, or else the estimate.
Granularity granularityOf(const _FilmSimDef& record);

/// Granularity at net density `netDensity` relative to the figure at 1.0:
/// sqrt(netDensity) for a positive net density, 0 otherwise. For randomly
/// placed developed grains the density variance grows with the number of
/// grains in the aperture, that is with the density itself.
float granularityAtDensity(float netDensity);

/// ISO speed read from a stock name: the first number that is a standard
/// speed (6 to 6400, one third of a stop apart), alone or followed by one
/// letter ("64T"); 0 when there is none.
int speedFromName(std::string_view name);

}  // namespace filmsim
