// Charts of the whole print chain: output level against input level for a
// grey input, for one set of look settings or a family of film exposures,
// with the parts the out-of-range indicator would mark.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "plots/Canvas.h"
#include "plots/Chart.h"
#include "render/Look.h"

namespace filmsim::plots {

/// What the out-of-range indicator does to one input level.
enum class RangeMark : uint8_t {
    Inside,   ///< not marked: film and paper inside their usable ranges
    Below,    ///< marked at one quarter: a density below its minimum + 0.03
    Above,    ///< marked at three quarters: a density above its maximum - 0.03
    Clipped,  ///< marked black: the output reaches full scale
};

/// One evaluation of the chain: a grey input and the output it gives, linear
/// light with 1 at full scale (level / 65535), before the output gamma.
struct ChainSample {
    double input = 0.0;
    double output = 0.0;
    RangeMark mark = RangeMark::Inside;
};

/// The chain's transfer for one film exposure: per channel, samples evenly
/// spaced in stops (from the input range plus two stops below full scale up
/// to full scale, where the render holds its input) and evenly spaced in
/// linear light (0 to full scale).
struct ChainCurve {
    float exposure = 0.0f;  ///< hundredths of a stop
    std::array<std::vector<ChainSample>, 3> inStops;
    std::array<std::vector<ChainSample>, 3> inLinear;
};

/// A family of transfer curves of one film and paper.
struct ChainTransfer {
    LookParams params;  ///< the settings, with the exposure of the first curve
    std::string filmLabel;
    std::string paperLabel;
    int32_t filmID = 0;
    int32_t paperID = 0;
    bool printed = false;  ///< the paper stage is on (a negative film)
    bool neutral = false;  ///< all three channels give the same curve
    std::vector<ChainCurve> curves;
};

/// Evaluates the chain configured from `params` (as the render configures it,
/// channel weights of the filter and mode included) once per exposure in
/// `exposures` (hundredths of a stop; none: the exposure in `params`).
ChainTransfer chainTransfer(const LookParams& params, std::span<const float> exposures = {});

/// Size of a chain chart: picture width and the height of its two panels.
struct ChainPlotOptions {
    int width = 1100;
    int plotHeight = 460;
};

/// A drawn chain chart and where the two panels' data went.
struct ChainPlot {
    Picture picture;
    PlotFrame stopsFrame;   ///< both axes in stops relative to full scale (log2 of the level / 65535)
    PlotFrame linearFrame;  ///< both axes linear, 0 to 1
};

/// Draws the family: one line per curve (per channel in the channels'
/// colours when they differ), the parts the indicator marks faded, the
/// indicator's limits as dots, and a legend with the stocks and settings.
ChainPlot drawChain(const ChainTransfer& transfer, Format format, const ChainPlotOptions& options = {});

}  // namespace filmsim::plots
