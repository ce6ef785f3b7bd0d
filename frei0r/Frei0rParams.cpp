#include "frei0r/Frei0rParams.h"

#include "frei0r/Frei0rApi.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "catalogue/Catalogue.h"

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
        InitFilmPaper();
        const bool film = d.id == kParamFilmStock;
        _FilmSimDef* table = film ? fsdFilms : fsdPapers;
        const int count = film ? gnFilmCount : gnPaperCount;
        const char* label = count > 0 ? table[findSim(film ? kFrontEndFilmID : kFrontEndPaperID, table, count)].pszMenuLabel
                                      : nullptr;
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
    return params;
}

}  // namespace

std::span<const Frei0rParam> frei0rParams()
{
    static const std::vector<Frei0rParam> params = makeParams();
    return params;
}

double sliderValue(const ParamDesc& desc, double x)
{
    return desc.minValue + std::clamp(x, 0.0, 1.0) * (desc.maxValue - desc.minValue);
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
