// The parametric characteristic curve from which stockgen samples the points
// of every stock that has no measured points: base plus fog, an exponential
// toe, a straight line of chosen gamma and a shoulder that runs into the
// maximum density. catalogue/STOCKS.md describes the model.
#pragma once

#include <vector>

namespace stockgen {

/// One sampled point: log exposure and density.
struct Sample {
    double x;
    double y;
};

/// The parameters of one curve.
struct Shape {
    double base = 0;      ///< density the toe starts from (base plus fog, or the minimum density of reversal material)
    double dmax = 0;      ///< density the shoulder runs into
    double contrast = 0;  ///< films: gamma of the straight line; papers: ISO exposure range the gamma is solved from
    double speed = 0;     ///< log exposure at which the density is 0.1 above base
    double toe = 0;       ///< toe length, log exposure
    double shoulder = 0;  ///< shoulder sharpness; larger values give a more abrupt shoulder
};

/// Direction of a curve: negatives and papers gain density with exposure,
/// reversal films lose it.
enum class Direction { Rising, Falling };

/// Density where a sampled curve starts on its toe, above base.
constexpr double kToeStart = 0.003;
/// Fraction of the gamma to which the slope has fallen where a sampled curve
/// ends on its shoulder: a negative film's curve is measured up to where its
/// shoulder begins; papers and reversal films run into their maximum density.
constexpr double kFilmShoulderEnd = 0.5;
constexpr double kSaturatedShoulderEnd = 0.015;

/// A characteristic curve D(x) = base + R·h(γ·T(x)/R), with R = dmax − base,
/// T(x) = k·ln(1 + e^((x − x0)/k)) the toe (mirrored for a falling curve) and
/// h(u) = u / (1 + u^p)^(1/p) the shoulder. Strictly monotonic and smooth.
class CurveModel {
public:
    /// A curve of gamma `gamma`, sampled up to where its slope has fallen to
    /// `shoulderEnd` of the gamma; `shape.contrast` is not read. `shape.speed`
    /// places it: the density there is base + 0.1.
    CurveModel(const Shape& shape, double gamma, Direction direction, double shoulderEnd);

    /// Density at log exposure x.
    double density(double x) const;
    /// Log exposure at which the density is d; base < d < dmax.
    double exposureAt(double d) const;
    /// Density at which the shoulder's slope has fallen to the shoulder-end
    /// fraction of the gamma; the densest point of a sampled curve.
    double shoulderEndDensity() const;
    /// Log exposure range between the toe point (0.04 above base) and the
    /// shoulder point (0.9 of the shoulder-end density): the ISO range of a
    /// paper.
    double isoRange() const;

    /// n points from the toe start to the shoulder end (in increasing x),
    /// spaced more densely where the curve bends; n ≥ 2.
    std::vector<Sample> sample(int n) const;

private:
    double base_;
    double range_;
    double gamma_;
    double toe_;
    double shoulder_;
    double x0_;
    Direction direction_;
    double shoulderEnd_;
};

/// The gamma at which a paper's curve of `shape` has the ISO range `isoRange`.
double gammaForIsoRange(const Shape& shape, double isoRange);

}  // namespace stockgen
