#include "smflat/trackcopier.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "smfkit/midireader_parse.h"
#include "smfkit/midiwriter.h"
#include "smflat/globals.h"
#include "smflat/messages.h"

namespace {

// The longest data the writer reads from the file into a block of its own
// and writes from there; longer data it copies in parts, as it keeps doing.
const std::int32_t writerblock = 16384;

const std::int16_t metaendoftrack = 0x2F;
const std::int16_t metaport = 0x21;
const std::int16_t metatrackname = 0x03;

} // namespace

TrackCopier::TrackCopier(const char* name, std::FILE* file) : MidiReader(name, file, readmode)
{
    options_ = optcontrolchange | optgenericmeta | optnoresets;
    // The records serve -exact alone: without it, 4.8 KB a track saved
    // for the read-ahead.
    if (exact)
        ownstate = new (std::nothrow) ChannelState[16];
}

TrackCopier::~TrackCopier()
{
    delete[] ownstate;
}

std::int32_t TrackCopier::readevent(std::int32_t trackend)
{
    return parseevent(*this, trackend);
}

int TrackCopier::advance(std::int32_t& pos, std::uint32_t& delta, std::int32_t trackend)
{
    if (midipos_ >= trackend)
        return trackfinished;
    // The delta time and the 3 bytes after it, from one window access; near
    // the end of the file, read as the reader reads.
    if (const unsigned char* p = readaccess(midipos_, 4 + 3))
        return advancefrom(p, midipos_, pos, delta, trackend);
    delta = readvarlen();
    pos = midipos_;
    if (pos >= trackend)
        return failed_ ? trackgoes : trackfinished;
    if (static_cast<std::int64_t>(pos) + 3 > trackend)
        return trackgoes;
    const unsigned char* next = readbytes(3);
    if (!next)
        return trackfailed;
    // Looked at, not taken: the copier stays where the next event begins.
    seek(pos);
    if (endsnow(next, delta))
        return trackfinished;
    return trackgoes;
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
    // Data the read-ahead holds in full are written from there, as the
    // writer would write them from the file, which it would read again.
    std::int32_t count = length;
    const unsigned char* data =
        file == filehandle() && length > 0 && length <= writerblock ? held(pos, count) : nullptr;
    if (data && count == length) {
        outwriter->metaevent(type, static_cast<std::uint16_t>(count), data);
        return;
    }
    outwriter->metaeventfile(type, file, pos, length);
}

void TrackCopier::songposition(std::uint16_t position)
{
    outwriter->copysongposition(position);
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
    // As metaeventfile(): from the read-ahead when it holds the message and
    // the byte after it. The writer takes the bytes after any leading F0 up
    // to the first F7 among the rest of the `length` and the byte after
    // them, else the rest, and adds an F7 where none ends them; sysex()
    // does the same with the data cut there. What it does where the file
    // ends is left to it.
    std::int32_t count = length + 2;
    const unsigned char* block =
        file == filehandle() && length > 0 && count <= writerblock ? held(pos, count) : nullptr;
    if (block && count == length + 2) {
        const std::int32_t at = block[0] == 0xF0 ? 1 : 0;
        const void* f7 = std::memchr(block + at, 0xF7, static_cast<std::size_t>(length + 1 - at));
        const std::int32_t n =
            f7 ? static_cast<std::int32_t>(static_cast<const unsigned char*>(f7) - (block + at)) + 1 : length - at;
        outwriter->sysex(static_cast<std::uint16_t>(n + at), block);
        return;
    }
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
    own.fordifferences(
        written, [&](std::int16_t number, std::int16_t value) { controlchange(channel, number, value); },
        [&](std::int16_t note, std::int16_t value) { keypressure(channel, note, value); });
    if (own.channelpressure_ != -1 && own.channelpressure_ != written.channelpressure_)
        channelpressure(channel, own.channelpressure_);
    if (own.pitchbend_ != -1 && own.pitchbend_ != written.pitchbend_)
        pitchbend(channel, static_cast<std::uint16_t>(own.pitchbend_));
    if (own.program_ != -1 && own.program_ != written.program_)
        programchange(channel, own.program_);
    syncedat_[channel] = written.changes_;
}
