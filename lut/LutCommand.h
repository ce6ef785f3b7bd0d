// The lut subcommand of filmsim: the current look written as a LUT file.
#pragma once

#include <span>
#include <string>

namespace filmsim::cli {

/// Runs `filmsim lut OUT [look options] [--format cube|cube1d|hald]
/// [--size N] [--overwrite]` (args without the subcommand's name) and returns
/// the exit code. The file appears only when complete.
int runLut(std::span<const std::string> args);

}  // namespace filmsim::cli
