#ifndef SMFKIT_NAMEDFILE_H
#define SMFKIT_NAMEDFILE_H

#include <cstdio>

// How the library opens a file by its name, the one thing about files that
// differs between systems. Names are UTF-8 everywhere (on POSIX, bytes as
// given); files are always opened without text translation.

// Opens `name` with the standard C `mode` ("rb", "wb"); null with errno set.
std::FILE* openfile(const char* name, const char* mode);
// An anonymous temporary file open for reading and writing, removed when
// closed; null with errno set.
std::FILE* opentemporary();
// The length in bytes of the open `file`, which is left at its start; -1
// when it cannot be measured. Files beyond 2 GiB measure right too.
long long filelength(std::FILE* file);

#endif
