// Keeps the filmsim command quiet inside a fuzzer: its results and messages go
// to /dev/null, while standard error stays the fuzzer's for its reports.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "app/Console.h"

namespace filmsim::fuzz {

/// Points the command's console (results and messages) at /dev/null. Call
/// once, before any input runs.
inline void silenceCommand()
{
    std::fflush(stdout);
    std::fflush(stderr);
    const int devNull = open("/dev/null", O_WRONLY);
    const int realErr = dup(STDERR_FILENO);
    if (devNull < 0 || realErr < 0)
        return;
    dup2(devNull, STDOUT_FILENO);
    // The console keeps a copy of whatever standard error is at this moment.
    dup2(devNull, STDERR_FILENO);
    cli::Console::get().takeOverStandardError();
    dup2(realErr, STDERR_FILENO);
    close(realErr);
    close(devNull);
}

}  // namespace filmsim::fuzz
