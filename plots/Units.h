// Unit conversions the charts share with the render.
#pragma once

#include <cmath>

namespace filmsim::plots {

/// Hundredths of a stop to log10 units, as the render converts its exposure
/// settings: log10(2^(p / 100)), the quotient in single precision.
inline float logUnits(float hundredthsOfStop)
{
    return static_cast<float>(std::log10(std::pow(2.0, static_cast<double>(hundredthsOfStop / 100.0f))));
}

}  // namespace filmsim::plots
