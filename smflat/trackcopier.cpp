#include "smflat/trackcopier.h"

#include <cstdio>

#include "smfkit/midireader_parse.h"
#include "smfkit/midiwriter.h"
#include "smflat/globals.h"
#include "smflat/messages.h"

namespace {

const std::int16_t metaendoftrack = 0x2F;
const std::int16_t metaport = 0x21;
const std::int16_t metatrackname = 0x03;

// Controller and key-pressure numbers of 128 or more come from malformed
// data bytes; they are written as read but have no place in the records.
bool recordable(std::int16_t number)
{
    return number >= 0 && number < 128;
}

} // namespace

TrackCopier::TrackCopier(const char* name, std::FILE* file) : MidiReader(name, file, readmode)
{
    options_ = optcontrolchange | optgenericmeta | optnoresets;
}

std::int32_t TrackCopier::readevent(std::int32_t trackend)
{
    return parseevent(*this, trackend);
}

void TrackCopier::error(const char* message)
{
    reporterror(message);
    failed_ = 1;
}

void TrackCopier::warning(const char* message)
{
    reportwarning(message);
}

void TrackCopier::metaevent(std::int16_t type, std::uint16_t length, const unsigned char* data)
{
    // The output gets its single end of track from the writer; a port event
    // would send every later event of the one merged track to that track's
    // port; and only the first track's name names the merged track.
    if (type == metaendoftrack || type == metaport)
        return;
    if (type == metatrackname && tracknumber_ != 0)
        return;
    outwriter->metaevent(type, length, data);
}

void TrackCopier::metaeventfile(std::int16_t type, std::FILE* file, std::int32_t pos, std::int32_t length)
{
    // An end of track with long data would stop players in mid-track.
    if (type == metaendoftrack)
        return;
    outwriter->metaeventfile(type, file, pos, length);
}

void TrackCopier::programchange(std::int16_t channel, std::int16_t program)
{
    outwriter->programchange(channel, program);
    channelstate[channel].program_ = program;
    ownstate[channel].program_ = program;
    recorded(channel);
}

void TrackCopier::controlchange(std::int16_t channel, std::int16_t controller, std::int16_t value)
{
    outwriter->controlchange(channel, controller, value);
    if (!recordable(controller))
        return;
    channelstate[channel].setcontroller(controller, value);
    ownstate[channel].setcontroller(controller, value);
    recorded(channel);
}

void TrackCopier::noteon(std::int16_t channel, std::int16_t note, std::int16_t velocity)
{
    if (exact)
        refresh(channel);
    outwriter->noteon(channel, note, velocity);
}

void TrackCopier::noteoff(std::int16_t channel, std::int16_t note, std::int16_t velocity)
{
    outwriter->noteoff(channel, note, velocity);
}

void TrackCopier::pitchbend(std::int16_t channel, std::uint16_t value)
{
    outwriter->pitchbend(channel, value);
    // Kept as the 16-bit pattern; refresh() hands the same value back.
    std::int16_t stored = static_cast<std::int16_t>(value);
    channelstate[channel].pitchbend_ = stored;
    ownstate[channel].pitchbend_ = stored;
    recorded(channel);
}

void TrackCopier::keypressure(std::int16_t channel, std::int16_t note, std::int16_t pressure)
{
    outwriter->keypressure(channel, note, pressure);
    if (!recordable(note))
        return;
    channelstate[channel].setkeypressure(note, pressure);
    ownstate[channel].setkeypressure(note, pressure);
    recorded(channel);
}

void TrackCopier::channelpressure(std::int16_t channel, std::int16_t pressure)
{
    outwriter->channelpressure(channel, pressure);
    channelstate[channel].channelpressure_ = pressure;
    ownstate[channel].channelpressure_ = pressure;
    recorded(channel);
}

void TrackCopier::songposition(std::uint16_t position)
{
    outwriter->songposition(position);
}

void TrackCopier::songselect(std::uint8_t song)
{
    outwriter->songselect(song);
}

void TrackCopier::tunerequest()
{
    outwriter->tunerequest();
}

void TrackCopier::timingclock()
{
    outwriter->timingclock();
}

void TrackCopier::realtimestart()
{
    outwriter->realtimestart();
}

void TrackCopier::realtimecontinue()
{
    outwriter->realtimecontinue();
}

void TrackCopier::realtimestop()
{
    outwriter->realtimestop();
}

void TrackCopier::activesensing()
{
    outwriter->activesensing();
}

void TrackCopier::sysex(std::uint16_t length, const unsigned char* data)
{
    outwriter->sysex(length, data);
}

void TrackCopier::sysexfile(std::FILE* file, std::int32_t pos, std::int32_t length)
{
    outwriter->sysexfile(file, pos, length);
}

void TrackCopier::refresh(std::int16_t channel)
{
    // Only this track changed the channel since its values were all in
    // force: none of them differs from what was written.
    if (syncedat_[channel] == channelstate[channel].changes_)
        return;
    // The calls go through this copier's own handlers, so each correction
    // is written and recorded as the channel's value. The program comes
    // last, after any bank-select controllers.
    const ChannelState& own = ownstate[channel];
    const ChannelState& written = channelstate[channel];
    own.forsetnumbers([&](std::int16_t i) {
        if (own.controller_[i] != -1 && own.controller_[i] != written.controller_[i])
            controlchange(channel, i, own.controller_[i]);
        if (own.keypressure_[i] != -1 && own.keypressure_[i] != written.keypressure_[i])
            keypressure(channel, i, own.keypressure_[i]);
    });
    if (own.channelpressure_ != -1 && own.channelpressure_ != written.channelpressure_)
        channelpressure(channel, own.channelpressure_);
    if (own.pitchbend_ != -1 && own.pitchbend_ != written.pitchbend_)
        pitchbend(channel, static_cast<std::uint16_t>(own.pitchbend_));
    if (own.program_ != -1 && own.program_ != written.program_)
        programchange(channel, own.program_);
    syncedat_[channel] = written.changes_;
}

void TrackCopier::recorded(std::int16_t channel)
{
    ChannelState& written = channelstate[channel];
    if (syncedat_[channel] == written.changes_)
        ++syncedat_[channel];
    ++written.changes_;
}
