#include "smflat/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int startprogram(int&, char**&)
{
    // A descriptor 0 to 2 that the caller left closed would be handed to the
    // first file opened, and messages would land in the output: each is
    // opened on the null device.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free descriptor: this one, as those below are open.
        int null = open("/dev/null", O_RDWR);
        if (null != fd) {
            if (null >= 0)
                close(null);
            return 0;
        }
    }
    return 1;
}

std::vector<std::string> sourcenames(const char* argument)
{
    // The shell has expanded wildcards already; what is left is a name.
    return {argument};
}

int filestatus(const char* name, FileStatus& status)
{
    struct stat info;
    if (stat(name, &info) != 0)
        return 0;
    status.regular = S_ISREG(info.st_mode) ? 1 : 0;
    status.folder = S_ISDIR(info.st_mode) ? 1 : 0;
    status.device = static_cast<std::uint64_t>(info.st_dev);
    status.file = static_cast<std::uint64_t>(info.st_ino);
    return 1;
}
