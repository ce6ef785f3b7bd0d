// Colour printing: a colour negative printed on a colour paper or print film
// exposes the three paper layers through the three dye layers of the
// negative, each with its own printer light. Printing is timed as labs do it:
// a neutral timing balances a mid-grey through the negative's mask, and the
// printer lights, in printer points, move each layer's exposure from there.
#pragma once

#include <array>

class SimManager;

namespace filmsim {

/// One printer point in log10 exposure units.
constexpr float kLogPerPrinterPoint = 0.025f;

/// Largest printer light, in points either way.
constexpr float kMaxPrinterPoints = 100.0f;

/// The linear level (0..65535 scale) of the grey that the neutral timing
/// prints neutral: 18 % of full scale.
constexpr float kTimingGreyLevel = 0.18f * 65535.0f;

/// True when `sim` prints a colour negative on a colour print material, the
/// case that the neutral timing is made for.
bool printsColourNegative(const SimManager& sim);

/// True when `sim` prints on a colour print material, so that printer lights
/// change its layers separately.
bool printsInColour(const SimManager& sim);

/// Times the print of an initialised chain. For a colour negative on a
/// colour print material, first the neutral timing: the red and blue paper
/// layers get the exposure at which the grey of kTimingGreyLevel prints with
/// the green layer's density. Then, whenever the print material is colour,
/// `points` (red, green, blue) raise each layer's exposure by
/// kLogPerPrinterPoint per point: more red light gives a more cyan print.
/// Reversal films and black-and-white papers are left as they are.
void timePrint(SimManager& sim, const std::array<float, 3>& points);

}  // namespace filmsim
