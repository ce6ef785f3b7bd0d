// Running a real host program from a test: the command line as separate
// arguments (no shell), its output kept in a log for the failure message.
#pragma once

#include <string>
#include <vector>

namespace filmsim::testing {

/// The full path of `program` found on PATH, or "" when it is not installed.
std::string findProgram(const std::string& program);

/// Runs `args` (args[0] found on PATH) with standard output and error going
/// to `log`; returns the exit status, or -1 when it could not be started or
/// was killed.
int runProgram(const std::vector<std::string>& args, const std::string& log);

/// The contents of a file, or "" when it cannot be read.
std::string readFile(const std::string& path);

/// A new empty folder under the system's temporary folder, removed again by
/// the destructor.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace filmsim::testing
