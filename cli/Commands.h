// The subcommands of filmsim: list, info, render and demo, and the help.
#pragma once

#include <span>
#include <string>

namespace filmsim::cli {

/// Exit codes: success, a failure while working, a command line that cannot be run.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

/// Runs the command line `args` (without the program name): a subcommand and
/// its arguments. Results go to standard output, messages to the console's
/// message stream. Returns the exit code.
int runCommand(std::span<const std::string> args);

}  // namespace filmsim::cli
