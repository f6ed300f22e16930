#ifndef SMFKIT_MERGEDFILTER_H
#define SMFKIT_MERGEDFILTER_H

#include <cstdint>
#include <cstdio>

#include "smfkit/mergedreader.h"
#include "smfkit/midiforwarder.h"

class MidiWriter;

extern template class MidiForwarder<MergedReader>;

// Format 1 to 0 in one call: readmidi() merges the tracks of the source in
// time order (smfkit/mergedreader.h) and writes them through a MidiWriter
// as a format-0 file with one track, keeping the source's division. Events
// go to the writer operation of their own name, channel messages through
// the channel map `channelmap_` (smfkit/midiforwarder.h).
//
//   MidiWriter writer("out.mid");
//   MergedFilter filter("in.mid", &writer);
//   int merged = filter.readmidi();
//   writer.close();
//
// With the identity map and the default options the output is byte for byte
// what smflat writes for the same source: port events (FF 21) and the names
// (FF 03) of all tracks but the first are dropped, the end-of-track events
// of the sources are not written, and the one track ends with a single end
// of track at the latest end of any source track. The drops hold whatever
// handlers the options route the events to. A source of format 0 or
// 2 is accepted too (format 2: its sequences one after another).
//
// When the merge stops at an event that cannot be parsed, the output still
// gets its header and a complete track holding the events merged before it,
// and readmidi() returns 0. When the header or a track chunk is missing,
// nothing is written.
//
// Memory stays constant in the file size (one 1024-byte window per track,
// data too long for it copied from the source file). The writer is the
// caller's; close it after readmidi() to complete the output. A writer on
// a named file replaces it only then (smfkit/midiwriter.h): it may name the
// filter's own source, and a missing source or track leaves the
// destination as it was.
class MergedFilter : public MidiForwarder<MergedReader> {
public:
    // Opens `srcname` for reading; the events go to `writer`, which must not be null.
    MergedFilter(const char* srcname, MidiWriter* writer);

    // Indexes the source, writes the format-0 header and the merged track; 1 when every track was read.
    int readmidi() override;
    // A meta event in memory: written, except ports and the names of tracks after the first.
    void metaevent(std::int16_t type, std::uint16_t length, const unsigned char* data) override;
    // A text event: written, except the names of tracks after the first.
    void textevent(std::int16_t type, std::uint16_t length, const char* kind, const unsigned char* data) override;
    // A port event: dropped, so that all events of the one track stay on one port.
    void midiport(std::int16_t port) override;
    // A raw event: written, except ports and the names of tracks after the first.
    void rawevent(std::int16_t status, std::uint16_t length, const unsigned char* data) override;

private:
    // 1 for the meta events the merged track leaves out: ports, later names.
    bool dropped(std::int16_t type) const;
};

#endif
