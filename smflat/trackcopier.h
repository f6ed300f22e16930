#ifndef SMFLAT_TRACKCOPIER_H
#define SMFLAT_TRACKCOPIER_H

#include <cstdint>
#include <cstdio>

#include "smfkit/midireader.h"
#include "smfkit/midireader_parse.h"
#include "smfkit/midiwriter.h"
#include "smflat/channelstate.h"
#include "smflat/globals.h"

// Reads one track of the source and writes every event it parses to the
// shared writer `outwriter`, dropping the meta events that do not belong in
// a merged track. It reads the scanner's open file through a buffer of its
// own and never closes it. The merge engine creates one per track, sets
// tracknumber_ to the 0-based track index, positions it before every event
// and destroys it when the track is finished; outwriter must exist before
// the first readevent(). Final, and keeping the library's peek(), so that
// its parser calls its handlers and reads its window without the virtual
// table; the handlers of channel messages, which carry most events, and
// copyevent() are inline, so that the merge loop holds the whole way of such
// an event.
class TrackCopier final : public MidiReader {
public:
    TrackCopier(const char* name, std::FILE* file);
    ~TrackCopier() override;

    // Parses one event as MidiReader::readevent() does.
    std::int32_t readevent(std::int32_t trackend) override;

    // What the merge does with the track after copyevent() or advance().
    static const int trackgoes = 1;
    static const int trackfinished = 0;
    static const int trackfailed = -1;
    // copyevent() found no event it copies that way: nothing was done.
    static const int notcopied = -2;

    // Copies the event at `pos` when it is a channel message or a meta event
    // the window holds with the longest delta time and the three bytes after
    // it, then does what advance() does: most events of a file. notcopied,
    // having done nothing, for the others.
    int copyevent(std::int32_t& pos, std::uint32_t& delta, std::int32_t trackend);
    // copyevent() for a channel message that the writer takes as it stands
    // (putchannel()), written into `out` `ticks` after the last event;
    // notcopied, having done nothing, for the others.
    int copydirect(std::int32_t& pos, std::uint32_t& delta, std::int32_t trackend, MidiWriter::Run& out,
                   std::uint32_t ticks);
    // After copyevent() or advance() said trackgoes: copies the channel
    // messages that follow at `pos`, each after its delta time `delta`, as
    // long as the window holds them as copyevent() takes them and they
    // begin before `stoppos`, and adds their delta times to `elapsed`;
    // `pos` and `delta` then as copyevent() leaves them after the last one
    // copied. What copyevent() returns for that event, trackgoes also when
    // none was copied.
    int copyrun(std::int32_t& pos, std::uint32_t& delta, std::int32_t trackend, std::int32_t stoppos,
                std::int64_t& elapsed);
    // After an event of this track: reads the delta time into `delta` and
    // sets `pos` after it, for the merge's tables, and looks at the three
    // bytes of the next event: an end of track due at once finishes the
    // track, so that bytes after it inside the chunk are not merged.
    // trackfinished also when no event is left in the chunk (`pos` and
    // `delta` then as they were); trackfailed when those bytes cannot be
    // read, which the reader has reported.
    int advance(std::int32_t& pos, std::uint32_t& delta, std::int32_t trackend);

