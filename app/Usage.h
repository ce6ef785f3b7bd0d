// What every subcommand shares at its edges: the exit codes, the one-line
// reports of a wrong command line and of a failure, and the --threads option.
#pragma once

#include <string>

#include "app/Options.h"

namespace filmsim::cli {

/// Exit codes: success, a failure while working, a command line that cannot be run.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

/// Reports a command line that cannot be run, as "COMMAND: MESSAGE (see
/// filmsim COMMAND --help)", and returns kExitUsage.
int usageError(const std::string& command, const std::string& message);

/// Reports a failure while working and returns kExitFailure.
int failure(const std::string& message);

/// The worker count: --threads N (1 to 1024), or all cores when it is absent.
/// Returns an empty text, or what is wrong with the value.
std::string parseThreads(const ParsedArgs& parsed, unsigned& threads);

}  // namespace filmsim::cli
