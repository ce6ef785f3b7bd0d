#include "host/InProcessHost.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <utility>

namespace filmsim {

// ---------------------------------------------------------------------------
// Parameters and bitmaps

HostValue HostParameter::valueAt(double time) const
{
    if (keyframes.empty())
        return value;
    auto it = keyframes.upper_bound(time);
    if (it == keyframes.begin())
        return it->second;
    return std::prev(it)->second;
}

namespace {

constexpr uint32_t kNotSaved = 16;

size_t componentBytes(uint32_t depth)
{
    return (static_cast<size_t>(depth) + 7) / 8;
}

bool isInteger(HostParamKind kind)
{
    return kind == HostParamKind::Popup || kind == HostParamKind::IntSlider;
}

// Brings `v` into the form the store keeps for `p`'s kind: integers whole and
// within 32 bits, toggles 0 or 1. False when the value cannot be stored.
bool normalise(const HostParameter& p, HostValue& v)
{
    if (isInteger(p.kind)) {
        const double x = v[0];
        if (!(x >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
              x <= static_cast<double>(std::numeric_limits<int32_t>::max()) && std::trunc(x) == x))
            return false;
        v = {x, 0.0, 0.0};
    } else if (p.kind == HostParamKind::Toggle) {
        v = {v[0] != 0.0 ? 1.0 : 0.0, 0.0, 0.0};
    } else if (p.kind == HostParamKind::FloatSlider) {
        v = {v[0], 0.0, 0.0};
    }
    return true;
}

}  // namespace

HostBitmap::HostBitmap(uint32_t width, uint32_t height, uint32_t depth, int32_t pixelFormat, int32_t colorInfo,
                       size_t rowPadding, uint8_t fill)
    : m_padding(rowPadding)
{
    m_bitmap.width = width;
    m_bitmap.height = height;
    m_bitmap.depth = depth;
    m_bitmap.pixelFormat = pixelFormat;
    m_bitmap.colorInfo = colorInfo;
    m_bitmap.rowBytes = static_cast<size_t>(width) * 4 * componentBytes(depth) + rowPadding;
    m_data.assign(m_bitmap.rowBytes * height, fill);
}

FxBitmap HostBitmap::fx() const
{
    FxBitmap b = m_bitmap;
    // The plug-in writes only through the bitmap it is given as output.
    b.dataPtr = const_cast<uint8_t*>(m_data.data());
    return b;
}

size_t HostBitmap::offset(uint32_t x, uint32_t y, int c) const
{
    const size_t bytes = componentBytes(m_bitmap.depth);
    return y * m_bitmap.rowBytes + (static_cast<size_t>(x) * 4 + static_cast<size_t>(c)) * bytes;
}

uint8_t HostBitmap::byteAt(uint32_t x, uint32_t y, int c) const
{
    return m_data.at(offset(x, y, c));
}

void HostBitmap::setByte(uint32_t x, uint32_t y, int c, uint8_t v)
{
    m_data.at(offset(x, y, c)) = v;
}

float HostBitmap::floatAt(uint32_t x, uint32_t y, int c) const
{
    const size_t o = offset(x, y, c);
    (void)m_data.at(o + sizeof(float) - 1);
    float v;
    std::memcpy(&v, m_data.data() + o, sizeof v);
    return v;
}

void HostBitmap::setFloat(uint32_t x, uint32_t y, int c, float v)
{
    const size_t o = offset(x, y, c);
    (void)m_data.at(o + sizeof(float) - 1);
    std::memcpy(m_data.data() + o, &v, sizeof v);
}

// ---------------------------------------------------------------------------
// The four host objects

class InProcessHost::Creation final : public FxParameterCreationAPI {
public:
    explicit Creation(InProcessHost& host) : m_host(host) {}

