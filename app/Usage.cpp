#include "app/Usage.h"

#include <algorithm>
#include <charconv>
#include <thread>

#include "app/Console.h"

namespace filmsim::cli {

int usageError(const std::string& command, const std::string& message)
{
    Console::get().error(command + ": " + message + " (see filmsim " + command + " --help)");
    return kExitUsage;
}

int failure(const std::string& message)
{
    Console::get().failure(message);
    return kExitFailure;
}

namespace {
constexpr unsigned kMaxThreads = 1024;
}  // namespace

std::string parseThreads(const ParsedArgs& parsed, unsigned& threads)
{
    threads = std::max(1u, std::thread::hardware_concurrency());
    if (!parsed.has("threads"))
        return {};
    const std::string v = parsed.value("threads");
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > kMaxThreads)
        return "--threads " + v + ": give a whole number from 1 to " + std::to_string(kMaxThreads);
    threads = n;
    return {};
}

}  // namespace filmsim::cli
