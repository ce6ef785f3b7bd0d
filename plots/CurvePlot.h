// Characteristic-curve charts: the density against log exposure of one or
// more stocks, as measured and as synthesised, with their usable ranges.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "catalogue/FilmSimDef.h"
#include "plots/Canvas.h"
#include "plots/Chart.h"

namespace filmsim::plots {

/// One channel of a stock as the chart shows it, in decimal log exposure and
/// density as measured (not made relative to the lowest density).
struct ChannelCurve {
    std::vector<DataPoint> measured;  ///< the stock's points, measured or tabulated (stops turned into decimal logs)
    std::vector<DataPoint> curve;     ///< the synthesised curve, its guard entries left out
    float eMin = 0.0f;                ///< log exposure of the density minimum + 0.03
    float eMax = 0.0f;                ///< log exposure of the density maximum − 0.03
};

/// A stock's curves: one channel for a monochrome stock, red, green and blue
/// for a colour stock; with a latitude, also the stretched curves.
struct StockCurves {
    std::string label;  ///< the menu label
    int32_t stockID = 0;
    bool colour = false;
    bool measuredPoints = false;  ///< measured, or tabulated from a model of published figures
    int reference = 0;  ///< channel whose usable range the chart shades (green of three)
    std::vector<ChannelCurve> original;
    std::vector<ChannelCurve> stretched;  ///< empty when the latitude is 0
    float latitude = 0.0f;                ///< hundredths of a stop
};

/// The curves of `record` synthesised as the print chain synthesises them,
/// and with a latitude other than 0 (hundredths of a stop, as LookParams
/// holds it, held to the latitude parameter's range) also stretched by it
/// exactly as the chain stretches them. Imports the record, which gives it
/// its stock ID and labels if it has none yet.
StockCurves stockCurves(_FilmSimDef& record, float latitude = 0.0f);

/// Size of a curve chart: the width of the picture and the height of its
/// plotting area (the legend below adds to the picture's height).
struct CurvePlotOptions {
    int width = 1000;
    int plotHeight = 520;
};

/// A drawn chart and where its data went on the picture.
struct CurvePlot {
    Picture picture;
    PlotFrame frame;
};

/// Line colour of a monochrome stock by its position among the monochrome
/// stocks of a chart, and of a colour stock's channel 0, 1, 2.
Colour stockColour(int monoIndex);
Colour channelColour(int channel);

/// Draws one chart of the stocks' curves: one line per channel, measured
/// points as rings over the synthesised curve, the usable range of each
/// stock's reference channel shaded, decimal log exposure below and stops
/// above, and a legend with the menu labels and stock IDs. With stretched
/// curves the stretched one is drawn solid with its range shaded and the
/// original dashed beside it, the points on the original. At least one stock.
CurvePlot drawCurves(std::span<const StockCurves> stocks, Format format, const CurvePlotOptions& options = {});

}  // namespace filmsim::plots
