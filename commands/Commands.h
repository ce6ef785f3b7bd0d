// The subcommands of filmsim on still images and the catalogue: render, demo,
// list and info. Each takes its arguments without the subcommand's name and
// returns the exit code.
#pragma once

#include <span>
#include <string>

namespace filmsim::cli {

int runRender(std::span<const std::string> args);
int runDemo(std::span<const std::string> args);
int runList(std::span<const std::string> args);
int runInfo(std::span<const std::string> args);

}  // namespace filmsim::cli
