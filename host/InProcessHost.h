// An in-process host that drives the filter the way a video application does:
// it serves the host protocols from a parameter store of its own, applies the
// filter, tells it when the user changes a value, saves and reloads the saved
// parameters as a project, and renders frames from bitmaps with padded rows.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/FxHostAPI.h"
#include "plugin/FxOryn.h"

namespace filmsim {

/// Kind of a stored parameter, as it was created.
enum class HostParamKind { Popup, IntSlider, FloatSlider, Color, Toggle };

/// A parameter value: integers, toggles (0 or 1) and floats in [0]; colours
/// red, green, blue.
using HostValue = std::array<double, 3>;

/// One parameter of the store, as created, with its current flags and values.
struct HostParameter {
    uint32_t id = 0;
    std::string name;
    HostParamKind kind = HostParamKind::IntSlider;
    HostValue defaultValue = {0.0, 0.0, 0.0};
    double minValue = 0.0, maxValue = 0.0;  ///< sliders only
    double sliderMin = 0.0, sliderMax = 0.0;
    double delta = 0.0;
    uint32_t flags = 0;
    std::vector<std::string> menuEntries;  ///< pop-ups only
    /// Not animated: the one value for every time.
    HostValue value = {0.0, 0.0, 0.0};
    /// Animated when not empty: keyframes by time; between keyframes the
    /// earlier one holds, before the first the first.
    std::map<double, HostValue> keyframes;

    /// The value at `time`.
    HostValue valueAt(double time) const;
};

/// A frame buffer the host owns: four components per pixel of `depth` bits,
/// each row followed by `rowPadding` bytes that belong to no pixel. Every
/// byte, padding included, starts as `fill`.
class HostBitmap {
public:
    HostBitmap(uint32_t width, uint32_t height, uint32_t depth, int32_t pixelFormat = 0, int32_t colorInfo = 2,
               size_t rowPadding = 0, uint8_t fill = 0);

    /// The bitmap as the plug-in receives it.
    FxBitmap fx() const;

    uint32_t width() const { return m_bitmap.width; }
    uint32_t height() const { return m_bitmap.height; }
    uint32_t depth() const { return m_bitmap.depth; }
    int32_t pixelFormat() const { return m_bitmap.pixelFormat; }
    int32_t colorInfo() const { return m_bitmap.colorInfo; }
    size_t rowBytes() const { return m_bitmap.rowBytes; }
    size_t rowPadding() const { return m_padding; }

    /// Component `c` (0..3, in storage order) of pixel (x, y), for 8-bit and
    /// 32-bit float bitmaps.
    uint8_t byteAt(uint32_t x, uint32_t y, int c) const;
    void setByte(uint32_t x, uint32_t y, int c, uint8_t v);
    float floatAt(uint32_t x, uint32_t y, int c) const;
    void setFloat(uint32_t x, uint32_t y, int c, float v);

    /// All bytes, rows and padding, as stored.
    const std::vector<uint8_t>& bytes() const { return m_data; }
    uint8_t* data() { return m_data.data(); }

private:
    size_t offset(uint32_t x, uint32_t y, int c) const;

    FxBitmap m_bitmap;
    size_t m_padding;
    std::vector<uint8_t> m_data;
};

/// The host side of one applied filter: the API manager with all four
/// protocols, the parameter store and the filter instance. Parameter reads
/// and renders may run on several threads at once; edits take the store
/// exclusively.
class InProcessHost final : public FxAPIManager {
public:
    InProcessHost();
    ~InProcessHost() override;
    InProcessHost(const InProcessHost&) = delete;
    InProcessHost& operator=(const InProcessHost&) = delete;

    /// The host object for `protocol`, or nullptr while it is withheld.
    FxHostAPI* apiForProtocol(FxProtocol protocol) override;
    using FxAPIManager::apiForProtocol;

    /// Makes apiForProtocol answer nullptr for `protocol` (or serve it again),
    /// as a host without that service would.
    void withholdProtocol(FxProtocol protocol, bool withheld = true);

    /// Creates the filter with this host as its API manager and lets it
    /// declare its parameters. The host owns the filter; a second call
    /// returns the same one. With `looks` the filter takes its baked looks
    /// from that cache (not owned; it must outlive the host).
    FxOryn& applyFilter(BakedLookCache* looks = nullptr);
    /// The applied filter, or nullptr before applyFilter.
    FxOryn* filter() const { return m_filter.get(); }

    /// The stored parameters in creation order.
    std::vector<HostParameter> parameters() const;
    /// One stored parameter, if it exists.
    std::optional<HostParameter> parameter(uint32_t id) const;
    /// Value of parameter `id` at `time`, if it exists.
    std::optional<HostValue> valueAt(uint32_t id, double time) const;
    /// Current flag word of parameter `id`, if it exists.
    std::optional<uint32_t> flags(uint32_t id) const;

    /// The user's position in time; what currentTime answers.
    void setCurrentTime(double time);
    double currentTime() const;

    /// The user sets a value at the current time (an animated parameter gets
    /// a keyframe there; otherwise its one value changes). Stored as given,
    /// also outside the declared range. When the stored value changes, the
    /// filter's parameterChanged is called. False when no such parameter exists.
    bool userSet(uint32_t id, double value);
    bool userSetColor(uint32_t id, double red, double green, double blue);
    /// The user sets a keyframe at `time`, which animates the parameter;
    /// the filter is told as for userSet.
    bool userSetKeyframe(uint32_t id, double time, const HostValue& value);

    /// The project text: every parameter whose flags lack "not saved", with
    /// its value or keyframes, in creation order.
    std::string saveProject() const;
    /// Loads a project text into the store, in the text's order, telling the
    /// filter of each loaded parameter. Parameters the store does not have
    /// are skipped. False, changing nothing, when the text is malformed.
    bool loadProject(std::string_view project);

    /// Renders one frame as a video application does: frame set-up, output
    /// size, render, clean-up. Writes into `out`, which may be larger or
    /// smaller than the filter's output size. False when no filter is applied,
    /// it does not render in software, or its render fails.
    bool renderFrame(const HostBitmap& in, HostBitmap& out, double time) const;
    /// The same into a new bitmap of the size the filter asks for, with the
    /// input's depth, pixel format, colour information and row padding.
    std::optional<HostBitmap> renderFrame(const HostBitmap& in, double time) const;

private:
    class Creation;
    class Retrieval;
    class Setting;
    class Action;
    friend class Creation;
    friend class Retrieval;
    friend class Setting;
    friend class Action;

    bool addParameter(HostParameter parameter);
    HostParameter* find(uint32_t id);
    const HostParameter* find(uint32_t id) const;
    // Stores `value` at `time` without telling the filter; whether it changed
    // is the result. The caller holds the store exclusively.
    static bool store(HostParameter& p, double time, const HostValue& value, bool keyframe);
    bool userStore(uint32_t id, double time, const HostValue& value, bool keyframe);
    // One frame: set-up, output size, render into the bitmap `output` gives
    // for that size, clean-up.
    bool frame(const HostBitmap& in, double time,
               const std::function<HostBitmap&(uint32_t width, uint32_t height)>& output) const;

    mutable std::shared_mutex m_mutex;
    std::vector<HostParameter> m_params;
    double m_currentTime = 0.0;
    std::array<std::atomic<bool>, 4> m_withheld{};
    std::unique_ptr<Creation> m_creation;
    std::unique_ptr<Retrieval> m_retrieval;
    std::unique_ptr<Setting> m_setting;
    std::unique_ptr<Action> m_action;
    std::unique_ptr<FxOryn> m_filter;
};

}  // namespace filmsim
