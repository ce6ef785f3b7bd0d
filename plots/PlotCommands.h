// The subcommands of filmsim that draw pictures for choosing a stock:
// `filmsim curves` (characteristic curves of stocks, or the whole chain's
// transfer) and `filmsim sheet` (a contact sheet of one input through many
// stocks).
#pragma once

#include <span>
#include <string>

namespace filmsim::plots {

/// Runs `filmsim curves` with its arguments (without the subcommand's name).
/// Writes the picture through a temporary file; every bad input is one
/// message on the console and a non-zero exit code (those of app/Usage.h).
int runCurves(std::span<const std::string> args);

/// Runs `filmsim sheet` with its arguments, as runCurves does.
int runSheet(std::span<const std::string> args);

}  // namespace filmsim::plots
