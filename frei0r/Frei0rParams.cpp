#include "frei0r/Frei0rParams.h"

#include "frei0r/Frei0rApi.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "simulation/PrinterLights.h"

namespace filmsim::frei0r {

namespace {

std::string number(double v, bool sign = false)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, sign && v > 0.0 ? "+%g" : "%g", v);
    return buf;
}

// "film exposure in stops: 0..1 maps -8..+8 stops, default 0.5 = 0 stops".
std::string sliderExplanation(const ParamDesc& d)
{
    const double lo = d.minValue / d.userScale;
    const double hi = d.maxValue / d.userScale;
    const double def = d.defaultValue / d.userScale;
    const bool sign = lo < 0.0;
    const std::string x = number(sliderPosition(d, d.defaultValue));
    if (d.unit == "density") {
        return std::string(d.help) + ": 0..1 maps density " + number(lo, sign) + ".." + number(hi, sign) +
               ", default " + x + " = density " + number(def, sign);
    }
    const std::string unit = d.unit.empty() ? std::string() : " " + std::string(d.unit);
    return std::string(d.help) + (unit.empty() ? std::string() : " in" + unit) + ": 0..1 maps " + number(lo, sign) +
           ".." + number(hi, sign) + unit + ", default " + x + " = " + number(def, sign) + unit;
}

Frei0rParam describe(const ParamDesc& d)
{
    const std::string name(d.option);
    switch (d.kind) {
    case ParamKind::Popup: {
        const std::string kind = d.id == kParamFilmStock ? "film" : "paper";
        const bool film = d.id == kParamFilmStock;
        const char* label = frontEndStockLabel(film);
        return {&d, F0R_PARAM_STRING, name,
                std::string(d.help) + " (default " + defaultStockText(film) + ", " + (label ? label : kind) +
                    "); an unknown stock keeps the previous choice"};
    }
    case ParamKind::FloatSlider:
        return {&d, F0R_PARAM_DOUBLE, name, sliderExplanation(d)};
    case ParamKind::Color:
        return {&d, F0R_PARAM_COLOR, name,
                std::string(d.help) + ": each 0..1, default " + number(d.defaultValue) + "," +
                    number(d.defaultValue) + "," + number(d.defaultValue) + " (no filter)"};
    case ParamKind::Toggle:
        if (d.id == kParamRGB) {
            return {&d, F0R_PARAM_BOOL, name,
                    "mono mode: the colour channels mixed into one exposure, also for a colour film (default off: "
                    "black-and-white films mono, colour films RGB)"};
        }
        return {&d, F0R_PARAM_BOOL, name,
                std::string(d.help) + " (default " + (d.defaultValue != 0.0 ? "on" : "off") + ")"};
    case ParamKind::IntSlider:
        break;
    }
    return {&d, -1, name, {}};
}

std::vector<Frei0rParam> makeParams()
{
    std::vector<Frei0rParam> params;
    for (const ParamDesc& d : parameterTable()) {
        if (d.option.empty())
            continue;
        Frei0rParam p = describe(d);
        if (p.type >= 0)
            params.push_back(std::move(p));
    }
    // Last, so that the positions of all others stay as they were.
    if (const ParamDesc* rgb = findParameter(kParamRGB)) {
        params.push_back({rgb, F0R_PARAM_BOOL, "rgb",
                          "RGB mode: each colour channel exposed on its own, also for a black-and-white film "
                          "(default off: the film chooses; mono on wins)",
                          true});
    }
    std::string formats;
    for (const FilmFormatInfo& f : filmFormats())
        formats += (formats.empty() ? "" : ", ") + std::string(f.name);
    params.push_back({nullptr, F0R_PARAM_DOUBLE, "grain",
                      "film grain in the film's density: 0..1 maps 0..4 times the film's data-sheet granularity, "
                      "default 0 = off",
                      false, kGrainParam});
    params.push_back({nullptr, F0R_PARAM_STRING, "grain-format",
                      "film format the frame fills, which sets the grain's size: " + formats + " (default 35mm)",
                      false, kGrainFormatParam});
    params.push_back({nullptr, F0R_PARAM_STRING, "grain-seed",
                      "seed of the grain, a whole number 0 to 4294967295 (default " +
                          std::to_string(kGrainSeedDefault) + "); each frame's grain follows from it and the time",
                      false, kGrainSeedParam});
    params.push_back({nullptr, F0R_PARAM_DOUBLE, "halation",
                      "glow around highlights from light scattered back by the film base: 0..1 maps 0..4, "
                      "default 0 = off",
                      false, kHalationParam});
    params.push_back({nullptr, F0R_PARAM_DOUBLE, "halation-radius",
                      "spread of the halation on the film in mm: 0..1 maps " + number(kHalationRadiusMin) + ".." +
                          number(kHalationRadiusMax) + " mm, default " +
                          number(texturePosition(kHalationRadiusParam, kHalationRadiusDefault)) + " = " +
                          number(kHalationRadiusDefault) + " mm",
                      false, kHalationRadiusParam});
    const char* layers[3][2] = {{"printer-red", "red; more makes the print more cyan"},
                                {"printer-green", "green; more makes the print more magenta"},
                                {"printer-blue", "blue; more makes the print more yellow"}};
    for (int k = 0; k < 3; ++k) {
        Frei0rParam p{nullptr, F0R_PARAM_DOUBLE, layers[k][0],
                      std::string("printer light of a colour print in printer points (0.025 log exposure each), ") +
                          layers[k][1] + ": 0..1 maps " + number(-kMaxPrinterPoints) + ".." +
                          number(kMaxPrinterPoints) + ", default 0.5 = 0 (the neutral timing)"};
        p.printerLight = k;
        params.push_back(std::move(p));
    }
    Frei0rParam look{nullptr, F0R_PARAM_STRING, "look",
                     "look file (as filmsim --save-look writes it) read as the base of the look: every parameter "
                     "the host changes from the value it sent before overrides the file's; a bad file keeps the "
                     "previous look (default empty: no file)"};
    look.lookFile = true;
    params.push_back(std::move(look));
    return params;
}

}  // namespace

double printerPoints(double x)
{
    return -kMaxPrinterPoints + std::clamp(x, 0.0, 1.0) * (2.0 * kMaxPrinterPoints);
}

std::span<const Frei0rParam> frei0rParams()
{
    static const std::vector<Frei0rParam> params = makeParams();
    return params;
}

double sliderValue(const ParamDesc& desc, double x)
{
    return desc.minValue + std::clamp(x, 0.0, 1.0) * (desc.maxValue - desc.minValue);
}

namespace {

void textureRange(int texture, double& lo, double& hi)
{
    lo = 0.0;
    hi = texture == kHalationParam ? kHalationMax : kGrainMax;
    if (texture == kHalationRadiusParam) {
        lo = kHalationRadiusMin;
        hi = kHalationRadiusMax;
    }
}

}  // namespace

double textureValue(int texture, double x)
{
    double lo = 0.0, hi = 1.0;
    textureRange(texture, lo, hi);
    return lo + std::clamp(x, 0.0, 1.0) * (hi - lo);
}

double texturePosition(int texture, double value)
{
    double lo = 0.0, hi = 1.0;
    textureRange(texture, lo, hi);
    return (value - lo) / (hi - lo);
}

double sliderPosition(const ParamDesc& desc, double value)
{
    return (value - desc.minValue) / (desc.maxValue - desc.minValue);
}

std::string defaultStockText(bool film)
{
    return std::to_string(film ? kFrontEndFilmID : kFrontEndPaperID);
}

}  // namespace filmsim::frei0r
