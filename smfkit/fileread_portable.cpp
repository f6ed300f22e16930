/*
 * Reads by position with standard C streams alone, seeking before each read.
 */
#include "smfkit/fileread.h"

#include <climits>

std::int64_t readat(std::FILE* file, std::int64_t pos, unsigned char* data, std::size_t count)
{
    if (!file || pos < 0 || pos > LONG_MAX)
        return -1;
    if (std::fseek(file, static_cast<long>(pos), SEEK_SET) != 0)
        return -1;
    const std::size_t got = std::fread(data, 1, count, file);
    // The error flag is sticky: left set, it would make a later short read at end of file look
    // like a failure.
    if (got < count && std::ferror(file)) {
        std::clearerr(file);
        return -1;
    }
    return static_cast<std::int64_t>(got);
}

std::int64_t regularlength(std::FILE*)
{
    // Without positioned reads the position moves anyway: seeking measures.
    return -1;
}