    // Prints "error: %s\n" on standard output and stops this track.
    void error(const char* message) override;
    // Prints "warning: %s\n" on standard error.
    void warning(const char* message) override;
    // A meta event in memory: writes it, except end of track, port and names of later tracks.
    void metaevent(std::int16_t type, std::uint16_t length, const unsigned char* data) override;
    // A meta event left in the file: copies it, except end of track.
    void metaeventfile(std::int16_t type, std::FILE* file, std::int32_t pos, std::int32_t length) override;
    // Cn: writes it and, with -exact, records the program.
    void programchange(std::int16_t channel, std::int16_t program) override;
    // Bn, every controller: writes it and, with -exact, records the value.
    void controlchange(std::int16_t channel, std::int16_t controller, std::int16_t value) override;
    // 9n with a velocity: with exact, first restores this track's values on the channel.
    void noteon(std::int16_t channel, std::int16_t note, std::int16_t velocity) override;
    // 8n, or 9n with velocity 0: writes it.
    void noteoff(std::int16_t channel, std::int16_t note, std::int16_t velocity) override;
    // En: writes it and, with -exact, records the value.
    void pitchbend(std::int16_t channel, std::uint16_t value) override;
    // An: writes it and, with -exact, records the pressure.
    void keypressure(std::int16_t channel, std::int16_t note, std::int16_t pressure) override;
    // Dn: writes it and, with -exact, records the pressure.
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

    // What this track has set, per channel, with -exact: 16 records. Kept
    // per channel so that a track playing on several channels restores each
    // channel's own values. Null without -exact, where nothing is restored
    // and no record is kept, or when they could not be had (the merge then
    // stops for want of memory).
    ChannelState* ownstate = nullptr;

private:
    // The part of readmeta() for a meta event at `pos`, whose first bytes
    // `p` holds, when the window holds it whole with the longest delta time
    // and three bytes after it: passes it on as readmeta() does, points `p`
    // at it and returns its length. 0, having done nothing, for an end of
    // track, which readmeta() checks, and for any other event.
    std::int32_t copymeta(std::int32_t pos, const unsigned char*& p);
    // advance() from `p`, the window at `at`, which is midipos_, holding
    // 4 + 3 bytes.
    int advancefrom(const unsigned char* p, std::int32_t at, std::int32_t& pos, std::uint32_t& delta,
                    std::int32_t trackend);

    // 1 when the three bytes at `p` are an end of track that `ticks` after
    // the event just merged, 0, makes due at once.
    static bool endsnow(const unsigned char* p, std::uint32_t ticks)
    {
        return p[0] == 0xFF && p[1] == 0x2F && p[2] == 0x00 && ticks == 0;
    }
    // Controller and key-pressure numbers of 128 or more come from
    // malformed data bytes; they are written as read but have no place in
    // the records.
    static bool recordable(std::int16_t number) { return number >= 0 && number < 128; }
    // Writes the messages that bring `channel` back to this track's values.
    void refresh(std::int16_t channel);
    // Counts a value this track stored in the records of `channel`.
    void recorded(std::int16_t channel);

    // Per channel, the records' change count up to which only this track
    // changed them since its values were last all in force there; while it
    // is current, a refresh would write nothing.
    std::uint64_t syncedat_[16] = {};
};

inline int TrackCopier::copyevent(std::int32_t& pos, std::uint32_t& delta, std::int32_t trackend)
{
    // A channel message takes at most 3 bytes, a delta time 4.
    const unsigned char* p = readaccess(pos, 3 + 4 + 3);
    if (!p || failed_)
        return notcopied;
    midipos_ = pos;
    // The handlers of channel messages read nothing: midipos_ is just past
    // the event, and the window still holds what follows it.
    std::int32_t length = parsewindowed(*this, p);
    if (!length && !(length = copymeta(pos, p)))
        return notcopied;
    eventstart_ = pos;
    if (pos + length >= trackend)
        return trackfinished;
    return advancefrom(p + length, pos + length, pos, delta, trackend);
}

inline int TrackCopier::copydirect(std::int32_t& pos, std::uint32_t& delta, std::int32_t trackend, MidiWriter::Run& out,
                                   std::uint32_t ticks)
{
    const unsigned char* p = readaccess(pos, 3 + 4 + 3);
    if (!p || failed_)
        return notcopied;
    const bool running = p[0] < 0x80;
    const std::int16_t status = running ? runningstatus_ : p[0];
    if (status < 0x80 || status >= 0xF0 || !MidiWriter::putchannel(out, ticks, status, running ? p : p + 1))
        return notcopied;
    const std::int32_t length = (running ? 0 : 1) + datacount(status);
    runningstatus_ = status;
    eventstart_ = pos;
    midipos_ = pos + length;
    if (pos + length >= trackend)
        return trackfinished;
    return advancefrom(p + length, pos + length, pos, delta, trackend);
}

