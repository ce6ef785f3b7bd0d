// The frei0r face of the user parameters: every parameter of the one table
// that has an option name becomes one frei0r parameter, in the table's order.
// The stocks are strings taking the same selectors as the command, the
// sliders are doubles in [0, 1] mapped linearly onto their ranges, the
// toggles are booleans and the filter is a colour. The plug-in's RGB toggle
// becomes two booleans, `mono` and, after all others, `rgb`: with neither on
// the film chooses (a black-and-white film mono, a colour film RGB).
#pragma once

#include <span>
#include <string>

#include "render/Look.h"
#include "render/Texture.h"
#include "render/Parameters.h"

namespace filmsim::frei0r {

/// One frei0r parameter as a host sees it.
struct Frei0rParam {
    const ParamDesc* desc;    ///< the user parameter it stands for
    int type;                 ///< F0R_PARAM_STRING, _DOUBLE, _BOOL or _COLOR
    std::string name;         ///< the command's option name
    std::string explanation;  ///< what it sets, its unit and range, and its default
    bool rgbSwitch = false;   ///< the `rgb` boolean, which has no parameter of its own in the table
    /// A texture parameter (desc is null): grain, grain format, grain seed,
    /// halation or halation radius; kNoTexture for the others.
    int texture = -1;
    /// A printer light (desc is null): 0 red, 1 green, 2 blue; -1 for the others.
    int printerLight = -1;
    /// The look file path (desc is null), the last parameter of all.
    bool lookFile = false;
};

/// The texture parameters, after every other so positional parameter lists keep working.
enum TextureParam { kNoTexture = -1, kGrainParam, kGrainFormatParam, kGrainSeedParam, kHalationParam, kHalationRadiusParam };

/// A texture double's frei0r value x in [0, 1] (held to it) in its units:
/// grain and halation 0..4, the radius 0.02..5 mm.
double textureValue(int texture, double x);
/// The frei0r value of a texture double.
double texturePosition(int texture, double value);

/// A printer light's frei0r value x in [0, 1] (held to it) in printer points:
/// -100 + 200 x, so that 0.5 is the neutral timing.
double printerPoints(double x);

/// The frei0r parameters in index order; made once, valid for the process.
std::span<const Frei0rParam> frei0rParams();

/// A slider's frei0r value x in [0, 1] (held to it) in the plug-in's units:
/// min + x * (max - min).
double sliderValue(const ParamDesc& desc, double x);

/// The frei0r value of a slider's plug-in value: (value - min) / (max - min).
double sliderPosition(const ParamDesc& desc, double value);

/// The selector texts of the default film and paper (their stock IDs).
std::string defaultStockText(bool film);

}  // namespace filmsim::frei0r