    bool addPopupMenuWithName(const std::string& name, uint32_t parmId, int32_t defaultValue,
                              const std::vector<std::string>& menuEntries, uint32_t parmFlags) override
    {
        HostParameter p = make(name, parmId, HostParamKind::Popup, {static_cast<double>(defaultValue), 0, 0}, parmFlags);
        p.menuEntries = menuEntries;
        return m_host.addParameter(std::move(p));
    }

    bool addIntSliderWithName(const std::string& name, uint32_t parmId, int32_t defaultValue, int32_t parameterMin,
                              int32_t parameterMax, int32_t sliderMin, int32_t sliderMax, int32_t delta,
                              uint32_t parmFlags) override
    {
        HostParameter p =
            make(name, parmId, HostParamKind::IntSlider, {static_cast<double>(defaultValue), 0, 0}, parmFlags);
        setRange(p, parameterMin, parameterMax, sliderMin, sliderMax, delta);
        return m_host.addParameter(std::move(p));
    }

    bool addFloatSliderWithName(const std::string& name, uint32_t parmId, double defaultValue, double parameterMin,
                                double parameterMax, double sliderMin, double sliderMax, double delta,
                                uint32_t parmFlags) override
    {
        HostParameter p = make(name, parmId, HostParamKind::FloatSlider, {defaultValue, 0, 0}, parmFlags);
        setRange(p, parameterMin, parameterMax, sliderMin, sliderMax, delta);
        return m_host.addParameter(std::move(p));
    }

    bool addColorParameterWithName(const std::string& name, uint32_t parmId, double defaultRed, double defaultGreen,
                                   double defaultBlue, uint32_t parmFlags) override
    {
        return m_host.addParameter(
            make(name, parmId, HostParamKind::Color, {defaultRed, defaultGreen, defaultBlue}, parmFlags));
    }

    bool addToggleButtonWithName(const std::string& name, uint32_t parmId, bool defaultValue,
                                 uint32_t parmFlags) override
    {
        return m_host.addParameter(
            make(name, parmId, HostParamKind::Toggle, {defaultValue ? 1.0 : 0.0, 0, 0}, parmFlags));
    }

private:
    static HostParameter make(const std::string& name, uint32_t id, HostParamKind kind, const HostValue& def,
                              uint32_t flags)
    {
        HostParameter p;
        p.id = id;
        p.name = name;
        p.kind = kind;
        p.defaultValue = def;
        p.value = def;
        p.flags = flags;
        return p;
    }

    static void setRange(HostParameter& p, double min, double max, double sliderMin, double sliderMax, double delta)
    {
        p.minValue = min;
        p.maxValue = max;
        p.sliderMin = sliderMin;
        p.sliderMax = sliderMax;
        p.delta = delta;
    }

    InProcessHost& m_host;
};

class InProcessHost::Retrieval final : public FxParameterRetrievalAPI {
public:
    explicit Retrieval(const InProcessHost& host) : m_host(host) {}

    bool getIntValue(int32_t* value, uint32_t parmId, double time) override
    {
        HostValue v;
        if (value == nullptr || !read(parmId, time, v, isInteger))
            return false;
        *value = static_cast<int32_t>(v[0]);
        return true;
    }

    bool getFloatValue(double* value, uint32_t parmId, double time) override
    {
        HostValue v;
        if (value == nullptr || !read(parmId, time, v, [](HostParamKind k) { return k == HostParamKind::FloatSlider; }))
            return false;
        *value = v[0];
        return true;
    }

    bool getBoolValue(bool* value, uint32_t parmId, double time) override
    {
        HostValue v;
        if (value == nullptr || !read(parmId, time, v, [](HostParamKind k) { return k == HostParamKind::Toggle; }))
            return false;
        *value = v[0] != 0.0;
        return true;
    }

