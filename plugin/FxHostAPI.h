// The host interface as the plug-in sees it: the host objects it asks the API
// manager for, the bitmaps and the frame records the host passes, and the two
// small Foundation services it uses (a string table and a properties
// dictionary). A host implements these interfaces; the plug-in only calls them.
// Each operation keeps the first keyword of the host's selector as its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace filmsim {

/// The host protocols the plug-in asks for.
enum class FxProtocol {
    ParameterCreation,
    ParameterRetrieval,
    ParameterSetting,
    CustomParameterAction,
};

/// Common base of every host object the API manager hands out.
class FxHostAPI {
public:
    virtual ~FxHostAPI() = default;

protected:
    FxHostAPI() = default;
    FxHostAPI(const FxHostAPI&) = default;
    FxHostAPI& operator=(const FxHostAPI&) = default;
};

/// Declares parameters. Each operation creates the parameter under its 32-bit
/// ID; the result says whether the host took it.
class FxParameterCreationAPI : public FxHostAPI {
public:
    static constexpr FxProtocol kProtocol = FxProtocol::ParameterCreation;

    /// A pop-up menu; its value is the 0-based index of the chosen entry.
    virtual bool addPopupMenuWithName(const std::string& name, uint32_t parmId, int32_t defaultValue,
                                      const std::vector<std::string>& menuEntries, uint32_t parmFlags) = 0;
    virtual bool addIntSliderWithName(const std::string& name, uint32_t parmId, int32_t defaultValue,
                                      int32_t parameterMin, int32_t parameterMax, int32_t sliderMin,
                                      int32_t sliderMax, int32_t delta, uint32_t parmFlags) = 0;
    virtual bool addFloatSliderWithName(const std::string& name, uint32_t parmId, double defaultValue,
                                        double parameterMin, double parameterMax, double sliderMin,
                                        double sliderMax, double delta, uint32_t parmFlags) = 0;
    virtual bool addColorParameterWithName(const std::string& name, uint32_t parmId, double defaultRed,
                                           double defaultGreen, double defaultBlue, uint32_t parmFlags) = 0;
    virtual bool addToggleButtonWithName(const std::string& name, uint32_t parmId, bool defaultValue,
                                         uint32_t parmFlags) = 0;
};

/// Reads parameter values at a time. True means the value was written through
/// the pointer; false leaves it as it was.
class FxParameterRetrievalAPI : public FxHostAPI {
public:
    static constexpr FxProtocol kProtocol = FxProtocol::ParameterRetrieval;

    virtual bool getIntValue(int32_t* value, uint32_t parmId, double time) = 0;
    virtual bool getFloatValue(double* value, uint32_t parmId, double time) = 0;
    virtual bool getBoolValue(bool* value, uint32_t parmId, double time) = 0;
    virtual bool getRedValue(double* red, double* green, double* blue, uint32_t parmId, double time) = 0;
};

/// Writes parameter values and flags. An integer is stored unchanged, also
/// outside the declared range; a flag word replaces the previous one.
class FxParameterSettingAPI : public FxHostAPI {
public:
    static constexpr FxProtocol kProtocol = FxProtocol::ParameterSetting;

    virtual bool setIntValue(int32_t value, uint32_t parmId, double time) = 0;
    virtual bool setParameterFlags(uint32_t flags, uint32_t parmId) = 0;
};

/// The host's view of the user's position in time while parameters are edited.
class FxCustomParameterActionAPI : public FxHostAPI {
public:
    static constexpr FxProtocol kProtocol = FxProtocol::CustomParameterAction;

    virtual double currentTime() = 0;
};

/// Hands out the host objects. A plug-in asks for what it needs on every call
/// and keeps nothing.
class FxAPIManager {
public:
    virtual ~FxAPIManager() = default;

    /// The host object serving `protocol`, or nullptr when the host has none.
    virtual FxHostAPI* apiForProtocol(FxProtocol protocol) = 0;

    /// The same, typed: nullptr also when the host answers with an object of
    /// another protocol.
    template <class API>
    API* apiForProtocol()
    {
        return dynamic_cast<API*>(apiForProtocol(API::kProtocol));
    }

protected:
    FxAPIManager() = default;
    FxAPIManager(const FxAPIManager&) = default;
    FxAPIManager& operator=(const FxAPIManager&) = default;
};

/// Pixel format value for components in the order alpha, red, green, blue;
/// every other value means red, green, blue, alpha.
constexpr int32_t kFxPixelFormatARGB = 2;

/// A frame buffer passed by the host: four components per pixel, `depth` bits
/// each (8 for bytes, 32 for floats), rows `rowBytes` apart from `dataPtr`.
/// The host owns the memory.
struct FxBitmap {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 8;
    int32_t pixelFormat = 0;
    size_t rowBytes = 0;
    void* dataPtr = nullptr;
    int32_t colorInfo = 0;  ///< input gamma: 0 linear, 1 gamma 1.8, other values gamma 2.2
};

/// What the host says about the frame being rendered.
struct FxRenderInfo {
    double time = 0.0;  ///< the frame's time; parameters are read at it
};

/// What the host says about an input image before rendering.
struct FxImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
};

/// The plug-in's table of display names: the English name of each parameter
/// key. A key with no entry shows as itself.
class FxStringTable {
public:
    explicit FxStringTable(std::map<std::string, std::string, std::less<>> entries);

    /// The display name of `key`, or `key` itself when the table has no entry.
    std::string localizedStringForKey(std::string_view key) const;

private:
    std::map<std::string, std::string, std::less<>> m_entries;
};

/// A value of the properties dictionary: a yes/no answer, an integer or a number.
using FxPropertyValue = std::variant<bool, int32_t, double>;

/// The properties dictionary a plug-in gives its host.
using FxProperties = std::map<std::string, FxPropertyValue, std::less<>>;

}  // namespace filmsim
