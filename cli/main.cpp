// The filmsim command: the subcommands are in Commands.cpp.
#include <string>
#include <vector>

#include "app/Console.h"
#include "app/SafeOutput.h"
#include "cli/Commands.h"

int main(int argc, char** argv)
{
    // Before anything is set up, so that the full program starts as this one did.
    if (filmsim::cli::runsElsewhere(std::vector<std::string>(argv + 1, argv + argc)))
        return filmsim::cli::runFullProgram(argv);
    filmsim::cli::Console::get().takeOverStandardError();
    filmsim::cli::installInterruptCleanup();
    const std::vector<std::string> args(argv + 1, argv + argc);
    int status = filmsim::cli::kExitFailure;
    try {
        status = filmsim::cli::runCommand(args);
    } catch (const std::exception& e) {
        filmsim::cli::Console::get().error(std::string("unexpected failure: ") + e.what());
    }
    filmsim::cli::Console::get().finished();
    return status;
}
