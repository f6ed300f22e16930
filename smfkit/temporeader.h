#ifndef SMFKIT_TEMPOREADER_H
#define SMFKIT_TEMPOREADER_H

#include <cstdint>

#include "smfkit/midireader.h"

class TempoMap;

// Collects the division and the tempo changes of a file into a TempoMap,
// the tempo map the time of any tick of the file is then read from:
//
//     TempoMap map;
//     TempoReader reader("song.mid", &map);
//     if (reader.readmidi())
//         std::printf("%.3f s\n", map.seconds(tick));
//
// The map is the caller's and must outlive the reader's readmidi(). Events
// other than tempo events are parsed but not decoded (the channel messages
// and controllers go to the generic handlers, which do nothing here), so
// a subclass that needs them decodes them itself or uses a reader of its own.
// Problems are reported through error() and warning() like any reader's;
// an error ends the reading. A track stopped by an unrealistic pause (see
// MidiReader) loses its later tempo changes, as for any reader of the file.
// Memory: the map's, one record per tempo change.
class TempoReader : public MidiReader {
public:
    // Reads the file `name` into `map`: the tempo changes of every track for
    // `track` 0 (formats 0 and 1, whose tracks play together), only those of
    // track `track` (1 to the track count) otherwise, for the independent
    // sequences of a format-2 file.
    TempoReader(const char* name, TempoMap* map, std::int16_t track = 0);

    // Replaces the map's contents by the file's division and tempo changes;
    // 1 when the whole file was read, 0 when it cannot be opened or read (the
    // map then holds what was read before the failure: division 0 and no
    // change when not even the header was read).
    int readmidi() override;

    // Ends the reading at the first error, after reporting it.
    void error(const char* message) override;
    // Takes the division.
    void header(std::int16_t format, std::int16_t ntracks, std::int16_t division) override;
    // Restarts the track's tick count.
    void trackstart(std::int16_t track, std::uint32_t length, std::int16_t channel) override;
    // Counts the ticks in 64 bits, as abstime_ is signed 32-bit and wraps.
    void deltatime(std::uint32_t ticks) override;
    // Adds the change to the map (ticks beyond 32 bits at the last tick).
    void tempo(std::int32_t msperbeat) override;

private:
    TempoMap* map_;
    std::int16_t track_;
    std::uint64_t tick_ = 0;
};

#endif
