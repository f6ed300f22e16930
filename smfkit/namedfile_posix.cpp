#include "smfkit/namedfile.h"

std::FILE* openfile(const char* name, const char* mode)
{
    return std::fopen(name, mode);
}
