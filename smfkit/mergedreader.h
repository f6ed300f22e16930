#ifndef SMFKIT_MERGEDREADER_H
#define SMFKIT_MERGEDREADER_H

#include <cstdint>

#include "smfkit/midireader.h"
#include "smfkit/trackselection.h"

// Reads all tracks of a file and delivers their events merged in time order
// through the ordinary handlers, as one track of a format-0 file would hold
// them: at equal times the lower track first, and the events of one track
// in their own order.
//
// readmidi() first indexes the file: the header (header()), then the framing
// of every announced track chunk (trackstart() for each, in file order, with
// the channel summary -1, as no event is read yet). Then it merges. In a file
// of format 0 or 1 all tracks play together; the tracks of a format-2 file
// are independent sequences and come one after another, each starting where
// the one before ended, at the default tempo of 120 beats per minute. A
// subclass that must act between the two steps calls indextracks() and
// mergetracks() itself.
//
// Track ends follow smflat's rules: a track ends at the end of its
// chunk data or at an end-of-track event due at the time of the track's
// previous event (endoftrack() is called for it, and bytes after it in the
// chunk are not read). An end-of-track event due later is an ordinary
// event: it moves the merged time on, and bytes after it in the chunk are
// parsed as further events. A chunk may also end in a bare delta time, whose
// ticks then count for nothing. trackdone() is called when a track has
// ended, in merged order; a chunk with no data, or with nothing but a delta
// time, ends before the first event.
//
// During every handler call of the merge:
// - tracknumber_ is the 1-based number of the event's track, as in
//   MidiReader::readmidi().
// - deltatime() comes first, with the ticks since the previous merged event
//   (no more than the largest delta time of the file). abstime_ and millis_
//   still hold the previous event's time during deltatime(), as in the plain
//   reader; both then advance, so the event's handler sees its time.
// - abstime_ is the event's absolute tick (modulo 2^32, like the member).
// - millis_ is its time in whole milliseconds from the start of the file,
//   rounded down: every tempo event of any track takes effect for the ticks
//   after it (a tempo event with at least three data bytes, the first three
//   being microseconds per quarter note, whatever the options route it to),
//   and with an SMPTE division (negative unitsperbeat_: frames per second in
//   the high byte, ticks per frame in the low one, 29 meaning 29.97) every
//   tick lasts the same and tempo events do not matter. msperbeat_ holds the
//   tempo in force. The clock carries its remainder exactly (millisrest_),
//   so it never drifts. millis_ is signed 32-bit: past 2^31 ms (24.8 days
//   of music, which damaged files reach) it turns negative; seconds() is
//   the same time, exact and without that limit.
// In the plain MidiReader, by contrast, millis_ restarts at 0 with every
// track and follows only the tempo events read so far, so in a format-1
// file it times every track after the tempo track at the last tempo of the
// file; it has no meaning with an SMPTE division.
//
// Memory stays constant in the file size: one window of the stream's size
// (1024 bytes) per track that is playing, released as the track ends, and a
// few numbers per track. Data too long for a window are handed over in the
// file, as the plain reader does.
//
// failed_ keeps its meaning: the merge stops at the first event that cannot
// be parsed (readmidi() returns 0, the events before it have been
// delivered), and a handler stops it by setting failed_. A track whose first
// delta time cannot be read stops the merge when its turn comes.
class MergedReader : public MidiReader {
public:
    // Opens the named file for reading through 1024-byte windows.
    explicit MergedReader(const char* name);
    ~MergedReader() override;

    // indextracks(), then mergetracks(); 1 when every track was read to its end.
    int readmidi() override;
    // Reads the header and records every announced track chunk; 1 on success.
    int indextracks();
    // Delivers the events of the indexed tracks in merged order, then
    // endofmidi(); 1 when every track was read to its end.
    int mergetracks();

    // Number of track chunks indexed.
    std::int16_t trackcount() const { return trackcount_; }
    // The current event's time in seconds, as millis_ with its fraction of
    // a millisecond and without its 32-bit limit.
    double seconds() const;

private:
    struct Track;

    // Releases the track table and every window.
    void releasetracks();
    // Track `index` is next due at `time`, or finished at finishedtime.
    void settime(std::int32_t index, std::int64_t time);
    // Makes `index`'s window (-1: the stream's own) the stream's buffer.
    void usewindow(std::int32_t index);
    // Merges tracks first to last - 1, which play together, on from `lasttime`.
    int mergegroup(std::int32_t first, std::int32_t last, std::int64_t& lasttime);
    // Ends track `index` of the merge; trackdone() unless `broken`.
    void endtrack(std::int32_t index);
    // Starts track `index` at `lasttime` and reads its first delta time; 0 when out of memory.
    int starttrack(std::int32_t index, std::int64_t lasttime);
    // Advances millis_ by `ticks` at the tempo in force.
    void advanceclock(std::uint32_t ticks);
    // Takes the tempo of a tempo event at the read position, if there is one.
    void taketempo();
    // Reports the share of the track data passed when it has changed.
    void showprogress();

    Track* tracks_ = nullptr;
    // When each track's next event is due, TrackSelection::finishedtime for
    // a track that is not playing; 64-bit, so that long files keep their
    // order past 2^31 ticks.
    std::int64_t* times_ = nullptr;
    // The choice of track over times_.
    TrackSelection selection_;
    std::int16_t trackcount_ = 0;
    std::int32_t current_ = -1;
    unsigned char* homebuffer_ = nullptr;
    std::uint16_t homecount_ = 0;
    std::int32_t homepos_ = 0;
    std::uint64_t totalbytes_ = 0;
    std::uint64_t donebytes_ = 0;
    std::uint64_t nextprogress_ = 0;
    // The clock's whole milliseconds in 64 bits, and the units of its
    // remainder per millisecond (0 before the clock first moves).
    std::uint64_t wholemillis_ = 0;
    std::uint64_t clockunit_ = 0;
};

#endif
