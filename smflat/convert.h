#ifndef SMFLAT_CONVERT_H
#define SMFLAT_CONVERT_H

#include <cstdint>

// Converts the format-1 file srcname into the format-0 file dstname under
// the settings quiet and exact (smflat/globals.h); the exit status, 0 when
// the whole source was merged and written, 1 otherwise.
std::int16_t convert();
// Releases the writer (which completes the destination), every remaining
// copier and the track tables; safe after any partial set-up.
void closeall();
// The share of `total` that `done` is, in whole percent; 0 when either is 0.
std::int16_t percentage(std::uint64_t done, std::uint64_t total);

#endif
