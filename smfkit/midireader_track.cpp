#include "smfkit/midireader.h"

#include <climits>

namespace {

const std::uint32_t mtrk = 0x4D54726B;
// A delta time this large is taken for damage rather than music.
const std::uint32_t largedelta = 0x05000000;
// (ticks / 1000) x whole milliseconds per tick from here on: roughly five hours.
const std::uint64_t largemillis = 18000;

} // namespace

int MidiReader::readmidi()
{
    failed_ = 0;
    if (!filehandle()) {
        reportunattached();
        return 0;
    }
    eventstart_ = midipos_;
    if (!readheader())
        return 0;
    eventstart_ = midipos_;
    // The count is an unsigned word: 32768 tracks or more are no fewer than 0.
    const std::int32_t count = static_cast<std::uint16_t>(ntracks_);
    for (std::int32_t track = 1; track <= count; ++track) {
        tracknumber_ = static_cast<std::int16_t>(track);
        if (!readtrack(tracknumber_))
            return 0;
    }
    if (midilength() <= midipos_) {
        percent_ = 100;
        progress(100);
    }
    endofmidi();
    return 1;
}

int MidiReader::readtrack(std::int16_t track)
{
    chunkstart_ = midipos_;
    if (failed_)
        return 0;
    trackstop_ = 0;
    abstime_ = 0;
    millisrest_ = 0;
    millis_ = 0;
    runningstatus_ = -1;
    eventstart_ = midipos_;

    if (readlong() != mtrk) {
        error("missing midi track MTrk");
        return 0;
    }
    chunklength_ = readlong();
    trackchannel_ = scanchannel(chunklength_);
    trackstart(track, chunklength_, trackchannel_);

    chunkstart_ = midipos_;
    eventstart_ = midipos_;
    const std::int64_t chunkend = static_cast<std::int64_t>(chunkstart_) + chunklength_;
    const std::int32_t end = chunkend > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(chunkend);
    runningstatus_ = -1;

    if (!(options_ & optskipevents)) {
        while (!trackstop_ && midipos_ < end) {
            const std::int64_t length = midilength();
            std::int64_t share = length > 0 ? static_cast<std::int64_t>(midipos_) * 100 / length : 100;
            if (share > 100)
                share = 100;
            if (share != percent_) {
                percent_ = static_cast<std::int16_t>(share);
                progress(percent_);
            }
            const std::uint32_t ticks = readvarlen();
            // A handler that clears trackstop_ has the track read on.
            const bool huge = ticks >= largedelta;
            if (huge) {
                trackstop_ = 1;
                largepause(ticks);
                if (trackstop_)
                    break;
            }
            deltatime(ticks);
            if (failed_)
                return 0;
            abstime_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(abstime_) + ticks);
            addtime(ticks, huge);
            // A chunk may end in a bare delta time: no event follows inside it.
            if (midipos_ >= end)
                break;
            if (readevent(end) <= 0) {
                trackstop_ = 0;
                return 0;
            }
            if (failed_)
                return 0;
        }
    }

    // A failure the loop did not see (in the channel scan, in trackstart, or
    // with events not parsed) still fails the track.
    if (failed_)
        return 0;
    seek(end);
    eventstart_ = midipos_;
    if (!trackstop_)
        trackdone(track);
    trackstop_ = 0;
    return 1;
}

