#ifndef SMFKIT_MIDIFORWARDER_H
#define SMFKIT_MIDIFORWARDER_H

#include <cstdint>
#include <cstdio>

class MidiWriter;

// The forwarding that MidiFilter and MergedFilter share: each handler of
// `Reader` that reports an event calls the MidiWriter operation of its own
// name with the same arguments, the channel messages through `channelmap_`.
// Instances exist for MidiReader and MergedReader (smfkit/midifilter.h,
// smfkit/mergedfilter.h); a program derives from those.
//
// The writer is the caller's: it must exist for as long as events are read,
// and the forwarder never closes or destroys it. Nothing is held per event:
// data in memory are written during the call, data left in the file are
// copied from the file by the writer's ...file operations.
//
// - channelmap_[c] is the channel that messages of channel c are written
//   on; identity by default. An entry of -1 drops the channel messages of
//   that channel, raw ones included. Any other entry outside 0 to 15 (16
//   for "channel 1 to 16", -2) is a mistake: readmidi() reports it through
//   error() before anything is read or written, and returns 0. Meta events,
//   channel prefixes among them, are not mapped.
// - options_ starts at optcontrolchange | optgenericmeta | optnoresets:
//   every controller reaches controlchange(), every meta event but the end
//   of track metaevent(), and system exclusive messages sysex(), so that
//   the copy keeps their bytes. These generic handlers then hand every
//   event that its specific handler writes back byte for byte to that
//   handler: controlchange() a controller with a handler of its own to
//   volume(), pan(), ... (never pitchbendrange()), metaevent() a well-formed
//   text event, tempo (three data bytes, not 0), time or key signature,
//   SMPTE offset, sequence number, channel prefix or port to textevent(),
//   tempo(), ..., sysex() a reset message exactly as its encoder writes it
//   to gmreset(), gsreset(), gsexit() or xgreset(). So a subclass that
//   replaces tempo() or volume() sees every such event, one that replaces
//   controlchange() or metaevent() still sees them first, and an unchanged
//   copy writes the bytes it read. Events left in the file (data too long
//   for the window) reach only the ...file handlers. A subclass calls the
//   filter's handler (MidiFilter::volume), not the reader's default, which
//   would go back to controlchange(). With other options the specific
//   handlers forward as the reader calls them.
// - End-of-track events are never forwarded, raw ones neither, whatever data
//   they carry: MidiWriter::endtrack() writes the end of each track, at the
//   time the ticks handed over reach.
// - deltatime() adds the ticks to the writer's pending delta time, so the
//   time of an event that is dropped moves on to the next one written.
//
// A subclass transforms by replacing a handler and calling the forwarder's
// for what it keeps, e.g. MidiFilter::noteon(channel, note + 12, velocity).
template <class Reader>
class MidiForwarder : public Reader {
public:
    // The reader is constructed from `args`; events go to `writer`.
    template <class... Args>
    explicit MidiForwarder(MidiWriter* writer, Args... args) : Reader(args...), writer_(writer)
    {
        for (std::int16_t i = 0; i < 16; ++i)
            channelmap_[i] = i;
        this->options_ = Reader::optcontrolchange | Reader::optgenericmeta | Reader::optnoresets;
    }

