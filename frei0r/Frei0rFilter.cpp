#include "frei0r/Frei0rFilter.h"

#include <charconv>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "catalogue/Catalogue.h"
#include "catalogue/StockSelector.h"
#include "frei0r/Frei0rParams.h"
#include "render/PixelLoops.h"

namespace filmsim::frei0r {

namespace {

// Frames come as 8-bit RGBA at input gamma 2.2, the colour information of an
// ordinary video frame.
constexpr int kVideoColorInfo = 2;

// The byte that a frei0r boolean means.
bool isOn(double v)
{
    return v >= 0.5;
}

const char* labelOf(bool film, int32_t id)
{
    const StockKind kind = film ? StockKind::Film : StockKind::Paper;
    if (stockCount(kind) == 0)
        return "";
    const char* label = stockRecord(kind, findStock(kind, id))->pszMenuLabel;
    return label != nullptr ? label : "";
}

}  // namespace

Frei0rFilter::Frei0rFilter(unsigned width, unsigned height)
    : m_width(width), m_height(height), m_params(defaultLookParams()), m_stockText{defaultStockText(true), defaultStockText(false)}
{
    const auto params = frei0rParams();
    m_values.resize(params.size(), 0.0);
    m_textureText = {filmFormatInfo(m_texture.format).name, std::to_string(m_texture.seed)};
    for (size_t i = 0; i < params.size(); ++i) {
        if (params[i].printerLight >= 0) {
            m_values[i] = 0.5;
            continue;
        }
        if (params[i].texture != kNoTexture) {
            if (params[i].type == F0R_PARAM_DOUBLE)
                m_values[i] = texturePosition(params[i].texture, params[i].texture == kHalationRadiusParam
                                                                     ? m_texture.halationRadius
                                                                     : 0.0);
            continue;
        }
        const ParamDesc& d = *params[i].desc;
        if (params[i].type == F0R_PARAM_DOUBLE)
            m_values[i] = sliderPosition(d, d.defaultValue);
        else if (d.id == kParamRGB)
            m_values[i] = 0.0;
        else if (d.id == kParamIndicator)
            m_values[i] = m_params.indicator ? 1.0 : 0.0;
    }
    m_filter = {static_cast<float>(m_params.filter[0]), static_cast<float>(m_params.filter[1]),
                static_cast<float>(m_params.filter[2])};
}

namespace {

// A double as the host hands it: held to [0, 1] and stored in `stored`;
// false for a value that is not a number or that changes nothing.
bool takeDouble(const void* value, double& stored, double& held)
{
    const double x = *static_cast<const double*>(value);
    if (std::isnan(x))
        return false;
    held = std::clamp(x, 0.0, 1.0);
    if (held == stored)
        return false;
    stored = held;
    return true;
}

}  // namespace

void Frei0rFilter::setParam(int index, const void* value)
{
    const auto params = frei0rParams();
    if (value == nullptr || index < 0 || static_cast<size_t>(index) >= params.size())
        return;
    const size_t i = static_cast<size_t>(index);
    const Frei0rParam& p = params[i];
    std::lock_guard lock(m_mutex);
    if (p.texture != kNoTexture) {
        setTexture(p, i, value);
        return;
    }
    if (p.printerLight >= 0) {
        double held = 0.0;
        if (!takeDouble(value, m_values[i], held))
            return;
        m_params.printerLights[static_cast<size_t>(p.printerLight)] = static_cast<float>(printerPoints(held));
        m_changed = true;
        return;
    }
    switch (p.type) {
    case F0R_PARAM_STRING:
        setStock(p.desc->id == kParamFilmStock, *static_cast<const char* const*>(value));
        return;
    case F0R_PARAM_DOUBLE: {
        double held = 0.0;
        if (!takeDouble(value, m_values[i], held))
            return;
        m_params.*p.desc->slider = static_cast<float>(sliderValue(*p.desc, held));
        m_changed = true;
        return;
    }
    case F0R_PARAM_BOOL: {
        const double x = *static_cast<const double*>(value);
        if (std::isnan(x))
            return;
        const bool on = isOn(x);
        m_values[i] = on ? 1.0 : 0.0;
        if (p.desc->id == kParamRGB) {
            (p.rgbSwitch ? m_rgb : m_mono) = on;
            if (settleChannels())
                m_changed = true;
            return;
        }
        if (m_params.indicator == on)
            return;
        m_params.indicator = on;
        m_changed = true;
        return;
    }
    case F0R_PARAM_COLOR: {
        f0r_param_color_t c = *static_cast<const f0r_param_color_t*>(value);
        if (std::isnan(c.r) || std::isnan(c.g) || std::isnan(c.b))
            return;
        c.r = std::clamp(c.r, 0.0f, 1.0f);
        c.g = std::clamp(c.g, 0.0f, 1.0f);
        c.b = std::clamp(c.b, 0.0f, 1.0f);
        if (c.r == m_filter.r && c.g == m_filter.g && c.b == m_filter.b)
            return;
        m_filter = c;
        m_params.filter = {c.r, c.g, c.b};
        m_changed = true;
        return;
    }
    default:
        return;
    }
}

void Frei0rFilter::setTexture(const Frei0rParam& p, size_t i, const void* value)
{
    if (p.type == F0R_PARAM_DOUBLE) {
        double held = 0.0;
        if (!takeDouble(value, m_values[i], held))
            return;
        const auto v = static_cast<float>(textureValue(p.texture, held));
        (p.texture == kGrainParam ? m_texture.grain
                                  : p.texture == kHalationParam ? m_texture.halation : m_texture.halationRadius) = v;
        m_changed = true;
        return;
    }
    const char* text = *static_cast<const char* const*>(value);
    if (text == nullptr)
        return;
    std::string& held = m_textureText[p.texture == kGrainFormatParam ? 0 : 1];
    if (held == text)
        return;
    TextureParams t = m_texture;
    const std::string_view v = text;
    bool ok = false;
    if (p.texture == kGrainFormatParam) {
        ok = findFilmFormat(v, t.format);
    } else {
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), t.seed);
        ok = !v.empty() && ec == std::errc() && end == v.data() + v.size();
    }
    if (!ok) {
        std::fprintf(stderr, "filmsim: %s parameter: \"%s\" is not %s; keeping %s\n", p.name.c_str(), text,
                     p.texture == kGrainFormatParam ? "a film format (35mm, 16mm, super8, 120, 4x5)"
                                                    : "a whole number 0 to 4294967295",
                     held.c_str());
        return;
    }
    held = text;
    m_texture = t;
    m_changed = true;
}