    bool getRedValue(double* red, double* green, double* blue, uint32_t parmId, double time) override
    {
        HostValue v;
        if (red == nullptr || green == nullptr || blue == nullptr ||
            !read(parmId, time, v, [](HostParamKind k) { return k == HostParamKind::Color; }))
            return false;
        *red = v[0];
        *green = v[1];
        *blue = v[2];
        return true;
    }

private:
    template <class KindTest>
    bool read(uint32_t id, double time, HostValue& v, KindTest kindFits) const
    {
        std::shared_lock lock(m_host.m_mutex);
        const HostParameter* p = m_host.find(id);
        if (p == nullptr || !kindFits(p->kind))
            return false;
        v = p->valueAt(time);
        return true;
    }

    const InProcessHost& m_host;
};

class InProcessHost::Setting final : public FxParameterSettingAPI {
public:
    explicit Setting(InProcessHost& host) : m_host(host) {}

    // A value the filter sets is stored without telling the filter, as hosts
    // do: the change is its own.
    bool setIntValue(int32_t value, uint32_t parmId, double time) override
    {
        std::unique_lock lock(m_host.m_mutex);
        HostParameter* p = m_host.find(parmId);
        if (p == nullptr || !isInteger(p->kind))
            return false;
        InProcessHost::store(*p, time, {static_cast<double>(value), 0, 0}, false);
        return true;
    }

    bool setParameterFlags(uint32_t flags, uint32_t parmId) override
    {
        std::unique_lock lock(m_host.m_mutex);
        HostParameter* p = m_host.find(parmId);
        if (p == nullptr)
            return false;
        p->flags = flags;
        return true;
    }

private:
    InProcessHost& m_host;
};

class InProcessHost::Action final : public FxCustomParameterActionAPI {
public:
    explicit Action(const InProcessHost& host) : m_host(host) {}

