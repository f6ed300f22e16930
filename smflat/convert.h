#ifndef SMFLAT_CONVERT_H
#define SMFLAT_CONVERT_H

#include <cstdint>

class MidiStream;

// Converts the format-1 file srcname into the format-0 file dstname under
// the settings quiet and exact (smflat/globals.h); the exit status, 0 when
// the whole source was merged and written, 1 otherwise. The output reaches
// dstname as smflat/output.h describes: complete, or not at all. A source
// that is not a regular file is refused before it is opened.
std::int16_t convert();
// As the scan passes the chunk of `track` (0-based), whose first bytes
// `scan` has just read: creates the track's copier, its read-ahead holding
// those bytes as far as its share of the memory goes, so that it does not
// read them again. Leaves it null when the memory cannot be had, or the
// tracks are too many to merge; convert() then sees to it. The share of a
// copier's read-ahead that the scan may read for each chunk, 0 for none.
std::int32_t takechunkstart(std::int16_t track, const MidiStream& scan);
// Releases the writer, every remaining copier and the track tables, and
// removes an output that was not moved into place; safe after any partial
// set-up.
void closeall();
// The share of `total` that `done` is, in whole percent; 0 when either is 0.
std::int16_t percentage(std::uint64_t done, std::uint64_t total);

#endif