void Frei0rFilter::setStock(bool film, const char* text)
{
    if (text == nullptr)
        return;
    const size_t k = film ? 0 : 1;
    if (m_stockText[k] == text || m_refused[k] == text)
        return;
    const StockChoice choice = selectStock(film ? StockKind::Film : StockKind::Paper, text);
    if (!choice.ok()) {
        m_refused[k] = text;
        const int32_t current = film ? m_params.filmID : m_params.paperID;
        std::fprintf(stderr, "filmsim: %s parameter: %s; keeping \"%s\"\n", film ? "film" : "paper",
                     choice.error.c_str(), labelOf(film, current));
        return;
    }
    m_stockText[k] = text;
    m_refused[k].clear();
    int32_t& id = film ? m_params.filmID : m_params.paperID;
    const int32_t chosen = film ? filmRecord(choice.index).nStockID : paperRecord(choice.index).nStockID;
    if (id == chosen)
        return;
    id = chosen;
    settleChannels();
    m_changed = true;
}

bool Frei0rFilter::settleChannels()
{
    const ChannelMode mode = m_mono ? ChannelMode::Mono : m_rgb ? ChannelMode::Rgb : ChannelMode::FromFilm;
    const bool rgb = rgbFor(mode, m_params.filmID);
    if (rgb == m_params.rgb)
        return false;
    m_params.rgb = rgb;
    return true;
}

void Frei0rFilter::getParam(int index, void* value)
{
    const auto params = frei0rParams();
    if (value == nullptr || index < 0 || static_cast<size_t>(index) >= params.size())
        return;
    const size_t i = static_cast<size_t>(index);
    std::lock_guard lock(m_mutex);
    if (params[i].texture != kNoTexture && params[i].type == F0R_PARAM_STRING) {
        *static_cast<const char**>(value) = m_textureText[params[i].texture == kGrainFormatParam ? 0 : 1].c_str();
        return;
    }
    switch (params[i].type) {
    case F0R_PARAM_STRING:
        *static_cast<const char**>(value) = m_stockText[params[i].desc->id == kParamFilmStock ? 0 : 1].c_str();
        return;
    case F0R_PARAM_DOUBLE:
    case F0R_PARAM_BOOL:
        *static_cast<double*>(value) = m_values[i];
        return;
    case F0R_PARAM_COLOR:
        *static_cast<f0r_param_color_t*>(value) = m_filter;
        return;
    default:
        return;
    }
}

uint64_t Frei0rFilter::frameIndex(double time)
{
    if (!(time > 0.0) || time > 1.0e12)
        return 0;
    return static_cast<uint64_t>(std::llround(time * 1.0e6));
}

void Frei0rFilter::update(const uint32_t* in, uint32_t* out, double time)
{
    if (in == nullptr || out == nullptr)
        return;
    std::shared_ptr<const BakedLook> look;
    std::shared_ptr<const TexturedLook> textured;
    {
        std::lock_guard lock(m_mutex);
        if (m_changed || !m_look) {
            try {
                m_textured.reset();
                if (m_texture.active())
                    m_textured = std::make_shared<const TexturedLook>(m_params, m_texture, Depth::U8, kVideoColorInfo);
                m_look = std::make_shared<const BakedLook>(m_params, Depth::U8, kVideoColorInfo);
                ++m_bakes;
                m_changed = false;
                m_bakeFailed = false;
            } catch (const std::bad_alloc&) {
                if (!m_bakeFailed)
                    std::fputs("filmsim: out of memory for the look; frames pass unchanged\n", stderr);
                m_bakeFailed = true;
            }
        }
        look = m_look;
        textured = m_textured;
    }
    const size_t rowBytes = static_cast<size_t>(m_width) * 4;
    if (!look) {
        if (in != out)
            std::memmove(out, in, rowBytes * m_height);
        return;
    }
    const BitmapView src{const_cast<uint32_t*>(in), m_width, m_height, rowBytes, false};
    const BitmapView dst{out, m_width, m_height, rowBytes, false};
    if (textured)
        textured->apply(src, dst, frameIndex(time));
    else
        applyLook(*look, src, dst);
}

TextureParams Frei0rFilter::texture()
{
    std::lock_guard lock(m_mutex);
    return m_texture;
}

LookParams Frei0rFilter::params()
{
    std::lock_guard lock(m_mutex);
    return m_params;
}

int Frei0rFilter::bakes()
{
    std::lock_guard lock(m_mutex);
    return m_bakes;
}

}  // namespace filmsim::frei0r
