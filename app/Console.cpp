#include "app/Console.h"

#include <fcntl.h>
#include <unistd.h>

namespace filmsim::cli {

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
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
        dup2(devNull, STDERR_FILENO);
        close(devNull);
    }
    setvbuf(stream, nullptr, _IOLBF, 0);
    m_err = stream;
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
