/*
 * Turns the callbacks of a reader into calls on a MidiWriter, for both readers instantiated at the
 * end. Meta events, controllers and system exclusive messages first go to the reader's decoders,
 * which call back into the named handlers here; what no decoder takes is written in its general
 * form. Channel messages have their channel replaced through the channel map just before the
 * write, and a negative result drops them. Ends of track are not written here: they are passed to
 * endoftrack() or left out.
 */
#include "smfkit/midiforwarder.h"

#include <cstdio>

#include "smfkit/mergedreader.h"
#include "smfkit/midireader.h"
#include "smfkit/midiwriter.h"

namespace {

// Compared with the first data byte of a raw event, but with the type argument of a decoded meta
// event.
const std::int16_t metaendoftrack = 0x2F;
const std::int16_t metatempo = 0x51;

} // namespace

// Stops at the first bad entry and reports only that one. MidiFilter::readmidi() calls it before
// anything is read, so a bad map fails before the writer gets a header.
template <class Reader>
int MidiForwarder<Reader>::checkchannelmap()
{
    for (int i = 0; i < 16; ++i) {
        if (channelmap_[i] < -1 || channelmap_[i] > 15) {
            char message[96];
            std::snprintf(message, sizeof message, "channel map entry %d is %d: a channel is 0 to 15, -1 drops it", i,
                          channelmap_[i]);
            // The base class depends on the template parameter, so its members are found only
            // through this->; a bare error() would not be looked up there.
            this->error(message);
            return 0;
        }
    }
    return 1;
}

// Passes on each pause without regard to the channel map, so that the time before a dropped event
// still counts for the events after it.
template <class Reader>
void MidiForwarder<Reader>::deltatime(std::uint32_t ticks)
{
    writer_->deltatime(ticks);
}

template <class Reader>
void MidiForwarder<Reader>::rawevent(std::int16_t status, std::uint16_t length, const unsigned char* data)
{
    // The raw route hands an end of track over here, with whatever data it
    // has, instead of to endoftrack(): it ends the track all the same.
    if (status == 0xFF && length > 0 && data && data[0] == metaendoftrack) {
        // A virtual call, so a subclass decides how the track ends; MidiFilter stops reading the
        // chunk there.
        this->endoftrack();
        return;
    }
    // Status bytes 80 to EF carry the channel in their low four bits. With channel 9 mapped to 3,
    // status 99 becomes 90 | 03 = 93; with 9 mapped to -1 nothing is written. From F0 up those
    // bits are part of the message type and must stay.
    if (status >= 0x80 && status < 0xF0) {
        const std::int16_t channel = mapchannel(status & 0x0F);
        if (channel < 0)
            return;
        status = static_cast<std::int16_t>((status & 0xF0) | channel);
    }
    writer_->rawevent(status, length, data);
}

template <class Reader>
void MidiForwarder<Reader>::raweventfile(std::int16_t status, std::FILE* file, std::int32_t pos, std::int32_t length)
{
    // A raw meta event begins with its type; an end of track too long for
    // the window is left out, as metaeventfile() leaves it out.
    if (status == 0xFF) {
        // Looks at one byte only, since the event is too long to hold. When that byte cannot be
        // had, the event still goes to the writer.
        const unsigned char* type = this->access(pos, 1);
        if (type && type[0] == metaendoftrack)
            return;
    }
    writer_->raweventfile(status, file, pos, length);
}

template <class Reader>
void MidiForwarder<Reader>::metaevent(std::int16_t type, std::uint16_t length, const unsigned char* data)
{
    if (type == metaendoftrack)
        return;
    // The tempo handler takes three bytes and the writer refuses a tempo of
    // 0: other tempo events are written as they came.
    const bool tempoasis = type == metatempo && (length != 3 || !data || (data[0] | data[1] | data[2]) == 0);
    // A nonzero result means a named handler such as tempo() has taken the event and written it;
    // going on would write it twice. Tempo data 07 A1 20 (500000) takes this way, while 00 00 00
    // or a two-byte tempo skips the decoder and is written below with its own bytes.
    if (!tempoasis && this->decodemeta(type, length, data))
        return;
    writer_->metaevent(type, length, data);
}

template <class Reader>
void MidiForwarder<Reader>::metaeventfile(std::int16_t type, std::FILE* file, std::int32_t pos, std::int32_t length)
{
    // An end of track with data would stop players in mid-track.
    if (type != metaendoftrack)
        writer_->metaeventfile(type, file, pos, length);
}

template <class Reader>
void MidiForwarder<Reader>::textevent(std::int16_t type, std::uint16_t length, const char* kind,
                                      const unsigned char* data)
{
    writer_->textevent(type, length, kind, data);
}

