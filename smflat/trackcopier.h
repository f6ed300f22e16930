#ifndef SMFLAT_TRACKCOPIER_H
#define SMFLAT_TRACKCOPIER_H

#include <cstdint>
#include <cstdio>

#include "smfkit/midireader.h"
#include "smflat/channelstate.h"

// Reads one track of the source and writes every event it parses to the
// shared writer `outwriter`, dropping the meta events that do not belong in
// a merged track. It reads the scanner's open file through a buffer of its
// own and never closes it. The merge engine creates one per track, sets
// tracknumber_ to the 0-based track index, positions it before every event
// and destroys it when the track is finished; outwriter must exist before
// the first readevent(). Final, and keeping the library's peek(), so that
// its parser calls its handlers and reads its window without the virtual
// table.
class TrackCopier final : public MidiReader {
public:
    TrackCopier(const char* name, std::FILE* file);

    // Parses one event as MidiReader::readevent() does.
    std::int32_t readevent(std::int32_t trackend) override;

    // Prints "error: %s\n" on standard output and stops this track.
    void error(const char* message) override;
    // Prints "warning: %s\n" on standard error.
    void warning(const char* message) override;
    // A meta event in memory: writes it, except end of track, port and names of later tracks.
    void metaevent(std::int16_t type, std::uint16_t length, const unsigned char* data) override;
    // A meta event left in the file: copies it, except end of track.
    void metaeventfile(std::int16_t type, std::FILE* file, std::int32_t pos, std::int32_t length) override;
    // Cn: writes it and records the program.
    void programchange(std::int16_t channel, std::int16_t program) override;
    // Bn, every controller: writes it and records the value.
    void controlchange(std::int16_t channel, std::int16_t controller, std::int16_t value) override;
    // 9n with a velocity: with exact, first restores this track's values on the channel.
    void noteon(std::int16_t channel, std::int16_t note, std::int16_t velocity) override;
    // 8n, or 9n with velocity 0: writes it.
    void noteoff(std::int16_t channel, std::int16_t note, std::int16_t velocity) override;
    // En: writes it and records the value.
    void pitchbend(std::int16_t channel, std::uint16_t value) override;
    // An: writes it and records the pressure.
    void keypressure(std::int16_t channel, std::int16_t note, std::int16_t pressure) override;
    // Dn: writes it and records the pressure.
    void channelpressure(std::int16_t channel, std::int16_t pressure) override;
    // F2: writes it.
    void songposition(std::uint16_t position) override;
    // F3: writes it.
    void songselect(std::uint8_t song) override;
    // F6: writes it.
    void tunerequest() override;
    // F8: writes it.
    void timingclock() override;
    // FA: writes it.
    void realtimestart() override;
    // FB: writes it.
    void realtimecontinue() override;
    // FC: writes it.
    void realtimestop() override;
    // FE: writes it.
    void activesensing() override;
    // System exclusive data in memory: writes them.
    void sysex(std::uint16_t length, const unsigned char* data) override;
    // System exclusive data left in the file: copies them.
    void sysexfile(std::FILE* file, std::int32_t pos, std::int32_t length) override;

    // What this track has set, per channel. Kept per channel so that a track
    // playing on several channels restores each channel's own values.
    ChannelState ownstate[16];

private:
    // Writes the messages that bring `channel` back to this track's values.
    void refresh(std::int16_t channel);
    // Counts a value this track stored in the records of `channel`.
    void recorded(std::int16_t channel);

    // Per channel, the records' change count up to which only this track
    // changed them since its values were last all in force there; while it
    // is current, a refresh would write nothing.
    std::uint64_t syncedat_[16] = {};
};

#endif
