// Output files that appear only when complete: written under a hidden
// temporary name in the target's folder and renamed into place at the end.
#pragma once

#include <string>

namespace filmsim::cli {

/// One output in the making. The temporary file is removed when the object
/// goes away uncommitted, and also when the process is interrupted (see
/// installInterruptCleanup).
class PendingOutput {
public:
    PendingOutput() = default;
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    /// Creates an empty temporary file beside `target`, with the target's
    /// extension and the permissions a new file gets. Returns "" or one line
    /// saying why the folder cannot take it.
    std::string create(const std::string& target);

    /// Path of the temporary file; empty before create.
    const std::string& tempPath() const { return m_temp; }

    /// Renames the temporary file to the target. An existing target is
    /// replaced only when `replace` is true; otherwise the call fails and the
    /// existing file is untouched. Returns "" or the reason.
    std::string commit(bool replace);

    /// Removes the temporary file now.
    void discard();

private:
    std::string m_target;
    std::string m_temp;
    int m_slot = -1;
};

/// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of every
/// uncommitted PendingOutput before the process ends. Call once, early.
void installInterruptCleanup();

/// True when `a` and `b` name the same existing file (same device and inode).
bool sameFile(const std::string& a, const std::string& b);

/// The folder part of a path ("." when there is none).
std::string folderOf(const std::string& path);

/// The file name part of a path.
std::string fileNameOf(const std::string& path);

/// The extension of a path's file name including the dot, lower-cased; empty when none.
std::string extensionOf(const std::string& path);

}  // namespace filmsim::cli
