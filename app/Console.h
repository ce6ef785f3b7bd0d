// Where the command speaks: results on standard output, messages and the
// progress line on standard error, one line per message, from any thread.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace filmsim::cli {

/// The command's output streams. Messages and the progress line share one
/// lock, so a message never lands in the middle of the progress line.
class Console {
public:
    /// The process's console.
    static Console& get();

    /// Keeps standard error for the command's own messages and sends whatever
    /// libraries print there to /dev/null (some print half-sentences of their
    /// own next to the error they report). Call once, before threads start.
    void takeOverStandardError();

    FILE* out() const { return m_out; }
    FILE* err() const { return m_err; }
    /// True when the message stream is a terminal.
    bool errIsTerminal() const;

    /// One line on the message stream, "filmsim: " in front.
    void error(const std::string& line);
    /// Redraws the progress line (terminal only; no newline).
    void progress(const std::string& line);
    /// Ends the progress line so that the next output starts on a fresh line.
    void endProgress();

private:
    FILE* m_out = stdout;
    FILE* m_err = stderr;
    std::mutex m_lock;
    bool m_progressShown = false;
};

}  // namespace filmsim::cli
