// The video subcommand of filmsim: the look on a whole video file.
#pragma once

#include <span>
#include <string>

#include "app/Options.h"
#include "video/Transcode.h"

namespace filmsim::cli {

/// Runs `filmsim video IN OUT [look options] [--codec NAME] [--crf N]
/// [--pix-fmt NAME] [--frames A-B] [--threads N] [--quiet] [--overwrite]`
/// (args without the subcommand's name) and returns the exit code: 0 when
/// OUT is in place, 1 on a failure, 2 for a wrong command line, 128 plus the
/// signal number when interrupted. OUT appears only when complete.
int runVideo(std::span<const std::string> args);

/// The encoder settings of the command line (--codec, --pix-fmt, --crf) into
/// `encode`, as `filmsim video` takes them: "" or one line saying what is
/// wrong. For the commands that hand video work on (filmsim farm).
std::string parseEncodeOptions(const ParsedArgs& parsed, video::EncodeSettings& encode);

}  // namespace filmsim::cli
