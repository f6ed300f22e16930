#ifndef SMFKIT_FILEREAD_H
#define SMFKIT_FILEREAD_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Reads up to `count` bytes of `file` at `pos` into `data`: how many it got,
// fewer only where the file ends, or -1 on a read error. Where the system
// reads by position, the file's own position stays as it was and one call
// does it; elsewhere a seek comes first and the position moves. Callers
// never rely on the file's position either way.
std::int64_t readat(std::FILE* file, std::int64_t pos, unsigned char* data, std::size_t count);

// The length of `file` when the system tells it without moving the file's
// position (a regular file where it reads by position: one call); -1 when
// the caller must measure it by seeking, as for devices, pipes, directories
// and on systems without positioned reads.
std::int64_t regularlength(std::FILE* file);

#endif
