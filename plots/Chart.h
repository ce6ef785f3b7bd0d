// What the charts share: a plotting area with its data ranges, the mapping
// between data and picture coordinates, tick positions, axes and lines.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "plots/Canvas.h"

namespace filmsim::plots {

/// A plotting area of a chart: its rectangle on the picture (pixels, y down)
/// and the data ranges it shows (y up). Maps data to picture linearly.
struct PlotFrame {
    double left = 0.0, top = 0.0, width = 1.0, height = 1.0;
    double xMin = 0.0, xMax = 1.0, yMin = 0.0, yMax = 1.0;

    double px(double x) const { return left + (x - xMin) / (xMax - xMin) * width; }
    double py(double y) const { return top + height - (y - yMin) / (yMax - yMin) * height; }
    double right() const { return left + width; }
    double bottom() const { return top + height; }
};

/// A point in data units.
struct DataPoint {
    double x = 0.0;
    double y = 0.0;
};

/// Tick values inside [lo, hi] at a step of 1, 2 or 5 times a power of ten
/// chosen to give about `target` ticks.
std::vector<double> niceTicks(double lo, double hi, int target);

/// The step niceTicks uses for that range.
double niceStep(double lo, double hi, int target);

/// The range widened outward to multiples of its nice step.
void niceRange(double& lo, double& hi, int target);

/// Tick text: as few decimals as the step needs, minus signs as "−".
std::string tickText(double value, double step);

/// Theme colours of the charts.
inline constexpr Colour kInk{0.13, 0.13, 0.13, 1.0};
inline constexpr Colour kGridInk{0.0, 0.0, 0.0, 0.09};
inline constexpr Colour kPaper{1.0, 1.0, 1.0, 1.0};

/// One axis of a frame: where its ticks go and what they say.
struct AxisSpec {
    std::string title;
    std::vector<double> ticks;                      ///< data values (or, with `map`, axis values)
    std::function<std::string(double)> label;       ///< tick text
    std::function<double(double)> map;              ///< axis value to data value; empty: the same
};

/// Draws the frame's border, grid lines at the bottom and left ticks, and the
/// tick marks, tick texts and titles of the axes that are given a title.
void drawAxes(Canvas& canvas, const PlotFrame& frame, const AxisSpec& bottom, const AxisSpec& left,
              const AxisSpec* top = nullptr, const AxisSpec* right = nullptr);

/// Strokes a polyline through `points` (data units), clipped to the frame.
void strokeLine(Canvas& canvas, const PlotFrame& frame, std::span<const DataPoint> points, const Colour& colour,
                double lineWidth, std::span<const double> dashes = {});

/// One entry of a chart's key: a mark drawn in a 36 by 14 pixel box whose
/// left edge and middle are given, and its text to the right of it.
struct KeyItem {
    std::function<void(Canvas&, double x, double yMid)> mark;
    std::string text;
};

/// Font size of the legend and key texts.
inline constexpr double kKeyFont = 13.0;

/// Lays the items out left to right from x0, wrapping before x1, the first
/// row's middle at y, rows `rowHeight` apart. Draws them unless `draw` is
/// false; returns the number of rows.
int layoutKey(Canvas& canvas, std::span<const KeyItem> items, double x0, double x1, double y, double rowHeight,
              bool draw = true);

}  // namespace filmsim::plots
