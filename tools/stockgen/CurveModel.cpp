#include "CurveModel.h"

#include <algorithm>
#include <cmath>

namespace stockgen {

namespace {

// ln(1 + e^z) without overflow for large z.
double softplus(double z)
{
    return z > 30.0 ? z + std::log1p(std::exp(-z)) : std::log1p(std::exp(z));
}

// Grid on which sample() measures the bending of a curve.
constexpr int kGrid = 2048;
// How much more densely points lie where the curve bends most than on its
// straight line.
constexpr double kBendWeight = 3.0;

}  // namespace

CurveModel::CurveModel(const Shape& shape, double gamma, Direction direction, double shoulderEnd)
    : base_(shape.base),
      range_(shape.dmax - shape.base),
      gamma_(gamma),
      toe_(shape.toe),
      shoulder_(shape.shoulder),
      x0_(0.0),
      direction_(direction),
      shoulderEnd_(shoulderEnd)
{
    // With x0 = 0 the exposure of base + 0.1 is the offset of the toe knee
    // from the speed point.
    const double knee = exposureAt(base_ + 0.1);
    x0_ = shape.speed - knee;
}

double CurveModel::density(double x) const
{
    const double z = direction_ == Direction::Rising ? (x - x0_) / toe_ : (x0_ - x) / toe_;
    const double t = toe_ * softplus(z);
    const double u = gamma_ * t / range_;
    const double h = u / std::pow(1.0 + std::pow(u, shoulder_), 1.0 / shoulder_);
    return base_ + range_ * h;
}

double CurveModel::exposureAt(double d) const
{
    const double v = (d - base_) / range_;
    const double u = v / std::pow(1.0 - std::pow(v, shoulder_), 1.0 / shoulder_);
    const double t = u * range_ / gamma_;
    const double z = std::log(std::expm1(t / toe_));
    return direction_ == Direction::Rising ? x0_ + toe_ * z : x0_ - toe_ * z;
}

double CurveModel::shoulderEndDensity() const
{
    // The slope is γ·σ(z)·h'(u) with h'(u) = (1 + u^p)^(-1/p - 1); on the
    // shoulder σ(z) is 1 to within far less than a percent, so the end lies
    // where h'(u) has fallen to the shoulder-end fraction.
    const double p = shoulder_;
    const double u = std::pow(std::pow(shoulderEnd_, -p / (p + 1.0)) - 1.0, 1.0 / p);
    return base_ + range_ * u / std::pow(1.0 + std::pow(u, p), 1.0 / p);
}

double CurveModel::isoRange() const
{
    return std::fabs(exposureAt(0.9 * shoulderEndDensity()) - exposureAt(base_ + 0.04));
}

std::vector<Sample> CurveModel::sample(int n) const
{
    const double toeX = exposureAt(base_ + kToeStart);
    const double shoulderX = exposureAt(shoulderEndDensity());
    const double xa = std::min(toeX, shoulderX);
    const double xb = std::max(toeX, shoulderX);
    const double dx = (xb - xa) / kGrid;

    std::vector<double> bend(kGrid + 1);
    double most = 0.0;
    for (int i = 0; i <= kGrid; ++i) {
        const double x = xa + dx * i;
        bend[i] = std::fabs(density(x + dx) - 2.0 * density(x) + density(x - dx));
        most = std::max(most, bend[i]);
    }
    std::vector<double> weight(kGrid + 1);
    for (int i = 0; i <= kGrid; ++i)
        weight[i] = 1.0 + kBendWeight * bend[i] / most;
    std::vector<double> cumulative(kGrid + 1, 0.0);
    for (int i = 1; i <= kGrid; ++i)
        cumulative[i] = cumulative[i - 1] + 0.5 * (weight[i - 1] + weight[i]);

    std::vector<Sample> points;
    points.reserve(n);
    int seg = 1;
    for (int k = 0; k < n; ++k) {
        double x;
        if (k == 0) {
            x = xa;
        } else if (k == n - 1) {
            x = xb;
        } else {
            const double target = cumulative[kGrid] * k / (n - 1);
            while (cumulative[seg] < target)
                ++seg;
            const double f = (target - cumulative[seg - 1]) / (cumulative[seg] - cumulative[seg - 1]);
            x = xa + dx * (seg - 1 + f);
        }
        points.push_back(Sample{x, density(x)});
    }
    return points;
}

double gammaForIsoRange(const Shape& shape, double isoRange)
{
    // The ISO range falls as the gamma rises; bisect on log gamma.
    double lo = std::log(0.05);
    double hi = std::log(100.0);
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        const CurveModel curve(shape, std::exp(mid), Direction::Rising, kSaturatedShoulderEnd);
        if (curve.isoRange() > isoRange)
            lo = mid;
        else
            hi = mid;
    }
    return std::exp(0.5 * (lo + hi));
}

}  // namespace stockgen