// The channel in this meta event goes on as read; the channel map applies to channel messages
// only.
template <class Reader>
void MidiForwarder<Reader>::channelprefix(std::int16_t channel)
{
    writer_->channelprefix(channel);
}

template <class Reader>
void MidiForwarder<Reader>::midiport(std::int16_t port)
{
    writer_->midiport(port);
}

template <class Reader>
void MidiForwarder<Reader>::sequencenumber(std::uint16_t number)
{
    writer_->sequencenumber(number);
}

template <class Reader>
void MidiForwarder<Reader>::smpteoffset(std::int16_t rate, std::int16_t hours, std::int16_t minutes,
                                        std::int16_t seconds, std::int16_t frames, std::int16_t subframes)
{
    writer_->smpteoffset(rate, hours, minutes, seconds, frames, subframes);
}

template <class Reader>
void MidiForwarder<Reader>::timesignature(std::int16_t numerator, std::int16_t denominator, std::int16_t clocks,
                                          std::int16_t n32nds)
{
    writer_->timesignature(numerator, denominator, clocks, n32nds);
}

// Called by way of metaevent(), the value lies between 1 and 16777215: three bytes, not all zero.
template <class Reader>
void MidiForwarder<Reader>::tempo(std::int32_t msperbeat)
{
    writer_->tempo(msperbeat);
}

template <class Reader>
void MidiForwarder<Reader>::keysignature(std::int16_t sharpsflats, std::int16_t minor)
{
    writer_->keysignature(sharpsflats, minor);
}

template <class Reader>
void MidiForwarder<Reader>::programchange(std::int16_t channel, std::int16_t program)
{
    // The parameter now holds the output channel, so the lookup must happen once only.
    channel = mapchannel(channel);
    if (channel >= 0)
        writer_->programchange(channel, program);
}

template <class Reader>
void MidiForwarder<Reader>::controlchange(std::int16_t channel, std::int16_t controller, std::int16_t value)
{
    // Hands on the source channel, not the mapped one, because both ways end in
    // forwardcontroller(), which maps it. Mapping here as well would undo a map that swaps
    // channels 0 and 1.
    if (!this->decodecontroller(channel, controller, value))
        forwardcontroller(channel, controller, value);
}

// The one place where controllers are mapped and written. It calls the writer directly: going
// through controlchange() would decode the controller again and never end.
template <class Reader>
void MidiForwarder<Reader>::forwardcontroller(std::int16_t channel, std::int16_t controller, std::int16_t value)
{
    channel = mapchannel(channel);
    if (channel >= 0)
        writer_->controlchange(channel, controller, value);
}

// One line per controller, in class order.
// clang-format off
template <class Reader> void MidiForwarder<Reader>::bankselect(std::int16_t c, std::int16_t v) { forwardcontroller(c, 0, v); }
// These handlers put back the controller number that decoding took off: volume(9, 100) becomes
// controller 7 with value 100 on the channel 9 maps to.
template <class Reader> void MidiForwarder<Reader>::modulation(std::int16_t c, std::int16_t v) { forwardcontroller(c, 1, v); }
template <class Reader> void MidiForwarder<Reader>::breathcontrol(std::int16_t c, std::int16_t v) { forwardcontroller(c, 2, v); }
template <class Reader> void MidiForwarder<Reader>::footcontrol(std::int16_t c, std::int16_t v) { forwardcontroller(c, 4, v); }
template <class Reader> void MidiForwarder<Reader>::portamentotime(std::int16_t c, std::int16_t v) { forwardcontroller(c, 5, v); }
template <class Reader> void MidiForwarder<Reader>::dataentry(std::int16_t c, std::int16_t v) { forwardcontroller(c, 6, v); }
template <class Reader> void MidiForwarder<Reader>::volume(std::int16_t c, std::int16_t v) { forwardcontroller(c, 7, v); }
template <class Reader> void MidiForwarder<Reader>::pan(std::int16_t c, std::int16_t v) { forwardcontroller(c, 10, v); }
template <class Reader> void MidiForwarder<Reader>::expression(std::int16_t c, std::int16_t v) { forwardcontroller(c, 11, v); }
template <class Reader> void MidiForwarder<Reader>::bankselectlsb(std::int16_t c, std::int16_t v) { forwardcontroller(c, 32, v); }
template <class Reader> void MidiForwarder<Reader>::sustain(std::int16_t c, std::int16_t v) { forwardcontroller(c, 64, v); }
template <class Reader> void MidiForwarder<Reader>::reverb(std::int16_t c, std::int16_t v) { forwardcontroller(c, 91, v); }
template <class Reader> void MidiForwarder<Reader>::chorus(std::int16_t c, std::int16_t v) { forwardcontroller(c, 93, v); }
template <class Reader> void MidiForwarder<Reader>::dataincrement(std::int16_t c, std::int16_t v) { forwardcontroller(c, 96, v); }
template <class Reader> void MidiForwarder<Reader>::datadecrement(std::int16_t c, std::int16_t v) { forwardcontroller(c, 97, v); }
// The low half has the lower number here, 100 against 101; for bank select the high half is 0 and
// the low half 32.
template <class Reader> void MidiForwarder<Reader>::rpnlsb(std::int16_t c, std::int16_t v) { forwardcontroller(c, 100, v); }
template <class Reader> void MidiForwarder<Reader>::rpnmsb(std::int16_t c, std::int16_t v) { forwardcontroller(c, 101, v); }
// clang-format on

