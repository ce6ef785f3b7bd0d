// What every subcommand shares at its edges: the exit codes, the one-line
// reports of a wrong command line and of a failure, the start of a run
// (options, --help) and the --threads option.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

/// Writes `text` to the console's result stream (standard output).
void printResult(const std::string& text);

/// --help, the same in every subcommand.
OptionSpec helpOption();

/// A subcommand's options: `own`, then every look option when `look` is
/// set, then --help.
std::vector<OptionSpec> subcommandOptions(std::vector<OptionSpec> own, bool look);

/// Replaces the help line of option `name` in `specs` (a command whose
/// default differs from the one the shared line states).
void setOptionHelp(std::vector<OptionSpec>& specs, std::string_view name, std::string help);

/// A subcommand's help: `usage` (its synopsis and description, ending in a
/// line "options:"), its own options, then the look options under a heading.
std::string subcommandHelp(std::string_view usage, std::span<const OptionSpec> specs);

/// The start of every subcommand: parses `args` by `specs` into `parsed`.
/// Returns the exit code when the run ends there: a wrong command line
/// (reported as usageError(name, ...)), or --help (subcommandHelp printed).
/// Returns nothing when the subcommand goes on.
std::optional<int> startSubcommand(const std::string& name, std::span<const std::string> args,
                                   std::span<const OptionSpec> specs, std::string_view usage, ParsedArgs& parsed);

/// The worker count: --threads N (1 to 1024), or all cores when it is absent.
/// Returns an empty text, or what is wrong with the value.
std::string parseThreads(const ParsedArgs& parsed, unsigned& threads);

}  // namespace filmsim::cli
