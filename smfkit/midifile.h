#ifndef SMFKIT_MIDIFILE_H
#define SMFKIT_MIDIFILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "smfkit/midievent.h"
#include "smfkit/miditrack.h"

// A note of a MidiFile: a note on and the note off that ends it.
struct MidiNote {
    std::size_t track;
    int channel;
    int key;
    int velocity;
    // The velocity of the note off; -1 for a note no note off ended.
    int offvelocity;
    std::int64_t start;
    std::int64_t end;
    double startseconds;
    double endseconds;
};

// A whole Standard MIDI File in memory, to read, change at absolute ticks
// and save. The streaming classes (MidiReader, MidiFilter, MergedFilter)
// read a file of any size in constant memory, event by event in file or
// time order; a MidiFile holds every event at once, so it can be changed
// anywhere, in about 12 bytes an event (smfkit/miditrack.h).
//
//   MidiFile file;
//   if (!file.load("song.mid"))
//       return 1;                        // reported through error()
//   MidiTrack& track = file.track(1);
//   track.insert(MidiEvent::tempo(4 * 480, 400000));
//   file.save("faster.mid");
//
// load() keeps every event of every track chunk with its exact bytes:
// channel messages (a running status is resolved into each event's status),
// system common and real-time messages, system exclusive messages in both
// forms (F0 and F7, length fields as written), every meta event, the end of
// track included. A track ends at its chunk's end or at an end-of-track
// event due at the time of the event before it, as smflat reads it; bytes
// after such an end are left out, with a warning. A damaged file loads what
// could be read: load() then returns 0 after the reader's report, and the
// tracks and events read before the damage are there. Nothing is allocated
// from a size the file announces before the bytes are there: a header
// announcing 65535 tracks or a chunk of 2 GB in a small file loads only
// what the file holds.
//
// save() writes through MidiWriter: header, then each track's events in
// their order with delta times from their ticks, the bytes of each event
// as held (the writer's running status for note messages, as the writer
// writes them), and an end of track when a track lacks one at its end.
// Long pauses are loaded and saved as they are, without the writer's
// warning. An event that is not well-formed (MidiEvent::wellformed(), as
// only raw() can make one) is left out with a warning. So that the file
// reads back as saved, whatever the edits did, an end of track at the tick
// of the event before it and not last is left out with a warning too, and
// a system exclusive message without a length field whose first bytes a
// reader would take for one (finding an F7 where it ends) is given a length
// field. A file written by MidiWriter therefore loads and saves to
// identical bytes.
//
// Both also work on memory: load(bytes) and save(bytes) go through an
// anonymous temporary file of the system (std::tmpfile), since the streams
// read and write files.
//
// Reports go through the virtual error() and warning(), which print
// "error: %s\n" / "warning: %s\n" on standard error by default, like every
// stream of the library: a subclass replaces them to silence or redirect.
class MidiFile {
public:
    MidiFile() = default;
    // A file of `format` with `ntracks` empty tracks at `division` ticks per quarter note.
    MidiFile(std::int16_t format, std::size_t ntracks, std::int16_t division);
    virtual ~MidiFile() = default;
    MidiFile(const MidiFile&) = default;
    MidiFile& operator=(const MidiFile&) = default;
    MidiFile(MidiFile&&) = default;
    MidiFile& operator=(MidiFile&&) = default;

    // Replaces the content with the named file's; 1 when all of it was read.
    int load(const char* name);
    // Replaces the content with a file held in memory; 1 when all of it was read.
    int load(const std::vector<unsigned char>& bytes);
    // Replaces the content with the file open in `file`, read from its offset 0; 1 when all of it was read.
    int load(std::FILE* file);
    // Writes the named file; 1 when it was completely written.
    int save(const char* name) const;
    // Writes the file into `bytes` (replacing what they held); 1 on success.
    int save(std::vector<unsigned char>& bytes) const;

    std::int16_t format() const { return format_; }
    void setformat(std::int16_t format) { format_ = format; }
    // The header's division: ticks per quarter note when positive, a time-code division when negative.
    std::int16_t division() const { return division_; }
    void setdivision(std::int16_t division) { division_ = division; }

    std::size_t ntracks() const { return tracks_.size(); }
    MidiTrack& track(std::size_t index) { return tracks_[index]; }
    const MidiTrack& track(std::size_t index) const { return tracks_[index]; }
    std::vector<MidiTrack>& tracks() { return tracks_; }
    const std::vector<MidiTrack>& tracks() const { return tracks_; }
    // Adds an empty track at the end; it.
    MidiTrack& addtrack();
    // Removes every track; format and division stay.
    void clear() { tracks_.clear(); }
    // Sorts every track (MidiTrack::sort()).
    void sort();
    // The number of events of all tracks.
    std::size_t nevents() const;

    // The notes of every track, track by track in the order of their note
    // ons: a note off (8n, or 9n with velocity 0) ends the first open note of
    // its key and channel in its track; notes still open end at their
    // track's last tick. The times in seconds follow the tempo events of all
    // tracks (of the track itself in a format-2 file).
    std::vector<MidiNote> notes() const;
    // The same file as smflat converts it: format 0, one track merged from
    // all tracks in time order by its rules (MergedFilter); saved, the
    // result is byte for byte what smflat writes for this file as saved.
    MidiFile merged() const;

    // Print "error: %s\n" / "warning: %s\n" on standard error.
    virtual void error(const char* message) const;
    virtual void warning(const char* message) const;

private:
    // load(file) with the reports going to `reports`.
    int loadfrom(std::FILE* file, const MidiFile* reports);
    // Writes the file into `file`, or the named file when `file` is null.
    int write(const char* name, std::FILE* file) const;

    std::int16_t format_ = 1;
    std::int16_t division_ = 480;
    std::vector<MidiTrack> tracks_;
};

#endif