std::int16_t MidiReader::scanchannel(std::uint32_t length)
{
    if (options_ & optskipevents)
        return -1;
    const std::int32_t start = midipos_;
    std::int16_t channel = -1;
    std::int16_t status = -1;

    // Only what one window holds: the event loop reads from that window next.
    std::uint16_t n = available(midipos_);
    if (length < n)
        n = static_cast<std::uint16_t>(length);
    if (!peek(n))
        return -1;
    const std::int32_t limit = start + n;

    while (midipos_ < limit) {
        readvarlen();
        // A chunk may end in a bare delta time; the byte after it may lie past the file's end.
        if (midipos_ >= limit)
            break;
        std::int16_t eventstatus;
        const unsigned char* next = peek(1);
        if (next && next[0] < 0x80 && status != -1)
            eventstatus = status;
        else
            eventstatus = readbyte();

        bool stop = false;
        if (eventstatus >= 0x80 && eventstatus < 0xF0) {
            const std::int16_t kind = eventstatus & 0xF0;
            if (kind == 0xC0 || kind == 0xD0)
                readbyte();
            else
                readbytes(2);
            status = eventstatus;
            const std::int16_t eventchannel = eventstatus & 0x0F;
            if (channel == -1) {
                channel = eventchannel;
            } else if (channel != eventchannel) {
                channel = -2;
                break;
            }
            continue;
        }
        switch (eventstatus) {
        case 0xF0: {
            const std::int32_t sysexlength = findsysexlength(limit - midipos_);
            stop = sysexlength <= 0 || !skip(sysexlength);
            break;
        }
        case 0xF2: readbytes(2); break;
        case 0xF3: readbyte(); break;
        case 0xF6:
        case 0xF8:
        case 0xFA:
        case 0xFB:
        case 0xFC:
        case 0xFE: break;
        case 0xFF: {
            readbyte();
            const std::uint32_t metalength = readvarlen();
            skip(static_cast<std::int32_t>(metalength));
            break;
        }
        default: stop = true; break;
        }
        if (stop)
            break;
    }
    seek(start);
    return channel;
}

std::int32_t MidiReader::findsysexlength(std::int32_t maxlength)
{
    const std::int32_t start = midipos_;
    std::int32_t n = available(start);
    if (maxlength < n)
        n = maxlength;
    if (n <= 0)
        return 0;
    const unsigned char* p = peek(static_cast<std::uint16_t>(n));
    if (!p)
        return 0;

    // A length field of up to four bytes, all inside the looked-at window.
    std::uint32_t length = 0;
    std::int32_t fieldsize = 0;
    bool decoded = false;
    while (fieldsize < 4 && fieldsize < n) {
        const unsigned char b = p[fieldsize++];
        length = length << 7 | (b & 0x7F);
        if (b < 0x80) {
            decoded = true;
            break;
        }
    }
    if (decoded && length >= 1 && length <= static_cast<std::uint32_t>(maxlength)) {
        const std::int64_t last = static_cast<std::int64_t>(start) + fieldsize + length - 1;
        bool endsinf7 = false;
        if (static_cast<std::int64_t>(fieldsize) + length <= n) {
            endsinf7 = p[fieldsize + length - 1] == 0xF7;
        } else if (last <= INT32_MAX) {
            seek(static_cast<std::int32_t>(last));
            const unsigned char* q = peek(1);
            endsinf7 = q && q[0] == 0xF7;
        }
        if (endsinf7) {
            seek(start + fieldsize);
            return static_cast<std::int32_t>(length);
        }
    }

    // No usable length field: files also hold messages written without one,
    // whose data run from the status byte to the next F7.
    seek(start);
    std::int32_t count = 0;
    bool found = false;
    while (count < maxlength) {
        const unsigned char* q = readbytes(1);
        if (!q)
            break;
        ++count;
        if (q[0] == 0xF7) {
            found = true;
            break;
        }
    }
    seek(start);
    return found ? count : 0;
}

void MidiReader::addtime(std::uint32_t ticks, bool judged)
{
    if (ticks == 0 || timebase_ == 0)
        return;
    const std::uint32_t base = static_cast<std::uint32_t>(timebase_);
    const std::uint32_t tempo = static_cast<std::uint32_t>(msperbeat_);
    const std::uint32_t wholepertick = tempo / base;
    const std::uint32_t restpertick = tempo % base;
    if (!judged && static_cast<std::uint64_t>(ticks / 1000) * wholepertick >= largemillis) {
        trackstop_ = 1;
        largepause(ticks);
        if (trackstop_)
            return;
    }
    // Adding restpertick once per tick and carrying whole milliseconds out of
    // the remainder, done in one step; 64 bits hold every intermediate value.
    std::uint64_t whole = static_cast<std::uint64_t>(ticks) * wholepertick;
    if (restpertick != 0) {
        const std::uint64_t rest = millisrest_ + static_cast<std::uint64_t>(restpertick) * ticks;
        whole += rest / base;
        millisrest_ = static_cast<std::uint32_t>(rest % base);
    }
    // The clock counts modulo 2^32, like the 32-bit member it lives in.
    millis_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(millis_) + static_cast<std::uint32_t>(whole));
}
