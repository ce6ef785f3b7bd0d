#include "plots/Chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace filmsim::plots {

double niceStep(double lo, double hi, int target)
{
    const double span = hi - lo;
    if (!(span > 0.0) || target < 1)
        return 1.0;
    const double raw = span / target;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / power;
    const double m = f < 1.5 ? 1.0 : (f < 3.5 ? 2.0 : (f < 7.5 ? 5.0 : 10.0));
    return m * power;
}

std::vector<double> niceTicks(double lo, double hi, int target)
{
    const double step = niceStep(lo, hi, target);
    std::vector<double> ticks;
    const double first = std::ceil(lo / step - 1e-9);
    for (double k = first; k * step <= hi + step * 1e-9; k += 1.0) {
        const double v = k * step;
        ticks.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    }
    return ticks;
}

void niceRange(double& lo, double& hi, int target)
{
    const double step = niceStep(lo, hi, target);
    lo = std::floor(lo / step + 1e-9) * step;
    hi = std::ceil(hi / step - 1e-9) * step;
}

std::string tickText(double value, double step)
{
    int decimals = 0;
    while (decimals < 6 && std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-6)
        ++decimals;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(value));
    const bool negative = value < 0.0 && std::string(buf).find_first_not_of("0.") != std::string::npos;
    return negative ? std::string("\u2212") + buf : std::string(buf);
}

namespace {

constexpr double kTickLength = 5.0;
constexpr double kTickFont = 12.0;
constexpr double kTitleFont = 13.0;

double axisData(const AxisSpec& axis, double v)
{
    return axis.map ? axis.map(v) : v;
}

void hairline(Canvas& canvas, double x0, double y0, double x1, double y1, const Colour& c, double w)
{
    cairo_t* cr = canvas.cr();
    canvas.colour(c);
    cairo_set_line_width(cr, w);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

}  // namespace

void drawAxes(Canvas& canvas, const PlotFrame& f, const AxisSpec& bottom, const AxisSpec& left,
              const AxisSpec* top, const AxisSpec* right)
{
    for (double t : bottom.ticks) {
        const double x = std::round(f.px(axisData(bottom, t))) + 0.5;
        hairline(canvas, x, f.top, x, f.bottom(), kGridInk, 1.0);
    }
    for (double t : left.ticks) {
        const double y = std::round(f.py(axisData(left, t))) + 0.5;
        hairline(canvas, f.left, y, f.right(), y, kGridInk, 1.0);
    }

    cairo_t* cr = canvas.cr();
    canvas.colour(kInk);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, std::round(f.left) + 0.5, std::round(f.top) + 0.5, std::round(f.width),
                    std::round(f.height));
    cairo_stroke(cr);

    for (double t : bottom.ticks) {
        const double x = f.px(axisData(bottom, t));
        hairline(canvas, x, f.bottom(), x, f.bottom() + kTickLength, kInk, 1.0);
        canvas.colour(kInk);
        canvas.text(x, f.bottom() + kTickLength + kTickFont + 2.0, bottom.label(t), kTickFont, Align::Centre);
    }
    canvas.colour(kInk);
    canvas.text(f.left + f.width / 2.0, f.bottom() + kTickLength + kTickFont + kTitleFont + 12.0, bottom.title,
                kTitleFont, Align::Centre);

    double widest = 0.0;
    for (double t : left.ticks) {
        const double y = f.py(axisData(left, t));
        hairline(canvas, f.left - kTickLength, y, f.left, y, kInk, 1.0);
        canvas.colour(kInk);
        const std::string s = left.label(t);
        widest = std::max(widest, canvas.textWidth(s, kTickFont));
        canvas.text(f.left - kTickLength - 3.0, y + kTickFont * 0.35, s, kTickFont, Align::Right);
    }
    canvas.colour(kInk);
    canvas.text(f.left - kTickLength - widest - 12.0, f.top + f.height / 2.0, left.title, kTitleFont,
                Align::Centre, false, -std::numbers::pi / 2.0);

    if (top) {
        for (double t : top->ticks) {
            const double d = axisData(*top, t);
            if (d < f.xMin || d > f.xMax)
                continue;
            const double x = f.px(d);
            hairline(canvas, x, f.top - kTickLength, x, f.top, kInk, 1.0);
            canvas.colour(kInk);
            canvas.text(x, f.top - kTickLength - 4.0, top->label(t), kTickFont, Align::Centre);
        }
        canvas.colour(kInk);
        canvas.text(f.left + f.width / 2.0, f.top - kTickLength - kTickFont - 10.0, top->title, kTitleFont,
                    Align::Centre);
    }
    if (right) {
        for (double t : right->ticks) {
            const double d = axisData(*right, t);
            if (d < f.yMin || d > f.yMax)
                continue;
            const double y = f.py(d);
            hairline(canvas, f.right(), y, f.right() + kTickLength, y, kInk, 1.0);
            canvas.colour(kInk);
            canvas.text(f.right() + kTickLength + 3.0, y + kTickFont * 0.35, right->label(t), kTickFont);
        }
    }
}

void strokeLine(Canvas& canvas, const PlotFrame& f, std::span<const DataPoint> points, const Colour& colour,
                double lineWidth, std::span<const double> dashes)
{
    if (points.size() < 2)
        return;
    cairo_t* cr = canvas.cr();
    cairo_save(cr);
    cairo_rectangle(cr, f.left, f.top, f.width, f.height);
    cairo_clip(cr);
    canvas.colour(colour);
    cairo_set_line_width(cr, lineWidth);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0.0);
    cairo_move_to(cr, f.px(points[0].x), f.py(points[0].y));
    for (size_t i = 1; i < points.size(); ++i)
        cairo_line_to(cr, f.px(points[i].x), f.py(points[i].y));
    cairo_stroke(cr);
    cairo_restore(cr);
}

int layoutKey(Canvas& canvas, std::span<const KeyItem> items, double x0, double x1, double y, double rowHeight,
              bool draw)
{
    constexpr double kMarkWidth = 36.0;
    constexpr double kAfterMark = 10.0;
    constexpr double kBetween = 28.0;
    int rows = items.empty() ? 0 : 1;
    double x = x0;
    for (const KeyItem& item : items) {
        const double w = kMarkWidth + kAfterMark + canvas.textWidth(item.text, kKeyFont);
        if (x > x0 && x + w > x1) {
            x = x0;
            y += rowHeight;
            ++rows;
        }
        if (draw) {
            if (item.mark)
                item.mark(canvas, x, y);
            canvas.colour(kInk);
            canvas.text(x + kMarkWidth + kAfterMark, y + kKeyFont * 0.35, item.text, kKeyFont);
        }
        x += w + kBetween;
    }
    return rows;
}

}  // namespace filmsim::plots
