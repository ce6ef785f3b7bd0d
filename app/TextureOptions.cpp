// The look options of film texture: grain and halation.
#include <charconv>
#include <cstdio>

#include "app/Options.h"

namespace filmsim::cli {

namespace {

constexpr std::string_view kGrain = "grain";
constexpr std::string_view kGrainFormat = "grain-format";
constexpr std::string_view kGrainSeed = "grain-seed";
constexpr std::string_view kHalation = "halation";
constexpr std::string_view kHalationRadius = "halation-radius";

std::string shortest(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string formatNames()
{
    std::string names;
    for (const FilmFormatInfo& f : filmFormats())
        names += (names.empty() ? "" : ", ") + std::string(f.name);
    return names;
}

// A number within [lo, hi] for option `name`, or one line saying what is allowed.
std::string readAmount(std::string_view name, std::string_view value, double lo, double hi, std::string_view what,
                       float& out)
{
    const std::string given = "--" + std::string(name) + " " + std::string(value);
    const std::string range = shortest(lo) + " to " + shortest(hi);
    double v = 0.0;
    if (!parseNumber(value, v))
        return given + ": not a number (" + std::string(what) + ", " + range + ")";
    if (v < lo || v > hi)
        return given + ": out of range: " + std::string(what) + " is " + range;
    out = static_cast<float>(v);
    return {};
}

}  // namespace

void appendTextureOptionSpecs(std::vector<OptionSpec>& specs)
{
    specs.push_back({std::string(kGrain), 0, "AMOUNT",
                     "film grain in the film's density: 0 off (default), 1 the film's granularity as its data "
                     "sheet states it, up to " + shortest(kGrainMax)});
    specs.push_back({std::string(kGrainFormat), 0, "FORMAT",
                     "film format whose frame the image fills, which sets the grain's size: " + formatNames() +
                         " (default 35mm, 36 mm wide)"});
    specs.push_back({std::string(kGrainSeed), 0, "N",
                     "seed of the grain, 0 to 4294967295 (default " + std::to_string(kGrainSeedDefault) +
                         "); the same seed and frame give the same grain"});
    specs.push_back({std::string(kHalation), 0, "AMOUNT",
                     "glow of light scattered back from the film base around highlights: 0 off (default), 1 "
                     "normal, up to " + shortest(kHalationMax) + "; red-orange on colour film, weak on "
                     "black-and-white film"});
    specs.push_back({std::string(kHalationRadius), 0, "MM",
                     "spread of the halation on the film in mm, " + shortest(kHalationRadiusMin) + " to " +
                         shortest(kHalationRadiusMax) + " (default " + shortest(kHalationRadiusDefault) + ")"});
}

bool isTextureOption(std::string_view name)
{
    return name == kGrain || name == kGrainFormat || name == kGrainSeed || name == kHalation ||
           name == kHalationRadius;
}

std::string applyTextureOption(std::string_view name, std::string_view value, TextureParams& texture)
{
    if (name == kGrain)
        return readAmount(name, value, 0.0, kGrainMax, "the grain amount", texture.grain);
    if (name == kHalation)
        return readAmount(name, value, 0.0, kHalationMax, "the halation amount", texture.halation);
    if (name == kHalationRadius)
        return readAmount(name, value, kHalationRadiusMin, kHalationRadiusMax, "the halation radius in mm",
                          texture.halationRadius);
    if (name == kGrainFormat) {
        if (!findFilmFormat(value, texture.format))
            return "--grain-format " + std::string(value) + ": unknown film format; the formats are " +
                   formatNames();
        return {};
    }
    if (name == kGrainSeed) {
        uint32_t seed = 0;
        const char* end = value.data() + value.size();
        const auto [ptr, ec] = std::from_chars(value.data(), end, seed);
        if (value.empty() || ec != std::errc() || ptr != end)
            return "--grain-seed " + std::string(value) + ": the seed is a whole number, 0 to 4294967295";
        texture.seed = seed;
        return {};
    }
    return "unknown option --" + std::string(name);
}

std::string textureOptionValue(std::string_view name, const TextureParams& texture)
{
    if (name == kGrain)
        return shortest(texture.grain);
    if (name == kHalation)
        return shortest(texture.halation);
    if (name == kHalationRadius)
        return shortest(texture.halationRadius);
    if (name == kGrainFormat)
        return filmFormatInfo(texture.format).name;
    if (name == kGrainSeed)
        return std::to_string(texture.seed);
    return {};
}

}  // namespace filmsim::cli
