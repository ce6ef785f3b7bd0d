// The farm subcommand of filmsim: a numbered sequence or a video handed to a
// cluster scheduler as a job array.
#pragma once

#include <span>
#include <string>

namespace filmsim::cli {

/// Runs `filmsim farm slurm IN OUT [options]` (args without the subcommand's
/// name): writes or prints the job scripts, or with --submit hands them to
/// sbatch and prints the job IDs. Returns the exit code.
int runFarm(std::span<const std::string> args);

}  // namespace filmsim::cli
