#ifndef SMFLAT_TRACKSCANNER_H
#define SMFLAT_TRACKSCANNER_H

#include <cstdint>

#include "smfkit/midireader.h"

// The reader of the scanning pass: readmidi() reads the header and the
// framing of every track chunk, parses no event, refuses every format but 1,
// allocates the track tables (released by closeall) and records where each
// track's data lie. It opens the source itself and closes it when destroyed,
// so it must outlive every TrackCopier that shares its file.
class TrackScanner : public MidiReader {
public:
    explicit TrackScanner(const char* name);

    // Prints "error: %s\n" on standard output and stops the pass.
    void error(const char* message) override;
    // Prints "warning: %s\n" on standard error.
    void warning(const char* message) override;
    // Records the format in sourceformat; refuses formats 0 and 2 and empty
    // track counts; allocates the track tables.
    void header(std::int16_t format, std::int16_t ntracks, std::int16_t division) override;
    // Records the data start, data end and length of track chunk `track` (1-based).
    void trackstart(std::int16_t track, std::uint32_t length, std::int16_t channel) override;
};

#endif
