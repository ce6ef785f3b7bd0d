#include "app/LookFile.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/SafeOutput.h"

namespace filmsim::cli {

namespace {

// A look file is a few hundred bytes; anything far larger is not one.
constexpr std::streamsize kMaxLookFileBytes = 1 << 20;

bool isSwitch(const OptionSpec& spec)
{
    return spec.valueName.empty();
}

const OptionSpec* lookSpec(std::string_view name)
{
    static const std::vector<OptionSpec> specs = lookOptionSpecs();
    for (const OptionSpec& s : specs) {
        if (s.name == name && isLookOption(name))
            return &s;
    }
    return nullptr;
}

}  // namespace

std::string lookFileText(const LookSettings& look)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const OptionSpec& spec : lookOptionSpecs()) {
        if (!isLookOption(spec.name))
            continue;
        const std::optional<std::string> value = lookOptionValue(spec.name, look);
        if (!value)
            continue;
        if (isSwitch(spec)) {
            object[spec.name] = *value == "true";
            continue;
        }
        double number = 0.0;
        if (parseNumber(*value, number)) {
            // The number as the option text has it, so that it reads back the same.
            object[spec.name] = nlohmann::ordered_json::parse(*value, nullptr, false);
            if (object[spec.name].is_discarded())
                object[spec.name] = *value;
        } else {
            object[spec.name] = *value;
        }
    }
    return object.dump(2) + "\n";
}

std::string parseLookFile(std::string_view text, std::vector<std::pair<std::string, std::string>>& options)
{
    const nlohmann::ordered_json object = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
    if (object.is_discarded())
        return "not a look file (not JSON)";
    if (!object.is_object())
        return "not a look file (not a JSON object of look options)";
    for (const auto& [name, value] : object.items()) {
        const OptionSpec* spec = lookSpec(name);
        if (spec == nullptr)
            return "\"" + name + "\" is no look option";
        if (isSwitch(*spec)) {
            if (!value.is_boolean())
                return "\"" + name + "\": give true or false";
            if (value.get<bool>())
                options.emplace_back(name, "");
        } else if (value.is_string()) {
            options.emplace_back(name, value.get<std::string>());
        } else if (value.is_number()) {
            options.emplace_back(name, value.dump());
        } else {
            return "\"" + name + "\": give a number or a text, as --" + name + " takes it";
        }
    }
    return {};
}

std::string readLookFile(const std::string& path, LookSettings& look)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return path + ": cannot read the look file";
    std::string text(static_cast<size_t>(kMaxLookFileBytes) + 1, '\0');
    in.read(text.data(), kMaxLookFileBytes + 1);
    if (in.bad())
        return path + ": cannot read the look file";
    if (in.gcount() > kMaxLookFileBytes)
        return path + ": not a look file (larger than 1 MiB)";
    text.resize(static_cast<size_t>(in.gcount()));
    std::vector<std::pair<std::string, std::string>> options;
    if (std::string err = parseLookFile(text, options); !err.empty())
        return path + ": " + err;
    LookSettings read = look;
    for (const auto& [name, value] : options) {
        if (std::string err = applyLookOption(name, value, read); !err.empty())
            return path + ": " + err;
    }
    look = read;
    return {};
}

namespace {

// Whether `path` may be replaced by a saved look: missing, empty, or a look
// file already (a look saved again). Anything else, the command's own input
// or a stock file among them, stays as it is. "" or what is wrong.
std::string replaceableByLook(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return {};
    if (S_ISDIR(st.st_mode))
        return "is a folder";
    if (!S_ISREG(st.st_mode))
        return "exists and is not a look file (not a regular file)";
    if (st.st_size == 0)
        return {};
    std::vector<std::pair<std::string, std::string>> options;
    std::string text;
    if (st.st_size <= kMaxLookFileBytes) {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad())
            return "exists and cannot be read";
        if (parseLookFile(text, options).empty())
            return {};
    }
    return "exists and is not a look file; filmsim replaces only a look file";
}

}  // namespace

std::string saveLookFile(const std::string& path, const LookSettings& look)
{
    if (std::string err = replaceableByLook(path); !err.empty())
        return path + ": " + err;
    const std::string text = lookFileText(look);
    PendingOutput pending;
    if (std::string err = pending.create(path); !err.empty())
        return path + ": " + err;
    FILE* f = std::fopen(pending.tempPath().c_str(), "wb");
    const bool written = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f == nullptr || std::fclose(f) != 0 || !written)
        return path + ": cannot write the look file (disk full?)";
    if (std::string err = pending.commit(true); !err.empty())
        return path + ": " + err;
    return {};
}

}  // namespace filmsim::cli
