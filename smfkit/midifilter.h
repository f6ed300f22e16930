#ifndef SMFKIT_MIDIFILTER_H
#define SMFKIT_MIDIFILTER_H

#include <cstdint>

#include "smfkit/midiforwarder.h"
#include "smfkit/midireader.h"

class MidiWriter;

extern template class MidiForwarder<MidiReader>;

// Copies a file event by event into a MidiWriter: readmidi() writes the
// source's format, track count and division, begins and ends one output
// track chunk for every source track chunk it reads, and hands every event
// to the writer operation of its own name, channel messages through the
// 16-entry channel map `channelmap_` (smfkit/midiforwarder.h: forwarding
// rules, options and the map).
//
//   MidiWriter writer("out.mid");
//   MidiFilter filter("in.mid", &writer);
//   filter.channelmap_[9] = -1;   // without the drums
//   filter.readmidi();
//   writer.close();
//
// The identity copy is the same music: same format, tracks, events and
// absolute times; the running-status layout and the encoding of delta
// times may differ. Bytes after a track's end-of-track event inside its
// chunk are not copied (players stop at that event): the track ends there,
// at that event's time.
//
// Memory stays constant in the file size: the reader's one window, and data
// too long for it (a 50 MB system exclusive message) copied straight from
// the source file by the writer's sysexfile() and metaeventfile().
//
// The writer is the caller's; close it (or destroy it) after readmidi() to
// complete the output, or call its discard() when readmidi() failed and no
// partial copy is wanted. A writer on a named file replaces it only in
// close() (smfkit/midiwriter.h): the writer may name the filter's own
// source, which is then read whole before the complete copy replaces it,
// and a missing source leaves the destination as it was. A subclass transforms by replacing a handler:
//
//   class Transposer : public MidiFilter {
//   public:
//       using MidiFilter::MidiFilter;
//       void noteon(std::int16_t c, std::int16_t n, std::int16_t v) override { MidiFilter::noteon(c, n + 12, v); }
//       void noteoff(std::int16_t c, std::int16_t n, std::int16_t v) override { MidiFilter::noteoff(c, n + 12, v); }
//   };
class MidiFilter : public MidiForwarder<MidiReader> {
public:
    // Opens `srcname` for reading; the events go to `writer`, which must not be null.
    MidiFilter(const char* srcname, MidiWriter* writer);

    // Checks the channel map, then copies the file; 1 on success.
    int readmidi() override;
    // Reads the header and writes the source's format, track count and division; 1 on success.
    int readheader() override;
    // Copies one track chunk into one output chunk, begun and ended even when it fails; 1 on success.
    int readtrack(std::int16_t track) override;
    // Ends the copy of the track at its end-of-track event.
    void endoftrack() override;
    // A copy keeps every event: the track is read on past any pause, which
    // the writer carries whatever its length.
    void largepause(std::uint32_t ticks) override;
};

#endif
