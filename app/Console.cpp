#include "app/Console.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace filmsim::cli {

namespace {

constexpr size_t kMaxLibraryText = 400;

// For the exit and signal paths, which may not take locks.
std::atomic<int> gCapturedFd{-1};
std::atomic<int> gOwnErrFd{-1};

// Writes the last `limit` bytes of what was captured to `out` as one line,
// after `lead`; async-signal-safe.
void writeCaptured(int captured, int out, const char* lead)
{
    char buf[kMaxLibraryText];
    const off_t end = lseek(captured, 0, SEEK_END);
    if (end <= 0)
        return;
    const off_t from = end > static_cast<off_t>(sizeof buf) ? end - static_cast<off_t>(sizeof buf) : 0;
    const ssize_t n = pread(captured, buf, static_cast<size_t>(end - from), from);
    if (n <= 0)
        return;
    size_t len = static_cast<size_t>(n);
    while (len > 0 && (buf[len - 1] == '\n' || buf[len - 1] == '\r' || buf[len - 1] == ' '))
        --len;
    for (size_t i = 0; i < len; ++i) {
        if (buf[i] == '\n' || buf[i] == '\r')
            buf[i] = ' ';
    }
    if (len == 0)
        return;
    ssize_t ignored = write(out, lead, std::strlen(lead));
    ignored = write(out, buf, len);
    ignored = write(out, "\n", 1);
    (void)ignored;
}

extern "C" void reportOnExit()
{
    const int captured = gCapturedFd.load();
    const int out = gOwnErrFd.load();
    if (captured >= 0 && out >= 0)
        writeCaptured(captured, out, "filmsim: ended by a library: ");
}

}  // namespace

Console& Console::get()
{
    static Console console;
    return console;
}

void Console::takeOverStandardError()
{
    std::fflush(stderr);
    const int own = dup(STDERR_FILENO);
    if (own < 0)
        return;
    FILE* stream = fdopen(own, "w");
    if (stream == nullptr) {
        close(own);
        return;
    }
    int capture = memfd_create("filmsim-library-messages", MFD_CLOEXEC);
    if (capture < 0)
        capture = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (capture >= 0) {
        // Appending, so that what a library writes lands after a truncation.
        fcntl(capture, F_SETFL, fcntl(capture, F_GETFL) | O_APPEND);
        dup2(capture, STDERR_FILENO);
        m_captured = capture;
        gCapturedFd.store(capture);
    }
    setvbuf(stream, nullptr, _IOLBF, 0);
    m_err = stream;
    gOwnErrFd.store(own);
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit([] {
            if (!Console::get().m_finished)
                reportOnExit();
        });
    }
}

std::string Console::takeLibraryMessages()
{
    if (m_captured < 0)
        return {};
    std::lock_guard<std::mutex> hold(m_lock);
    const off_t end = lseek(m_captured, 0, SEEK_END);
    if (end <= 0)
        return {};
    const off_t from = end > static_cast<off_t>(kMaxLibraryText) ? end - static_cast<off_t>(kMaxLibraryText) : 0;
    std::string text(static_cast<size_t>(end - from), '\0');
    const ssize_t n = pread(m_captured, text.data(), text.size(), from);
    if (ftruncate(m_captured, 0) != 0 || n <= 0)
        return {};
    text.resize(static_cast<size_t>(n));
    std::string line;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            if (!line.empty() && line.back() != ' ')
                line += "; ";
        } else {
            line.push_back(c);
        }
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == ';'))
        line.pop_back();
    return line;
}

void Console::reportFatalSignal(int signal)
{
    const int captured = gCapturedFd.load();
    const int out = gOwnErrFd.load();
    if (out < 0)
        return;
    const char* lead = signal == SIGABRT ? "filmsim: aborted by a library: " : "filmsim: ended by a library: ";
    if (captured >= 0 && lseek(captured, 0, SEEK_END) > 0) {
        writeCaptured(captured, out, lead);
    } else if (signal == SIGABRT) {
        const char text[] = "filmsim: aborted by a library, which gave no reason\n";
        ssize_t ignored = write(out, text, sizeof text - 1);
        (void)ignored;
    }
}

bool Console::errIsTerminal() const
{
    return isatty(fileno(m_err)) == 1;
}

void Console::error(const std::string& line)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_progressShown) {
        std::fputs("\r\033[K", m_err);
        m_progressShown = false;
    }
    std::fprintf(m_err, "filmsim: %s\n", line.c_str());
    std::fflush(m_err);
}

void Console::failure(const std::string& line)
{
    const std::string said = takeLibraryMessages();
    error(said.empty() ? line : line + "; the library said: " + said);
}

void Console::progress(const std::string& line)
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::fprintf(m_err, "\r%s\033[K", line.c_str());
    std::fflush(m_err);
    m_progressShown = true;
}

void Console::endProgress()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_progressShown) {
        std::fputs("\n", m_err);
        std::fflush(m_err);
        m_progressShown = false;
    }
}

}  // namespace filmsim::cli
