// Starting a program from a test. The test processes run threads (OpenImageIO
// and OpenEXR keep pools), so nothing may run in a forked child before it
// executes the program: a lock another thread held at the fork would never be
// released there. Everything is prepared first and posix_spawn does the rest.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace filmsim::test {

/// Environment settings for a child: each (name, extra) appends `extra` to the
/// variable `name`, options separated by ':' as the sanitizers read them.
using EnvAppends = std::vector<std::pair<std::string, std::string>>;

/// This process's environment with `appends` applied.
inline std::vector<std::string> childEnvironment(const EnvAppends& appends)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    for (const auto& [name, extra] : appends) {
        const std::string prefix = name + "=";
        bool found = false;
        for (std::string& entry : env) {
            if (entry.rfind(prefix, 0) == 0) {
                entry += (entry.size() > prefix.size() ? ":" : "") + extra;
                found = true;
            }
        }
        if (!found)
            env.push_back(prefix + extra);
    }
    return env;
}

/// Starts `argv` (argv[0] looked up in PATH) with standard input from
/// /dev/null and standard output and error written to the files named.
/// Returns the process id, or -1 when it could not be started.
inline pid_t spawnProcess(const std::vector<std::string>& argv, const std::string& outFile,
                          const std::string& errFile, const EnvAppends& appends = {})
{
    std::vector<std::string> args = argv;
    std::vector<char*> cargs;
    for (std::string& a : args)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    std::vector<std::string> env = childEnvironment(appends);
    std::vector<char*> cenv;
    for (std::string& e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

}  // namespace filmsim::test