    double currentTime() override { return m_host.currentTime(); }

private:
    const InProcessHost& m_host;
};

// ---------------------------------------------------------------------------
// The host

InProcessHost::InProcessHost()
    : m_creation(std::make_unique<Creation>(*this)),
      m_retrieval(std::make_unique<Retrieval>(*this)),
      m_setting(std::make_unique<Setting>(*this)),
      m_action(std::make_unique<Action>(*this))
{
}

InProcessHost::~InProcessHost() = default;

FxHostAPI* InProcessHost::apiForProtocol(FxProtocol protocol)
{
    if (m_withheld[static_cast<size_t>(protocol)].load())
        return nullptr;
    switch (protocol) {
    case FxProtocol::ParameterCreation:
        return m_creation.get();
    case FxProtocol::ParameterRetrieval:
        return m_retrieval.get();
    case FxProtocol::ParameterSetting:
        return m_setting.get();
    case FxProtocol::CustomParameterAction:
        return m_action.get();
    }
    return nullptr;
}

void InProcessHost::withholdProtocol(FxProtocol protocol, bool withheld)
{
    m_withheld[static_cast<size_t>(protocol)].store(withheld);
}

FxOryn& InProcessHost::applyFilter(BakedLookCache* looks)
{
    if (!m_filter) {
        m_filter = std::make_unique<FxOryn>(this, looks);
        m_filter->addParameters();
    }
    return *m_filter;
}

bool InProcessHost::addParameter(HostParameter parameter)
{
    std::unique_lock lock(m_mutex);
    if (find(parameter.id) != nullptr)
        return false;
    m_params.push_back(std::move(parameter));
    return true;
}

HostParameter* InProcessHost::find(uint32_t id)
{
    for (HostParameter& p : m_params) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}

const HostParameter* InProcessHost::find(uint32_t id) const
{
    return const_cast<InProcessHost*>(this)->find(id);
}

std::vector<HostParameter> InProcessHost::parameters() const
{
    std::shared_lock lock(m_mutex);
    return m_params;
}

std::optional<HostParameter> InProcessHost::parameter(uint32_t id) const
{
    std::shared_lock lock(m_mutex);
    const HostParameter* p = find(id);
    return p ? std::optional<HostParameter>(*p) : std::nullopt;
}

std::optional<HostValue> InProcessHost::valueAt(uint32_t id, double time) const
{
    std::shared_lock lock(m_mutex);
    const HostParameter* p = find(id);
    return p ? std::optional<HostValue>(p->valueAt(time)) : std::nullopt;
}

std::optional<uint32_t> InProcessHost::flags(uint32_t id) const
{
    std::shared_lock lock(m_mutex);
    const HostParameter* p = find(id);
    return p ? std::optional<uint32_t>(p->flags) : std::nullopt;
}

void InProcessHost::setCurrentTime(double time)
{
    std::unique_lock lock(m_mutex);
    m_currentTime = time;
}

double InProcessHost::currentTime() const
{
    std::shared_lock lock(m_mutex);
    return m_currentTime;
}

bool InProcessHost::store(HostParameter& p, double time, const HostValue& value, bool keyframe)
{
    const HostValue before = p.valueAt(time);
    if (keyframe || !p.keyframes.empty())
        p.keyframes[time] = value;
    else
        p.value = value;
    return before != value;
}

bool InProcessHost::userStore(uint32_t id, double time, const HostValue& value, bool keyframe)
{
    bool changed = false;
    {
        std::unique_lock lock(m_mutex);
        HostParameter* p = find(id);
        if (p == nullptr)
            return false;
        HostValue v = value;
        if (!normalise(*p, v))
            return false;
        changed = store(*p, time, v, keyframe);
    }
    // The store is free again: the filter reads and writes it while it handles the change.
    if (changed && m_filter)
        m_filter->parameterChanged(id);
    return true;
}

bool InProcessHost::userSet(uint32_t id, double value)
{
    return userStore(id, currentTime(), {value, 0.0, 0.0}, false);
}

bool InProcessHost::userSetColor(uint32_t id, double red, double green, double blue)
{
    return userStore(id, currentTime(), {red, green, blue}, false);
}

bool InProcessHost::userSetKeyframe(uint32_t id, double time, const HostValue& value)
{
    return userStore(id, time, value, true);
}

// ---------------------------------------------------------------------------
// Projects
//
// The text starts with the line "filmsim-project 1"; each further line is
//   ID value V0 V1 V2            for a parameter with one value, or
//   ID keyframe TIME V0 V1 V2    once per keyframe of an animated parameter.
// Numbers are written so that they read back exactly.

namespace {

constexpr std::string_view kProjectHeader = "filmsim-project 1";

void appendNumber(std::string& out, double v)
{
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v);
    out.push_back(' ');
    out.append(text, r.ptr);
}

struct SavedParameter {
    uint32_t id = 0;
    HostValue value = {0.0, 0.0, 0.0};
    std::map<double, HostValue> keyframes;
};

bool parseNumber(std::string_view word, double& v)
{
    const auto r = std::from_chars(word.data(), word.data() + word.size(), v);
    return r.ec == std::errc() && r.ptr == word.data() + word.size();
}

bool parseID(std::string_view word, uint32_t& id)
{
    const auto r = std::from_chars(word.data(), word.data() + word.size(), id);
    return r.ec == std::errc() && r.ptr == word.data() + word.size();
}

std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r')
            ++j;
        if (j > i)
            out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

bool parseProject(std::string_view text, std::vector<SavedParameter>& saved)
{
    bool header = false;
    size_t pos = 0;
    while (pos <= text.size()) {
        const size_t end = std::min(text.find('\n', pos), text.size());
        const std::vector<std::string_view> w = words(text.substr(pos, end - pos));
        pos = end + 1;
        if (w.empty())
            continue;
        if (!header) {
            if (w.size() != 2 || std::string(w[0]) + " " + std::string(w[1]) != kProjectHeader)
                return false;
            header = true;
            continue;
        }
        uint32_t id = 0;
        if (w.size() < 2 || !parseID(w[0], id))
            return false;
        const bool keyframe = w[1] == "keyframe";
        if (!keyframe && w[1] != "value")
            return false;
        const size_t numbers = keyframe ? 4 : 3;
        if (w.size() != 2 + numbers)
            return false;
        double n[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < numbers; ++k) {
            if (!parseNumber(w[2 + k], n[k]))
                return false;
        }
        SavedParameter* entry = nullptr;
        for (SavedParameter& s : saved) {
            if (s.id == id)
                entry = &s;
        }
        if (entry == nullptr) {
            saved.push_back(SavedParameter{id, {0.0, 0.0, 0.0}, {}});
            entry = &saved.back();
        } else if (!keyframe || entry->keyframes.empty()) {
            return false;  // a parameter has one value or a list of keyframes, once
        }
        if (keyframe)
            entry->keyframes[n[0]] = {n[1], n[2], n[3]};
        else
            entry->value = {n[0], n[1], n[2]};
    }
    return header;
}

}  // namespace

