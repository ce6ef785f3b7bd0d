// The filmsim command: one table of subcommands, from which the help and the
// dispatch are made.
#pragma once

#include <span>
#include <string>

#include "app/Usage.h"

namespace filmsim::cli {

/// Runs the command line `args` (without the program name): a subcommand and
/// its arguments. Results go to standard output, messages to the console's
/// message stream. Returns the exit code.
int runCommand(std::span<const std::string> args);

}  // namespace filmsim::cli
