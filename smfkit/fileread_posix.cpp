/*
 * Reads by position through the stream's descriptor, bypassing its buffer and leaving its position
 * alone.
 */
#include "smfkit/fileread.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::int64_t readat(std::FILE* file, std::int64_t pos, unsigned char* data, std::size_t count)
{
    if (!file || pos < 0)
        return -1;
    const int fd = fileno(file);
    std::size_t got = 0;
    while (got < count) {
        // A short read is resumed: after 300 of 1000 bytes, the next call asks for 700 at pos +
        // 300.
        const ssize_t n = pread(fd, data + got, count - got, static_cast<off_t>(pos + static_cast<std::int64_t>(got)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // Zero means end of file.
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(got);
}

std::int64_t regularlength(std::FILE* file)
{
    struct stat info;
    if (!file || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<std::int64_t>(info.st_size);
}