std::string InProcessHost::saveProject() const
{
    std::shared_lock lock(m_mutex);
    std::string out(kProjectHeader);
    out.push_back('\n');
    for (const HostParameter& p : m_params) {
        if (p.flags & kNotSaved)
            continue;
        if (p.keyframes.empty()) {
            out += std::to_string(p.id) + " value";
            for (double v : p.value)
                appendNumber(out, v);
            out.push_back('\n');
        }
        for (const auto& [time, v] : p.keyframes) {
            out += std::to_string(p.id) + " keyframe";
            appendNumber(out, time);
            for (double c : v)
                appendNumber(out, c);
            out.push_back('\n');
        }
    }
    return out;
}

bool InProcessHost::loadProject(std::string_view project)
{
    std::vector<SavedParameter> saved;
    if (!parseProject(project, saved))
        return false;
    {
        // Every value must fit its parameter before any is loaded.
        std::shared_lock lock(m_mutex);
        for (SavedParameter& s : saved) {
            const HostParameter* p = find(s.id);
            if (p == nullptr)
                continue;
            if (!normalise(*p, s.value))
                return false;
            for (auto& [time, v] : s.keyframes) {
                if (!normalise(*p, v))
                    return false;
            }
        }
    }
    for (const SavedParameter& s : saved) {
        {
            std::unique_lock lock(m_mutex);
            HostParameter* p = find(s.id);
            if (p == nullptr || (p->flags & kNotSaved))
                continue;
            p->value = s.value;
            p->keyframes = s.keyframes;
        }
        if (m_filter)
            m_filter->parameterChanged(s.id);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Rendering

bool InProcessHost::frame(const HostBitmap& in, double time,
                          const std::function<HostBitmap&(uint32_t width, uint32_t height)>& output) const
{
    if (!m_filter)
        return false;
    const FxRenderInfo info{time};
    const FxImageInfo inputInfo{in.width(), in.height()};
    bool hardware = false;
    bool software = false;
    if (!m_filter->frameSetup(info, inputInfo, &hardware, &software) || !software)
        return false;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!m_filter->getOutputWidth(&width, &height, inputInfo, info))
        return false;
    const bool rendered = m_filter->renderOutput(output(width, height).fx(), in.fx(), info);
    m_filter->frameCleanup();
    return rendered;
}

bool InProcessHost::renderFrame(const HostBitmap& in, HostBitmap& out, double time) const
{
    return frame(in, time, [&out](uint32_t, uint32_t) -> HostBitmap& { return out; });
}

std::optional<HostBitmap> InProcessHost::renderFrame(const HostBitmap& in, double time) const
{
    std::optional<HostBitmap> out;
    const bool rendered = frame(in, time, [&](uint32_t width, uint32_t height) -> HostBitmap& {
        return out.emplace(width, height, in.depth(), in.pixelFormat(), in.colorInfo(), in.rowPadding());
    });
    if (!rendered)
        return std::nullopt;
    return out;
}

}  // namespace filmsim
