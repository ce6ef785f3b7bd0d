// A folder on a full disk, for the tests of writes that fail on the way: a
// small tmpfs mounted on a new folder and filled up to a few kilobytes, or,
// where mounting is not allowed, a limit on the size of files a program may
// write (the program runs under `prlimit --fsize`), which fails its writes
// the same way.
#pragma once

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace filmsim::test {

class FullDisk {
public:
    /// Makes `folder` (which must not exist) a folder with about `room` bytes
    /// left for new files.
    explicit FullDisk(const std::string& folder, size_t room = 8192) : m_folder(folder)
    {
        if (mkdir(folder.c_str(), 0777) != 0) {
            m_why = "cannot make " + folder + ": " + std::strerror(errno);
            return;
        }
        // A megabyte, or room and a megabyte for larger rooms.
        const size_t size = room + 16384 > (size_t{1} << 20) ? room + (size_t{1} << 20) : size_t{1} << 20;
        const std::string options = "size=" + std::to_string(size) + ",mode=0777";
        if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            m_mounted = true;
            const std::string filler = folder + "/.filler";
            if (FILE* f = std::fopen(filler.c_str(), "wb")) {
                static const std::vector<char> block(4096, 'x');
                while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
                }
                std::fclose(f);
            }
            // Free all of it but `room` (rounded to whole pages).
            truncate(filler.c_str(), static_cast<off_t>(size) - static_cast<off_t>(room) - 8192);
            m_ready = true;
            return;
        }
        const int mountErr = errno;
        if (access("/usr/bin/prlimit", X_OK) == 0) {
            m_prefix = {"/usr/bin/prlimit", "--fsize=" + std::to_string(room), "--"};
            m_ready = true;
            return;
        }
        m_why = std::string("neither a tmpfs can be mounted (") + std::strerror(mountErr) +
                ") nor is prlimit there to limit the size of files";
    }
    ~FullDisk()
    {
        if (m_mounted)
            umount2(m_folder.c_str(), MNT_DETACH);
        rmdir(m_folder.c_str());
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    /// False when neither way works; why() says why.
    bool ready() const { return m_ready; }
    const std::string& why() const { return m_why; }
    const std::string& folder() const { return m_folder; }
    std::string operator/(const std::string& name) const { return m_folder + "/" + name; }
    /// What to put before the program's path on its command line.
    const std::vector<std::string>& prefix() const { return m_prefix; }
    /// Files in the folder other than the filler.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(m_folder.c_str())) {
            while (const dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != ".." && n != ".filler")
                    names.push_back(n);
            }
            closedir(d);
        }
        return names;
    }

private:
    std::string m_folder;
    std::string m_why;
    std::vector<std::string> m_prefix;
    bool m_mounted = false;
    bool m_ready = false;
};

}  // namespace filmsim::test
