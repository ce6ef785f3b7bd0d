// Where the command speaks: results on standard output, messages and the
// progress line on standard error, one line per message, from any thread.
#pragma once

#include <atomic>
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

    /// Keeps standard error for the command's own messages and captures
    /// whatever libraries print there (some print half-sentences of their own
    /// next to the error they report) instead of showing it: what explains a
    /// failure is taken with takeLibraryMessages and put into the command's
    /// message, and a library that ends the process has its words shown. Call
    /// once, before threads start.
    void takeOverStandardError();

    /// What the libraries printed since the last call, as one line (the last
    /// part of it when long); empty when nothing.
    std::string takeLibraryMessages();

    /// Tells the console that the command ends by its own decision: a later
    /// exit() shows nothing of the captured messages.
    void finished() { m_finished = true; }

    /// For a signal handler (async-signal-safe): shows the captured library
    /// messages as one line on the command's standard error, saying the
    /// process was ended by `signal`.
    static void reportFatalSignal(int signal);

    FILE* out() const { return m_out; }
    FILE* err() const { return m_err; }
    /// True when the message stream is a terminal.
    bool errIsTerminal() const;

    /// One line on the message stream, "filmsim: " in front.
    void error(const std::string& line);
    /// One line saying what failed, with what the libraries printed since the
    /// last report behind it.
    void failure(const std::string& line);
    /// Redraws the progress line (terminal only; no newline).
    void progress(const std::string& line);
    /// Ends the progress line so that the next output starts on a fresh line.
    void endProgress();

private:
    FILE* m_out = stdout;
    FILE* m_err = stderr;
    std::mutex m_lock;
    bool m_progressShown = false;
    bool m_finished = false;
    int m_captured = -1;  // the file that takes the libraries' standard error
};

}  // namespace filmsim::cli
