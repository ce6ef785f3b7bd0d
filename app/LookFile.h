// Look files: the look as a small JSON object that names each look option
// by its own name and gives its value in the option's units, as the command
// line takes it: {"film": -395958, "exposure": 1.5, "filter": "1,0.8,0.6",
// "mono": true}. Every look option is covered by its name, so an option
// added to the look needs nothing here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Options.h"

namespace filmsim::cli {

/// The options that read and write look files.
inline constexpr std::string_view kLookFileOption = "look";
inline constexpr std::string_view kSaveLookOption = "save-look";

/// The look as a look file's text: one member per look option that has a
/// value, in the order of lookOptionSpecs(), switches as booleans, numbers
/// as numbers.
std::string lookFileText(const LookSettings& look);

/// The members of a look file's text as option names and values as the
/// options take them (a switch that is false is left out). Returns "" or
/// one line saying what is wrong (not JSON, not an object, a member that is
/// no look option, a value of the wrong kind).
std::string parseLookFile(std::string_view text, std::vector<std::pair<std::string, std::string>>& options);

/// Reads the look file `path` and applies its options to `look`. Returns ""
/// or one line naming the file and what is wrong with it.
std::string readLookFile(const std::string& path, LookSettings& look);

/// Writes `look` to `path`, under a temporary name renamed into place. An
/// existing look file or empty file is replaced; any other file (an image,
/// a stock file, a folder, a device) is refused and left alone. Returns ""
/// or one line naming the file.
std::string saveLookFile(const std::string& path, const LookSettings& look);

}  // namespace filmsim::cli