inline int TrackCopier::copyrun(std::int32_t& pos, std::uint32_t& delta, std::int32_t trackend, std::int32_t stoppos,
                                std::int64_t& elapsed)
{
    // The window is read in place: an event is taken while it holds the
    // event's three bytes at most, the next delta time and three bytes after
    // it, as copyevent() asks. Without records to keep, the messages go
    // straight into the output window; with them, through the handlers.
    // Kept in locals, which the bytes stored in the output cannot change.
    const unsigned char* window = buffer_;
    const std::int32_t windowpos = bufpos_;
    const std::int32_t last = windowpos + bufcount_ - (3 + 4 + 3);
    std::int32_t stop = stoppos < last + 1 ? stoppos : last + 1;
    // A reader that has failed copies nothing, and no event begins at the
    // chunk's end.
    if (failed_ || stop > trackend)
        stop = failed_ ? pos : trackend;
    const bool direct = !ownstate;
    MidiWriter* const writer = outwriter;
    MidiWriter::Run out = direct ? writer->openrun() : MidiWriter::Run{};
    std::int32_t at = pos;
    std::uint32_t ticks = delta;
    std::int64_t sum = elapsed;
    std::int16_t runstatus = runningstatus_;
    std::int32_t start = eventstart_;
    std::uint8_t n = varlenbytes_;
    std::int32_t read = midipos_;
    int state = trackgoes;
    while (at < stop) {
        const unsigned char* p = window + (at - windowpos);
        const bool running = p[0] < 0x80;
        const std::int16_t status = running ? runstatus : p[0];
        if (status < 0x80 || status >= 0xF0)
            break;
        const unsigned char* data = running ? p : p + 1;
        if (direct) {
            if (!MidiWriter::putchannel(out, ticks, status, data))
                break;
        } else {
            writer->deltatime(ticks);
            dispatchchannel(*this, status, data);
        }
        sum += ticks;
        runstatus = status;
        start = at;
        const std::int32_t end = at + (running ? 0 : 1) + datacount(status);
        if (end >= trackend) {
            // As copyevent() leaves it: at the event's start.
            read = end;
            state = trackfinished;
            break;
        }
        // The next delta time, as advancefrom() reads it.
        p = window + (end - windowpos);
        ticks = 0;
        n = 0;
        do
            ticks = ticks << 7 | (p[n] & 0x7F);
        while ((p[n++] & 0x80) && n < 4);
        at = end + n;
        read = at;
        // No event left in the chunk: failed_ is clear, as the run starts
        // on a reader that has not failed.
        if (at >= trackend) {
            state = trackfinished;
            break;
        }
        // Not a channel message: an end of track due at once finishes the
        // track (endsnow(), spelled out, which the compiler lays out better
        // in this loop), anything else is the merge's to copy.
        if (p[n] >= 0xF0) {
            if (trackend - at >= 3 && p[n] == 0xFF && p[n + 1] == 0x2F && p[n + 2] == 0x00 && ticks == 0)
                state = trackfinished;
            break;
        }
    }
    midipos_ = read;
    if (direct)
        writer->closerun(out);
    runningstatus_ = runstatus;
    eventstart_ = start;
    varlenbytes_ = n;
    pos = at;
    delta = ticks;
    elapsed = sum;
    return state;
}

