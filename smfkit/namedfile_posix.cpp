/*
 * Opens and measures files through standard C calls alone.
 */
#include "smfkit/namedfile.h"

std::FILE* openfile(const char* name, const char* mode)
{
    return std::fopen(name, mode);
}

std::FILE* opentemporary()
{
    return std::tmpfile();
}

long long filelength(std::FILE* file)
{
    // Stays -1 when the seek fails, as on a pipe.
    long end = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        end = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    return end;
}
