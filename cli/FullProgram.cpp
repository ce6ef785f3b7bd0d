#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Console.h"
#include "cli/Commands.h"

namespace filmsim::cli {

namespace {

constexpr const char* kFullProgram = "filmsim-full";

// The folder of the running program, "" when it cannot be found.
std::string ownFolder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    const std::string self(path, static_cast<size_t>(n));
    const size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string{} : self.substr(0, slash);
}

}  // namespace

int runFullProgram(char** argv)
{
    const std::string folder = ownFolder();
    // Beside this program in a build folder; in ../libexec/filmsim/ once installed.
    const std::string candidates[] = {folder + "/" + kFullProgram, folder + "/../libexec/filmsim/" + kFullProgram};
    int err = ENOENT;
    for (const std::string& path : candidates) {
        struct stat st {};
        if (folder.empty() || stat(path.c_str(), &st) != 0)
            continue;
        execv(path.c_str(), argv);
        err = errno;
        Console::get().error("cannot start " + path + ": " + std::strerror(err));
        return kExitFailure;
    }
    const std::string what = argv[1] != nullptr ? argv[1] : "this command";
    Console::get().error(what + " needs " + kFullProgram + ", which is missing (looked in " +
                         (folder.empty() ? std::string("the folder of this program") : folder) + " and " + folder +
                         "/../libexec/filmsim): install filmsim again");
    return kExitFailure;
}

}  // namespace filmsim::cli
