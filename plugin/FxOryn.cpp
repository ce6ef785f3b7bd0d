#include "plugin/FxOryn.h"

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "curves/FilmSim.h"
#include "render/Parameters.h"

namespace filmsim {

namespace {

template <class API>
API* hostAPI(FxAPIManager* manager)
{
    return manager ? manager->apiForProtocol<API>() : nullptr;
}

// A host's double as the single float the look works in. Finite values stay
// finite (the look then holds them to their range); only a value that is not
// finite arrives as one.
float toSingle(double v)
{
    if (v > static_cast<double>(FLT_MAX) && std::isfinite(v))
        return FLT_MAX;
    if (v < -static_cast<double>(FLT_MAX) && std::isfinite(v))
        return -FLT_MAX;
    return static_cast<float>(v);
}

// Whether a stock is reversal material, from its channel 0.
bool isPositive(_FilmSimDef& record)
{
    FilmSim scratch;
    scratch.ImportFSD(&record, 0);
    return scratch.m_bPositive != 0;
}

// Printing parameters are shown for a negative film and hidden for a
// reversal film, which is printed on no paper.
void showPrinting(FxParameterSettingAPI& set, bool shown)
{
    const uint32_t flags = shown ? kFlagShownAndSaved : kFlagHidden;
    set.setParameterFlags(flags, kParamPaperStock);
    set.setParameterFlags(flags, kParamPaperLatitude);
    set.setParameterFlags(flags, kParamDarkroom);
}

std::vector<std::string> menuEntries(const _FilmSimDef* table, int32_t count)
{
    std::vector<std::string> entries;
    entries.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        entries.emplace_back(table[i].pszMenuLabel ? table[i].pszMenuLabel : "");
    return entries;
}

}  // namespace

LookParams readLookParams(FxParameterRetrievalAPI& api, double time)
{
    LookParams p = LookParams::fallbacks();
    // Each parameter the host gives overrides its fallback; the stock pop-ups
    // are left out, their stock IDs carry the choice.
    for (const ParamDesc& d : parameterTable()) {
        switch (d.kind) {
        case ParamKind::IntSlider: {
            int32_t id = 0;
            if (api.getIntValue(&id, d.id, time))
                p.*d.stockID = id;
            break;
        }
        case ParamKind::FloatSlider: {
            double v = 0.0;
            if (api.getFloatValue(&v, d.id, time))
                p.*d.slider = toSingle(v);
            break;
        }
        case ParamKind::Toggle: {
            bool flag = false;
            if (api.getBoolValue(&flag, d.id, time))
                p.*d.toggle = flag;
            break;
        }
        case ParamKind::Color: {
            double red = 1.0, green = 1.0, blue = 1.0;
            if (api.getRedValue(&red, &green, &blue, d.id, time))
                p.*d.colour = {red, green, blue};
            break;
        }
        case ParamKind::Popup:
            break;
        }
    }
    return p;
}

InputGamma inputGammaOf(int32_t colorInfo)
{
    switch (colorInfo) {
    case 0:
        return InputGamma::Linear;
    case 1:
        return InputGamma::Gamma18;
    default:
        return InputGamma::Gamma22;
    }
}

BitmapView viewOf(const FxBitmap& bitmap, bool alphaFirst)
{
    return BitmapView{bitmap.dataPtr, bitmap.width, bitmap.height, bitmap.rowBytes, alphaFirst};
}

FxOryn::FxOryn(FxAPIManager* apiManager) : FxOryn(apiManager, nullptr) {}

FxOryn::FxOryn(FxAPIManager* apiManager, BakedLookCache* looks) : _apiManager(apiManager), _looks(looks)
{
    InitFilmPaper();
}

FxProperties FxOryn::properties() const
{
    return {
        {"SupportsRowBytes", true},
        {"SupportsR408", false},
        {"SupportsR4fl", false},
        {"PreservesAlpha", true},
        {"PixelIndependent", true},
        {"MayRemapTime", false},
        {"EquivalentSMPTEWipeCode", int32_t{0}},
    };
}

bool FxOryn::variesOverTime() const
{
    return false;
}

bool FxOryn::getOutputWidth(uint32_t* width, uint32_t* height, const FxImageInfo& inputInfo,
                            const FxRenderInfo&) const
{
    if (width == nullptr || height == nullptr)
        return false;
    *width = inputInfo.width;
    *height = inputInfo.height;
    return true;
}

bool FxOryn::frameSetup(const FxRenderInfo&, const FxImageInfo&, bool* canDoHardware, bool* canDoSoftware) const
{
    if (canDoSoftware)
        *canDoSoftware = true;
    if (canDoHardware)
        *canDoHardware = false;
    return true;
}

bool FxOryn::renderOutput(const FxBitmap& output, const FxBitmap& input, const FxRenderInfo& renderInfo) const
{
    FxParameterRetrievalAPI* get = hostAPI<FxParameterRetrievalAPI>(_apiManager);
    if (get == nullptr)
        return false;
    const LookParams params = readLookParams(*get, renderInfo.time);

    // Only bytes and 32-bit floats have loops; a bitmap of any other depth, or
    // an input whose components differ in size from the output's, would be
    // walked with the wrong pixel size.
    if ((output.depth != 8 && output.depth != 32) || input.depth != output.depth)
        return false;
    const Depth depth = output.depth == 8 ? Depth::U8 : Depth::F32;
    const bool alphaFirst = input.pixelFormat == kFxPixelFormatARGB;
    const BitmapView in = viewOf(input, alphaFirst);
    const BitmapView out = viewOf(output, alphaFirst);
    if (!viewFits(in, depth, in.width, in.height) || !viewFits(out, depth, out.width, out.height))
        return false;

    const InputGamma gamma = inputGammaOf(input.colorInfo);
    if (_looks != nullptr)
        return applyLook(*_looks->get(params, depth, gamma), in, out);
    const BakedLook look(params, depth, gamma);
    return applyLook(look, in, out);
}

bool FxOryn::frameCleanup() const
{
    return true;
}

bool FxOryn::addParameters() const
{
    FxParameterCreationAPI* create = hostAPI<FxParameterCreationAPI>(_apiManager);
    if (create == nullptr)
        return false;
    const FxStringTable& strings = orynStrings();
    InitFilmPaper();
    const std::vector<std::string> films = menuEntries(fsdFilms, gnFilmCount);
    const std::vector<std::string> papers = menuEntries(fsdPapers, gnPaperCount);

    for (const ParamDesc& p : parameterTable()) {
        const bool stockID = p.id == kParamFilmID || p.id == kParamPaperID;
        const std::string name = stockID ? std::string(p.key) : strings.localizedStringForKey(p.key);
        switch (p.kind) {
        case ParamKind::Popup:
            create->addPopupMenuWithName(name, p.id, static_cast<int32_t>(p.defaultValue),
                                         p.id == kParamFilmStock ? films : papers, p.flags);
            break;
        case ParamKind::IntSlider:
            create->addIntSliderWithName(name, p.id, static_cast<int32_t>(p.defaultValue),
                                         static_cast<int32_t>(p.minValue), static_cast<int32_t>(p.maxValue),
                                         static_cast<int32_t>(p.sliderMin), static_cast<int32_t>(p.sliderMax),
                                         static_cast<int32_t>(p.delta), p.flags);
            break;
        case ParamKind::FloatSlider:
            create->addFloatSliderWithName(name, p.id, p.defaultValue, p.minValue, p.maxValue, p.sliderMin,
                                           p.sliderMax, p.delta, p.flags);
            break;
        case ParamKind::Color:
            create->addColorParameterWithName(name, p.id, p.defaultValue, p.defaultValue, p.defaultValue, p.flags);
            break;
        case ParamKind::Toggle:
            create->addToggleButtonWithName(name, p.id, p.defaultValue != 0.0, p.flags);
            break;
        }
    }
    return true;
}

bool FxOryn::parameterChanged(uint32_t parmId) const
{
    FxParameterRetrievalAPI* get = hostAPI<FxParameterRetrievalAPI>(_apiManager);
    FxParameterSettingAPI* set = hostAPI<FxParameterSettingAPI>(_apiManager);
    FxCustomParameterActionAPI* action = hostAPI<FxCustomParameterActionAPI>(_apiManager);
    if (get == nullptr || set == nullptr || action == nullptr)
        return true;

    // A pop-up value that names no menu entry is treated as a failed read.
    auto readIndex = [&](uint32_t parm, int32_t count, int32_t& index) {
        return get->getIntValue(&index, parm, action->currentTime()) && index >= 0 && index < count;
    };

    int32_t value = 0;
    switch (parmId) {
    case kParamFilmStock:
        if (!readIndex(kParamFilmStock, gnFilmCount, value))
            return true;
        {
            const bool positive = isPositive(fsdFilms[value]);
            set->setIntValue(fsdFilms[value].nStockID, kParamFilmID, action->currentTime());
            showPrinting(*set, !positive);
        }
        break;
    case kParamPaperStock:
        if (!readIndex(kParamPaperStock, gnPaperCount, value))
            return true;
        set->setIntValue(fsdPapers[value].nStockID, kParamPaperID, action->currentTime());
        break;
    case kParamFilmID:
        if (!get->getIntValue(&value, kParamFilmID, action->currentTime()) || gnFilmCount == 0)
            return true;
        {
            const int index = findSim(value, fsdFilms, gnFilmCount);
            set->setIntValue(index, kParamFilmStock, action->currentTime());
            showPrinting(*set, !isPositive(fsdFilms[index]));
        }
        break;
    case kParamPaperID:
        if (!get->getIntValue(&value, kParamPaperID, action->currentTime()) || gnPaperCount == 0)
            return true;
        set->setIntValue(findSim(value, fsdPapers, gnPaperCount), kParamPaperStock, action->currentTime());
        break;
    default:
        break;
    }
    return true;
}

}  // namespace filmsim
