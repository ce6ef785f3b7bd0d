// The video subcommand of filmsim: the look on a whole video file.
#pragma once

#include <span>
#include <string>

namespace filmsim::cli {

/// Runs `filmsim video IN OUT [look options] [--codec NAME] [--crf N]
/// [--pix-fmt NAME] [--frames A-B] [--threads N] [--quiet] [--overwrite]`
/// (args without the subcommand's name) and returns the exit code: 0 when
/// OUT is in place, 1 on a failure, 2 for a wrong command line, 128 plus the
/// signal number when interrupted. OUT appears only when complete.
int runVideo(std::span<const std::string> args);

}  // namespace filmsim::cli
