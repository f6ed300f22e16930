// The browser build's file layer: the page's in-memory file system. No other
// process sees its files and no signal ends the program, and it has no
// owners, modes (its umask() reports 0777, so a file created "as a new file
// would be" could not even be opened) or devices worth keeping: a temporary
// file beside the destination, renamed over it when complete.
#include "smfkit/platformfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// The folder part of `path` with its slash, or "" for the current folder.
std::string folderof(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

int platformfindtarget(const char* name, PlatformTarget& kind, std::string& path)
{
    path = name;
    struct stat info;
    if (stat(name, &info) != 0) {
        if (errno != ENOENT)
            return 0;
        kind = PlatformTarget::missing;
        return 1;
    }
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return 0;
    }
    kind = S_ISREG(info.st_mode)   ? PlatformTarget::regular
           : S_ISCHR(info.st_mode) ? PlatformTarget::device
                                   : PlatformTarget::stream;
    return 1;
}

int platformcreatetemp(const std::string& path, int, std::FILE*& file, std::string& tempname)
{
    file = nullptr;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = folderof(path) + ".smflat-" + std::to_string(attempt);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return 0;
        }
        file = fdopen(fd, "wb");
        if (!file) {
            int reason = errno;
            close(fd);
            unlink(name.c_str());
            errno = reason;
            return 0;
        }
        tempname = name;
        return 1;
    }
    errno = EEXIST;
    return 0;
}

int platformreplace(const std::string& tempname, const std::string& path)
{
    return std::rename(tempname.c_str(), path.c_str()) == 0 ? 1 : 0;
}

void platformremove(const std::string& tempname)
{
    unlink(tempname.c_str());
}

void platforminstallcleanup() {}