template <class Reader>
void MidiForwarder<Reader>::noteon(std::int16_t channel, std::int16_t note, std::int16_t velocity)
{
    channel = mapchannel(channel);
    if (channel >= 0)
        writer_->noteon(channel, note, velocity);
}

template <class Reader>
void MidiForwarder<Reader>::noteoff(std::int16_t channel, std::int16_t note, std::int16_t velocity)
{
    // The same lookup as in noteon(), so a note's two ends reach the same channel or are both
    // dropped, as long as the map is not changed during the reading.
    channel = mapchannel(channel);
    if (channel >= 0)
        writer_->noteoff(channel, note, velocity);
}

template <class Reader>
void MidiForwarder<Reader>::pitchbend(std::int16_t channel, std::uint16_t value)
{
    channel = mapchannel(channel);
    if (channel >= 0)
        writer_->copypitchbend(channel, value);
}

template <class Reader>
void MidiForwarder<Reader>::keypressure(std::int16_t channel, std::int16_t note, std::int16_t pressure)
{
    channel = mapchannel(channel);
    if (channel >= 0)
        writer_->keypressure(channel, note, pressure);
}

template <class Reader>
void MidiForwarder<Reader>::channelpressure(std::int16_t channel, std::int16_t pressure)
{
    channel = mapchannel(channel);
    if (channel >= 0)
        writer_->channelpressure(channel, pressure);
}

// System messages carry no channel, so from here on nothing passes through the map.
template <class Reader>
void MidiForwarder<Reader>::songposition(std::uint16_t position)
{
    writer_->copysongposition(position);
}

template <class Reader>
void MidiForwarder<Reader>::songselect(std::uint8_t song)
{
    writer_->songselect(song);
}

template <class Reader>
void MidiForwarder<Reader>::tunerequest()
{
    writer_->tunerequest();
}

template <class Reader>
void MidiForwarder<Reader>::timingclock()
{
    writer_->timingclock();
}

template <class Reader>
void MidiForwarder<Reader>::realtimestart()
{
    writer_->realtimestart();
}

template <class Reader>
void MidiForwarder<Reader>::realtimecontinue()
{
    writer_->realtimecontinue();
}

template <class Reader>
void MidiForwarder<Reader>::realtimestop()
{
    writer_->realtimestop();
}

template <class Reader>
void MidiForwarder<Reader>::activesensing()
{
    writer_->activesensing();
}

template <class Reader>
void MidiForwarder<Reader>::sysex(std::uint16_t length, const unsigned char* data)
{
    // A recognised reset goes out through one of the reset handlers below, and returning keeps it
    // from being written a second time. Null data skips the decoder.
    if (data && this->decodereset(length, data, true))
        return;
    writer_->sysex(length, data);
}

// Data left in the source file is not examined for a reset; the writer gets its position and
// length.
template <class Reader>
void MidiForwarder<Reader>::sysexfile(std::FILE* file, std::int32_t pos, std::int32_t length)
{
    writer_->sysexfile(file, pos, length);
}

// The reset handlers receive no bytes, so the message written is the writer's own form of that
// reset.
template <class Reader>
void MidiForwarder<Reader>::xgreset()
{
    writer_->xgreset();
}

template <class Reader>
void MidiForwarder<Reader>::gmreset()
{
    writer_->gmreset();
}

template <class Reader>
void MidiForwarder<Reader>::gsreset()
{
    writer_->gsreset();
}

template <class Reader>
void MidiForwarder<Reader>::gsexit()
{
    writer_->gsexit();
}

// The member templates are defined only in this source file, so each reader needs its
// instantiation here, after the definitions; without it, users such as MidiFilter, whose header
// declares the template extern, would not link.
template class MidiForwarder<MidiReader>;
template class MidiForwarder<MergedReader>;
