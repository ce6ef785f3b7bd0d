// The immutable flag of a folder, which stops even the superuser from making
// files in it: how the tests make a folder that cannot be written.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace filmsim::test {

/// Sets or clears the immutable flag of a folder. False when the file system
/// or the user's rights do not allow it.
inline bool setImmutable(const std::string& path, bool on)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
}

}  // namespace filmsim::test