    // Adds the ticks to the writer's pending delta time.
    void deltatime(std::uint32_t ticks) override;
    // Writes a raw event; a channel message goes through the channel map. A
    // raw end of track calls endoftrack() instead.
    void rawevent(std::int16_t status, std::uint16_t length, const unsigned char* data) override;
    // Copies a raw meta event or system exclusive message from the file,
    // except an end of track.
    void raweventfile(std::int16_t status, std::FILE* file, std::int32_t pos, std::int32_t length) override;
    // Writes the meta event, except an end of track, by way of its specific
    // handler when that writes the same bytes.
    void metaevent(std::int16_t type, std::uint16_t length, const unsigned char* data) override;
    // Copies the meta event from the file, except an end of track.
    void metaeventfile(std::int16_t type, std::FILE* file, std::int32_t pos, std::int32_t length) override;
    // Writes the text as the meta event of its type.
    void textevent(std::int16_t type, std::uint16_t length, const char* kind, const unsigned char* data) override;
    // Writes FF 20 unchanged.
    void channelprefix(std::int16_t channel) override;
    // Writes FF 21.
    void midiport(std::int16_t port) override;
    // Writes FF 00.
    void sequencenumber(std::uint16_t number) override;
    // Writes FF 54.
    void smpteoffset(std::int16_t rate, std::int16_t hours, std::int16_t minutes, std::int16_t seconds,
                     std::int16_t frames, std::int16_t subframes) override;
    // Writes FF 58.
    void timesignature(std::int16_t numerator, std::int16_t denominator, std::int16_t clocks,
                       std::int16_t n32nds) override;
    // Writes FF 51.
    void tempo(std::int32_t msperbeat) override;
    // Writes FF 59.
    void keysignature(std::int16_t sharpsflats, std::int16_t minor) override;
    // Cn through the channel map.
    void programchange(std::int16_t channel, std::int16_t program) override;
    // Bn through the channel map, by way of the controller's own handler
    // when it has one.
    void controlchange(std::int16_t channel, std::int16_t controller, std::int16_t value) override;
    // Controller handlers: Bn with the controller's number, through the channel map.
    void bankselect(std::int16_t channel, std::int16_t value) override;
    void modulation(std::int16_t channel, std::int16_t value) override;
    void breathcontrol(std::int16_t channel, std::int16_t value) override;
    void footcontrol(std::int16_t channel, std::int16_t value) override;
    void portamentotime(std::int16_t channel, std::int16_t value) override;
    void dataentry(std::int16_t channel, std::int16_t value) override;
    void volume(std::int16_t channel, std::int16_t value) override;
    void pan(std::int16_t channel, std::int16_t value) override;
    void expression(std::int16_t channel, std::int16_t value) override;
    void bankselectlsb(std::int16_t channel, std::int16_t value) override;
    void sustain(std::int16_t channel, std::int16_t value) override;
    void reverb(std::int16_t channel, std::int16_t value) override;
    void chorus(std::int16_t channel, std::int16_t value) override;
    void dataincrement(std::int16_t channel, std::int16_t value) override;
    void datadecrement(std::int16_t channel, std::int16_t value) override;
    void rpnlsb(std::int16_t channel, std::int16_t value) override;
    void rpnmsb(std::int16_t channel, std::int16_t value) override;
    // 9n through the channel map.
    void noteon(std::int16_t channel, std::int16_t note, std::int16_t velocity) override;
    // 8n (or 9n with velocity 0, as the writer encodes it) through the channel map.
    void noteoff(std::int16_t channel, std::int16_t note, std::int16_t velocity) override;
    // En through the channel map.
    void pitchbend(std::int16_t channel, std::uint16_t value) override;
    // An through the channel map.
    void keypressure(std::int16_t channel, std::int16_t note, std::int16_t pressure) override;
    // Dn through the channel map.
    void channelpressure(std::int16_t channel, std::int16_t pressure) override;
    // F2.
    void songposition(std::uint16_t position) override;
    // F3.
    void songselect(std::uint8_t song) override;
    // F6.
    void tunerequest() override;
    // F8.
    void timingclock() override;
    // FA.
    void realtimestart() override;
    // FB.
    void realtimecontinue() override;
    // FC.
    void realtimestop() override;
    // FE.
    void activesensing() override;
    // Writes the system exclusive message, by way of the reset handler when
    // it is a reset message as that writes it.
    void sysex(std::uint16_t length, const unsigned char* data) override;
    // Copies the system exclusive message from the file.
    void sysexfile(std::FILE* file, std::int32_t pos, std::int32_t length) override;
    // Writes the XG system-on message.
    void xgreset() override;
    // Writes the General MIDI system-on message.
    void gmreset() override;
    // Writes the GS reset message.
    void gsreset() override;
    // Writes the GS mode-off message.
    void gsexit() override;

    // Output channel of each source channel; -1 drops it.
    std::int16_t channelmap_[16];
    // Where the events go; not owned.
    MidiWriter* writer_;

protected:
    // 1 when every entry of the channel map is -1 or 0 to 15; else 0 after
    // reporting the first other one through error().
    int checkchannelmap();
    // The channel that messages of `channel` are written on, -1 when they
    // are dropped; a channel outside 0 to 15 is passed on as it is.
    std::int16_t mapchannel(std::int16_t channel) const
    {
        if (channel < 0 || channel > 15)
            return channel;
        const std::int16_t mapped = channelmap_[channel];
        return mapped >= 0 && mapped <= 15 ? mapped : -1;
    }

private:
    // Writes controller `controller` of `channel` through the channel map.
    void forwardcontroller(std::int16_t channel, std::int16_t controller, std::int16_t value);
};

#endif