inline std::int32_t TrackCopier::copymeta(std::int32_t pos, const unsigned char*& p)
{
    if (p[0] != 0xFF || p[1] == 0x2F)
        return 0;
    std::uint32_t size = 0;
    std::uint8_t n = 0;
    do
        size = size << 7 | (p[2 + n] & 0x7F);
    while ((p[2 + n++] & 0x80) && n < 4);
    const std::int32_t head = 2 + n;
    if (static_cast<std::int64_t>(size) + head + 4 + 3 > bufsize_)
        return 0;
    const unsigned char* event = readaccess(pos, static_cast<std::uint16_t>(head + size + 4 + 3));
    if (!event)
        return 0;
    p = event;
    varlenbytes_ = n;
    midipos_ = pos + head + static_cast<std::int32_t>(size);
    // Held in the window, as readmeta() passes a meta event in memory.
    metaevent(event[1], static_cast<std::uint16_t>(size), event + head);
    return head + static_cast<std::int32_t>(size);
}

inline int TrackCopier::advancefrom(const unsigned char* p, std::int32_t at, std::int32_t& pos, std::uint32_t& delta,
                                    std::int32_t trackend)
{
    std::uint32_t ticks = 0;
    std::uint8_t n = 0;
    do
        ticks = ticks << 7 | (p[n] & 0x7F);
    while ((p[n++] & 0x80) && n < 4);
    at += n;
    midipos_ = at;
    varlenbytes_ = n;
    pos = at;
    delta = ticks;
    const std::int32_t left = trackend - at;
    if (left <= 0) {
        // No event left after the delta time; a failed read is left to
        // readevent(), which then ends the merge.
        return failed_ ? trackgoes : trackfinished;
    }
    if (left < 3)
        return trackgoes;
    p += n;
    // Due at once, as the event just merged.
    if (endsnow(p, ticks))
        return trackfinished;
    return trackgoes;
}

inline void TrackCopier::programchange(std::int16_t channel, std::int16_t program)
{
    outwriter->programchange(channel, program);
    if (!ownstate)
        return;
    channelstate[channel].program_ = program;
    ownstate[channel].program_ = program;
    recorded(channel);
}

inline void TrackCopier::controlchange(std::int16_t channel, std::int16_t controller, std::int16_t value)
{
    outwriter->controlchange(channel, controller, value);
    if (!ownstate || !recordable(controller))
        return;
    channelstate[channel].setcontroller(controller, value);
    ownstate[channel].setcontroller(controller, value);
    recorded(channel);
}

inline void TrackCopier::noteon(std::int16_t channel, std::int16_t note, std::int16_t velocity)
{
    if (ownstate)
        refresh(channel);
    outwriter->noteon(channel, note, velocity);
}

inline void TrackCopier::noteoff(std::int16_t channel, std::int16_t note, std::int16_t velocity)
{
    outwriter->noteoff(channel, note, velocity);
}

inline void TrackCopier::pitchbend(std::int16_t channel, std::uint16_t value)
{
    outwriter->copypitchbend(channel, value);
    if (!ownstate)
        return;
    // Kept as the 16-bit pattern; refresh() hands the same value back.
    std::int16_t stored = static_cast<std::int16_t>(value);
    channelstate[channel].pitchbend_ = stored;
    ownstate[channel].pitchbend_ = stored;
    recorded(channel);
}

inline void TrackCopier::keypressure(std::int16_t channel, std::int16_t note, std::int16_t pressure)
{
    outwriter->keypressure(channel, note, pressure);
    if (!ownstate || !recordable(note))
        return;
    channelstate[channel].setkeypressure(note, pressure);
    ownstate[channel].setkeypressure(note, pressure);
    recorded(channel);
}

inline void TrackCopier::channelpressure(std::int16_t channel, std::int16_t pressure)
{
    outwriter->channelpressure(channel, pressure);
    if (!ownstate)
        return;
    channelstate[channel].channelpressure_ = pressure;
    ownstate[channel].channelpressure_ = pressure;
    recorded(channel);
}

inline void TrackCopier::recorded(std::int16_t channel)
{
    ChannelState& written = channelstate[channel];
    if (syncedat_[channel] == written.changes_)
        ++syncedat_[channel];
    ++written.changes_;
}

#endif
