// The subcommands of filmsim: list, info, render and demo, and the help.
#pragma once

#include <span>
#include <string>

#include "cli/Options.h"

namespace filmsim::cli {

/// Exit codes: success, a failure while working, a command line that cannot be run.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

/// Runs the command line `args` (without the program name): a subcommand and
/// its arguments. Results go to standard output, messages to the console's
/// message stream. Returns the exit code.
int runCommand(std::span<const std::string> args);

/// Reports a command line that cannot be run, as "COMMAND: MESSAGE (see
/// filmsim COMMAND --help)", and returns kExitUsage.
int usageError(const std::string& command, const std::string& message);

/// Reports a failure while working and returns kExitFailure.
int failure(const std::string& message);

/// The worker count: --threads N (1 to 1024), or all cores when it is absent.
/// Returns an empty text, or what is wrong with the value.
std::string parseThreads(const ParsedArgs& parsed, unsigned& threads);

}  // namespace filmsim::cli
