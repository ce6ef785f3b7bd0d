#include "app/SafeOutput.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filmsim::cli {

namespace {

// Temporary paths that an interrupt must remove. A slot holds a path owned by
// its PendingOutput or null; the handler only reads slots and unlinks.
constexpr size_t kSlots = 1024;
std::array<std::atomic<char*>, kSlots> gPending{};

int claimSlot(char* path)
{
    for (size_t i = 0; i < kSlots; ++i) {
        char* expected = nullptr;
        if (gPending[i].compare_exchange_strong(expected, path))
            return static_cast<int>(i);
    }
    return -1;
}

void releaseSlot(int slot)
{
    if (slot < 0)
        return;
    char* path = gPending[static_cast<size_t>(slot)].exchange(nullptr);
    std::free(path);
}

extern "C" void removePendingAndExit(int sig)
{
    for (auto& slot : gPending) {
        if (char* path = slot.load())
            unlink(path);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

mode_t newFileMode()
{
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

std::string errnoText(int err)
{
    return std::strerror(err);
}

}  // namespace

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string fileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extensionOf(const std::string& path)
{
    const std::string name = fileNameOf(path);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string ext = name.substr(dot);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa {};
    struct stat sb {};
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

PendingOutput::~PendingOutput()
{
    discard();
}

std::string PendingOutput::create(const std::string& target)
{
    discard();
    newFileMode();
    const std::string folder = folderOf(target);
    const std::string name = fileNameOf(target);
    const size_t dot = name.find_last_of('.');
    const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
    const std::string ext = (dot == std::string::npos || dot == 0) ? std::string() : name.substr(dot);
    std::string pattern = folder + "/." + stem + ".filmsim-XXXXXX" + ext;
    const int fd = mkstemps(pattern.data(), static_cast<int>(ext.size()));
    if (fd < 0) {
        const int err = errno;
        return "cannot write in folder " + folder + ": " + errnoText(err);
    }
    m_temp = pattern;
    m_target = target;
    m_slot = claimSlot(strdup(m_temp.c_str()));
    const int chmodResult = fchmod(fd, newFileMode());
    const int err = errno;
    close(fd);
    if (chmodResult != 0) {
        discard();
        return "cannot set the permissions of a new file in folder " + folder + ": " + errnoText(err);
    }
    return {};
}

std::string PendingOutput::commit(bool replace)
{
    if (m_temp.empty())
        return "nothing to move into place";
    int result = 0;
    if (replace) {
        result = std::rename(m_temp.c_str(), m_target.c_str());
    } else {
        result = renameat2(AT_FDCWD, m_temp.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the no-replace rename: a hard link fails
            // the same way when the target exists.
            result = link(m_temp.c_str(), m_target.c_str());
            if (result == 0)
                unlink(m_temp.c_str());
        }
    }
    if (result != 0) {
        const int err = errno;
        discard();
        if (err == EEXIST)
            return "exists already; give --overwrite to replace it";
        return "cannot move the finished file into place: " + errnoText(err);
    }
    m_temp.clear();
    releaseSlot(m_slot);
    m_slot = -1;
    return {};
}

void PendingOutput::discard()
{
    if (!m_temp.empty())
        unlink(m_temp.c_str());
    m_temp.clear();
    releaseSlot(m_slot);
    m_slot = -1;
}

void installInterruptCleanup()
{
    struct sigaction sa {};
    sa.sa_handler = removePendingAndExit;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

}  // namespace filmsim::cli
