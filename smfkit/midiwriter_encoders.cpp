#include "smfkit/midiwriter.h"

#include <climits>
#include <cstring>
#include <string>

namespace {

const std::int32_t maxvarlen = 0x0FFFFFFF;

// Length of a system exclusive message in memory without a bound, counted
// from `data` on, for messages of any length; the caller has skipped any
// leading F0. The F7 ends what may be read.
std::uint32_t measureunbounded(const unsigned char* data)
{
    if (!data)
        return 0;
    std::uint32_t n = 0;
    while (data[n] != 0xF7)
        ++n;
    return n + 1;
}

// measureunbounded() within `count` bytes held, or without a bound when
// `bounded` is clear: a count of 0 then tells that the caller holds no
// bytes from one that sets no bound, so that a bounded call never looks past
// the bytes held.
std::uint16_t measuresysex(std::uint16_t count, bool bounded, const unsigned char* data)
{
    if (!bounded)
        return static_cast<std::uint16_t>(measureunbounded(data));
    if (!data || count == 0)
        return 0;
    const void* f7 = std::memchr(data, 0xF7, count);
    if (!f7)
        return count;
    return static_cast<std::uint16_t>(static_cast<const unsigned char*>(f7) - data + 1);
}

// 1 when `length` data bytes, of which `head` holds the first `held`, make
// one event of `status` as a reader reads it back: channel and system
// messages with their number of data bytes, a meta event (type, length
// field, data) and an escape (length field, data) whose length field counts
// the rest. System exclusive messages are measured elsewhere.
bool wellformed(std::int16_t status, std::int32_t length, const unsigned char* head, std::int32_t held)
{
    if (status >= 0x80 && status <= 0xEF) {
        const std::int16_t kind = status & 0xF0;
        return length == (kind == 0xC0 || kind == 0xD0 ? 1 : 2);
    }
    switch (status) {
    case 0xF1:
    case 0xF3: return length == 1;
    case 0xF2: return length == 2;
    case 0xF6:
    case 0xF8:
    case 0xF9:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFD:
    case 0xFE: return length == 0;
    case 0xF7:
    case 0xFF: {
        std::int32_t at = status == 0xFF ? 1 : 0;
        std::uint32_t declared = 0;
        for (int i = 0; i < 4 && at < held; ++i) {
            const unsigned char b = head[at++];
            declared = declared << 7 | (b & 0x7F);
            if (!(b & 0x80))
                return static_cast<std::int64_t>(at) + declared == length;
        }
        return false;
    }
    default: return false;
    }
}

// How many of `length` bytes from `pos` on `file` really holds; the file
// position is kept. Lengths come from the data being copied and may promise
// more than a truncated file has.
std::int32_t heldbytes(std::FILE* file, std::int32_t pos, std::int32_t length)
{
    if (!file || pos < 0 || length <= 0)
        return 0;
    long saved = std::ftell(file);
    long end = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        end = std::ftell(file);
    if (end > INT32_MAX)
        end = INT32_MAX; // beyond what a position can address
    if (saved >= 0)
        std::fseek(file, saved, SEEK_SET);
    if (end <= pos)
        return 0;
    long held = end - pos;
    return held < length ? static_cast<std::int32_t>(held) : length;
}

// The byte of `file` at `pos`, or EOF; the file position is kept.
int byteat(std::FILE* file, std::int32_t pos)
{
    if (pos < 0)
        return EOF;
    long saved = std::ftell(file);
    int c = std::fseek(file, pos, SEEK_SET) == 0 ? std::fgetc(file) : EOF;
    if (saved >= 0)
        std::fseek(file, saved, SEEK_SET);
    return c;
}

// Data left in the source of up to this many bytes are read once, into a
// block on the stack, and written from there: measuring, checking the file's
// end and copying would each seek and read the file again.
const std::int32_t heldblock = 16384;

// Reads `length` bytes of `file` at `pos` into `block` (heldblock bytes);
// the file position is kept. How many the file holds there (fewer at its
// end), or -1 when a read error leaves that unknown.
std::int32_t readheld(std::FILE* file, std::int32_t pos, std::int32_t length, unsigned char* block)
{
    long saved = std::ftell(file);
    std::int32_t held = -1;
    if (std::fseek(file, pos, SEEK_SET) == 0) {
        std::size_t got = std::fread(block, 1, static_cast<std::size_t>(length), file);
        if (got == static_cast<std::size_t>(length) || std::feof(file))
            held = static_cast<std::int32_t>(got);
    }
    if (saved >= 0)
        std::fseek(file, saved, SEEK_SET);
    return held;
}

// The low 8 bits that are written of an argument.
unsigned char low(int value)
{
    return static_cast<unsigned char>(value);
}

// Stores `v` (at most 0xFFFF) as a variable-length quantity; its size.
std::uint16_t putvarlen(unsigned char* p, std::uint16_t v)
{
    std::uint16_t n = 0;
    if (v >= 0x4000)
        p[n++] = static_cast<unsigned char>(v >> 14 | 0x80);
    if (v >= 0x80)
        p[n++] = static_cast<unsigned char>((v >> 7 & 0x7F) | 0x80);
    p[n++] = static_cast<unsigned char>(v & 0x7F);
    return n;
}

const char* const channelrefused = "channel outside 0 to 15, event not written";
const char* const outsiderefused = "event outside a track chunk, not written";
const char* const denominatorrefused = "time signature denominator is no power of two, not written";
const char* const aftereotrefused = "event after the end of track, not written";
const char* const outofrange = "value out of range";
const char* const datamissing = "data missing";
const char* const malformed = "malformed event";

const unsigned char gmresetdata[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
const unsigned char gsresetdata[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const unsigned char gsexitdata[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x42, 0xF7};
const unsigned char xgresetdata[] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};

} // namespace

std::uint16_t sysexlength(std::uint16_t count, const unsigned char* data)
{
    const bool bounded = count != 0;
    if (data && data[0] == 0xF0) {
        ++data;
        if (bounded)
            --count;
    }
    return measuresysex(count, bounded, data);
}

namespace {

// The length of a message in `file` at `position` as sysexfilelength()
// gives it; with `skipf0` clear a leading F0 is counted as data, for callers
// that have already skipped the status byte.
std::int32_t measurefile(std::FILE* file, std::int32_t position, std::int32_t count, bool skipf0)
{
    if (!file || position < 0)
        return 0;
    if (count < 0)
        count = 0;
    long saved = std::ftell(file);
    std::int64_t result = 0;
    if (std::fseek(file, position, SEEK_SET) == 0) {
        // Read in blocks, not by character: the file may be unbuffered. At
        // most a leading F0, `count` bytes and the one after them are looked
        // at; memchr finds the F7.
        unsigned char block[4096];
        std::int64_t unread = static_cast<std::int64_t>(count) + 2;
        std::int64_t examined = 0; // bytes after any skipped F0
        bool first = true;
        result = count;
        while (unread > 0) {
            const std::int64_t size = static_cast<std::int64_t>(sizeof block);
            std::size_t have = std::fread(block, 1, static_cast<std::size_t>(unread < size ? unread : size), file);
            if (have == 0)
                break;
            unread -= static_cast<std::int64_t>(have);
            std::size_t at = 0;
            if (first) {
                first = false;
                if (skipf0 && block[0] == 0xF0) {
                    at = 1;
                    if (count > 0)
                        --count;
                    result = count;
                }
            }
            // The F7 may also be the byte right after the first `count`.
            const std::int64_t wanted = static_cast<std::int64_t>(count) + 1 - examined;
            const std::int64_t held = static_cast<std::int64_t>(have - at);
            const std::size_t look = static_cast<std::size_t>(held < wanted ? held : wanted);
            if (const void* f7 = std::memchr(block + at, 0xF7, look)) {
                result = examined + (static_cast<const unsigned char*>(f7) - (block + at)) + 1;
                break;
            }
            examined += static_cast<std::int64_t>(look);
            if (examined > count)
                break;
        }
    }
    if (saved >= 0)
        std::fseek(file, saved, SEEK_SET);
    return result > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(result);
}

} // namespace

std::int32_t sysexfilelength(std::FILE* file, std::int32_t position, std::int32_t count)
{
    return measurefile(file, position, count, true);
}

void MidiWriter::refuse(std::int16_t channel, const char* call)
{
    if (trackchunk_ < 0)
        warning(outsiderefused);
    else if (eotwritten_)
        warning(aftereotrefused);
    else if (static_cast<std::uint16_t>(channel) > 15)
        warning(channelrefused);
    else
        refusecall(call, outofrange);
}

void MidiWriter::refusecall(const char* call, const char* why)
{
    std::string message = std::string(call) + ": " + why + ", not written";
    warning(message.c_str());
}

int MidiWriter::refusedunless(bool fits, const char* call)
{
    return refused(0, fits ? 0 : -1, call);
}

void MidiWriter::channelprefix(std::int16_t channel)
{
    if (refusedunless(channel >= 0 && channel <= 0xFF, "channelprefix"))
        return;
    unsigned char byte = static_cast<unsigned char>(channel);
    metaevent(0x20, 1, &byte);
}

void MidiWriter::midiport(std::int16_t port)
{
    if (refusedunless(port >= 0 && port <= 0xFF, "midiport"))
        return;
    unsigned char byte = static_cast<unsigned char>(port);
    metaevent(0x21, 1, &byte);
}

void MidiWriter::sequencenumber(std::uint16_t number)
{
    if (refused(0, 0, "sequencenumber"))
        return;
    const unsigned char bytes[] = {0x00, 0x02, low(number >> 8), low(number)};
    writemessage(0xFF, bytes, sizeof bytes);
}

void MidiWriter::smpteoffset(std::int16_t rate, std::int16_t hours, std::int16_t minutes, std::int16_t seconds,
                             std::int16_t frames, std::int16_t subframes)
{
    // The rate takes the 3 high bits and the hours the 5 low bits of one byte.
    const bool fits = rate >= 0 && rate <= 7 && hours >= 0 && hours <= 0x1F &&
                      static_cast<std::uint16_t>(minutes | seconds | frames | subframes) <= 0xFF;
    if (refusedunless(fits, "smpteoffset"))
        return;
    const unsigned char bytes[] = {0x54,
                                   0x05,
                                   low(static_cast<int>(((static_cast<unsigned>(rate) << 5) + (hours & 0x1F)) & 0xFF)),
                                   low(minutes),
                                   low(seconds),
                                   low(frames),
                                   low(subframes)};
    writemessage(0xFF, bytes, sizeof bytes);
}

void MidiWriter::keysignature(std::int16_t sharpsflats, std::int16_t minor)
{
    if (refusedunless(sharpsflats >= -7 && sharpsflats <= 7 && (minor == 0 || minor == 1), "keysignature"))
        return;
    const unsigned char bytes[] = {0x59, 0x02, low(sharpsflats), low(minor)};
    writemessage(0xFF, bytes, sizeof bytes);
}

void MidiWriter::songposition(std::uint16_t position)
{
    if (refusedunless(position <= 0x3FFF, "songposition"))
        return;
    writesplit(0xF2, position);
}

void MidiWriter::copysongposition(std::uint16_t position)
{
    if (refused(0, 0, "songposition"))
        return;
    writesplit(0xF2, position);
}

void MidiWriter::songselect(std::uint8_t song)
{
    if (refused(0, 0, "songselect"))
        return;
    writemessage(0xF3, &song, 1);
}

void MidiWriter::tunerequest()
{
    if (refused(0, 0, "tunerequest"))
        return;
    writemessage(0xF6, nullptr, 0);
}

void MidiWriter::timingclock()
{
    if (refused(0, 0, "timingclock"))
        return;
    writemessage(0xF8, nullptr, 0);
}

void MidiWriter::realtimestart()
{
    if (refused(0, 0, "realtimestart"))
        return;
    writemessage(0xFA, nullptr, 0);
}

void MidiWriter::realtimecontinue()
{
    if (refused(0, 0, "realtimecontinue"))
        return;
    writemessage(0xFB, nullptr, 0);
}

void MidiWriter::realtimestop()
{
    if (refused(0, 0, "realtimestop"))
        return;
    writemessage(0xFC, nullptr, 0);
}

void MidiWriter::activesensing()
{
    if (refused(0, 0, "activesensing"))
        return;
    writemessage(0xFE, nullptr, 0);
}

void MidiWriter::metaevent(std::int16_t type, std::uint16_t length, const unsigned char* data)
{
    if (refusedunless(type >= 0 && type <= 0xFF, "metaevent"))
        return;
    if (length > 0 && !data) {
        refusecall("metaevent", datamissing);
        return;
    }
    unsigned char head[4] = {low(type)};
    writemessage(0xFF, head, static_cast<std::uint16_t>(1 + putvarlen(head + 1, length)));
    writebytes(length, data);
    // Whoever writes the end of track, endtrack() adds no second one.
    if (type == 0x2F)
        eotwritten_ = 1;
}

void MidiWriter::metaeventfile(std::int16_t type, std::FILE* file, std::int32_t pos, std::int32_t length)
{
    if (refusedunless(type >= 0 && type <= 0xFF, "metaeventfile"))
        return;
    if (file && pos >= 0 && length > 0 && length <= heldblock) {
        unsigned char block[heldblock];
        std::int32_t held = readheld(file, pos, length, block);
        if (held >= 0) {
            writedelta();
            writestatus(0xFF);
            writebyte(type);
            writevarlen(static_cast<std::uint32_t>(held));
            writebytes(static_cast<std::uint16_t>(held), block);
            return;
        }
    }
    writedelta();
    writestatus(0xFF);
    writebyte(type);
    // Declare only what the file holds, and no more than a length field can.
    std::int32_t n = heldbytes(file, pos, length);
    if (n > maxvarlen)
        n = maxvarlen;
    writevarlen(static_cast<std::uint32_t>(n));
    copyfile(file, pos, n);
}

void MidiWriter::endoftrack()
{
    // A second end of track is no event to warn of: there is one already.
    if (eotwritten_ && trackchunk_ >= 0)
        return;
    metaevent(0x2F, 0, nullptr);
}

void MidiWriter::sysex(std::uint16_t length, const unsigned char* data)
{
    if (refused(0, 0, "sysex"))
        return;
    writedelta();
    // A length of 0 sets no bound, also after a leading F0 is skipped.
    bool bounded = length != 0;
    if (data && data[0] == 0xF0) {
        ++data;
        if (bounded)
            --length;
    }
    writestatus(0xF0);
    // Without a bound the message may be longer than a 16-bit count.
    std::uint32_t n = bounded ? measuresysex(length, bounded, data) : measureunbounded(data);
    const bool addf7 = n == 0 || data[n - 1] != 0xF7;
    writevarlen(addf7 ? n + 1 : n);
    for (std::uint32_t done = 0; done < n;) {
        const std::uint16_t piece = static_cast<std::uint16_t>(n - done < 0xFFFF ? n - done : 0xFFFF);
        writebytes(piece, data + done);
        done += piece;
    }
    if (addf7)
        writebyte(0xF7);
}

int MidiWriter::sysexheld(std::FILE* file, std::int32_t pos, std::int32_t length)
{
    // A leading F0, `length` bytes and the one after them: all that the
    // measure below looks at, read at once.
    unsigned char block[heldblock];
    std::int32_t held = readheld(file, pos, length + 2, block);
    if (held < 0)
        return 0;
    if (held == 0)
        return 1; // no byte at pos: nothing written, the delta time waits
    std::int32_t at = 0;
    if (block[0] == 0xF0 && pos < INT32_MAX) {
        at = 1;
        if (length > 0)
            --length;
    }
    // As measurefile(): up to and including the first F7 among the `length`
    // bytes and the one after them, else `length`; no more than the file holds.
    const std::int32_t look = held - at < length + 1 ? held - at : length + 1;
    const void* f7 = std::memchr(block + at, 0xF7, static_cast<std::size_t>(look));
    std::int32_t n = f7 ? static_cast<std::int32_t>(static_cast<const unsigned char*>(f7) - (block + at)) + 1 : length;
    if (n > held - at)
        n = held - at;
    const bool addf7 = n == 0 || block[at + n - 1] != 0xF7;
    writedelta();
    writestatus(0xF0);
    writevarlen(static_cast<std::uint32_t>(addf7 ? n + 1 : n));
    writebytes(static_cast<std::uint16_t>(n), block + at);
    if (addf7)
        writebyte(0xF7);
    return 1;
}

void MidiWriter::sysexfile(std::FILE* file, std::int32_t pos, std::int32_t length)
{
    if (refused(0, 0, "sysexfile"))
        return;
    if (!file)
        return;
    if (pos >= 0 && length >= 0 && length <= heldblock - 2 && sysexheld(file, pos, length))
        return;
    int first = byteat(file, pos);
    if (first == EOF)
        return;
    writedelta();
    if (first == 0xF0 && pos < INT32_MAX) {
        ++pos;
        if (length > 0)
            --length;
    }
    writestatus(0xF0);
    // Measured from pos on: a second F0 is data, not the status byte again.
    // The measured length may run past a truncated file: copy only what is there.
    std::int32_t n = heldbytes(file, pos, measurefile(file, pos, length, false));
    if (n > maxvarlen - 1)
        n = maxvarlen - 1;
    bool addf7 = n == 0 || byteat(file, pos + n - 1) != 0xF7;
    writevarlen(static_cast<std::uint32_t>(addf7 ? n + 1 : n));
    copyfile(file, pos, n);
    if (addf7)
        writebyte(0xF7);
}

void MidiWriter::tempo(std::int32_t msperbeat)
{
    // A tempo of 0 would stop the clock.
    if (refusedunless(msperbeat >= 1 && msperbeat <= 0xFFFFFF, "tempo"))
        return;
    const unsigned char bytes[] = {0x51, 0x03, low(msperbeat >> 16), low(msperbeat >> 8), low(msperbeat)};
    writemessage(0xFF, bytes, sizeof bytes);
}

void MidiWriter::timesignature(std::int16_t numerator, std::int16_t denom, std::int16_t clocks, std::int16_t n32nds)
{
    if (refusedunless(static_cast<std::uint16_t>(numerator | clocks | n32nds) <= 0xFF, "timesignature"))
        return;
    // The file holds the exponent; as the reader passes it back (1 << byte),
    // 32768 arrives as the 16-bit pattern 0x8000.
    const std::uint16_t value = static_cast<std::uint16_t>(denom);
    if (value == 0 || (value & (value - 1)) != 0) {
        warning(denominatorrefused);
        return;
    }
    std::int16_t log2denom = 0;
    while ((1u << log2denom) < value)
        ++log2denom;
    const unsigned char bytes[] = {0x58, 0x04, low(numerator), low(log2denom), low(clocks), low(n32nds)};
    writemessage(0xFF, bytes, sizeof bytes);
}

void MidiWriter::bankselect(std::int16_t channel, std::int16_t value)
{
    controlchange(channel, 0, value);
}

void MidiWriter::modulation(std::int16_t channel, std::int16_t value)
{
    controlchange(channel, 1, value);
}

void MidiWriter::breathcontrol(std::int16_t channel, std::int16_t value)
{
    controlchange(channel, 2, value);
}

void MidiWriter::footcontrol(std::int16_t channel, std::int16_t value)
{
    controlchange(channel, 4, value);
}

void MidiWriter::portamentotime(std::int16_t channel, std::int16_t value)
{
    controlchange(channel, 5, value);
}

void MidiWriter::dataentry(std::int16_t channel, std::int16_t value)
{
    controlchange(channel, 6, value);
}

void MidiWriter::volume(std::int16_t channel, std::int16_t value)
{
    controlchange(channel, 7, value);
}

void MidiWriter::pan(std::int16_t channel, std::int16_t value)
{
    controlchange(channel, 10, value);
}

void MidiWriter::expression(std::int16_t channel, std::int16_t value)
{
    controlchange(channel, 11, value);
}

void MidiWriter::bankselectlsb(std::int16_t channel, std::int16_t value)
{
    controlchange(channel, 32, value);
}

void MidiWriter::sustain(std::int16_t channel, std::int16_t value)
{
    controlchange(channel, 64, value);
}

void MidiWriter::reverb(std::int16_t channel, std::int16_t value)
{
    controlchange(channel, 91, value);
}

void MidiWriter::chorus(std::int16_t channel, std::int16_t value)
{
    controlchange(channel, 93, value);
}

void MidiWriter::dataincrement(std::int16_t channel, std::int16_t value)
{
    controlchange(channel, 96, value);
}

void MidiWriter::datadecrement(std::int16_t channel, std::int16_t value)
{
    controlchange(channel, 97, value);
}

void MidiWriter::rpnlsb(std::int16_t channel, std::int16_t value)
{
    controlchange(channel, 100, value);
}

void MidiWriter::rpnmsb(std::int16_t channel, std::int16_t value)
{
    controlchange(channel, 101, value);
}

void MidiWriter::pitchbendrange(std::int16_t channel, std::int16_t semitones)
{
    rpnmsb(channel, 0);
    rpnlsb(channel, 0);
    dataentry(channel, semitones);
}

void MidiWriter::gmreset()
{
    sysex(0, gmresetdata);
}

void MidiWriter::gsreset()
{
    sysex(0, gsresetdata);
}

void MidiWriter::gsexit()
{
    sysex(0, gsexitdata);
}

void MidiWriter::xgreset()
{
    sysex(0, xgresetdata);
}

void MidiWriter::rawevent(std::int16_t status, std::uint16_t length, const unsigned char* data)
{
    if (refusedunless(status >= 0x80 && status <= 0xFF, "rawevent"))
        return;
    if (status == 0xF0) {
        sysex(length, data);
        return;
    }
    if (length > 0 && !data) {
        refusecall("rawevent", datamissing);
        return;
    }
    if (!wellformed(status, length, data, length)) {
        refusecall("rawevent", malformed);
        return;
    }
    // The end of the track is left to endtrack().
    if (status == 0xFF && length == 2 && data[0] == 0x2F && data[1] == 0x00)
        return;
    writedelta();
    if (status <= 0x9F && data) {
        for (std::uint16_t i = 0; i < length; ++i) {
            if (data[i] & 0x80) {
                laststatus_ = -1; // see noteon()
                break;
            }
        }
    }
    writestatus(status);
    writebytes(length, data);
}

void MidiWriter::raweventfile(std::int16_t status, std::FILE* file, std::int32_t pos, std::int32_t length)
{
    if (refusedunless(status >= 0x80 && status <= 0xFF, "raweventfile"))
        return;
    if (status == 0xF0) {
        sysexfile(file, pos, length);
        return;
    }
    // The bytes carry their own length field, which cannot be made to agree
    // with a shorter copy: a cut event is left out instead.
    if (heldbytes(file, pos, length) < length) {
        warning("raw event runs past the end of its file, not written");
        return;
    }
    // A type and a length field at most: enough to check the length.
    unsigned char head[5];
    std::int32_t held = length > 0 ? readheld(file, pos, length < 5 ? length : 5, head) : 0;
    if (held < 0 || !wellformed(status, length, head, held)) {
        refusecall("raweventfile", malformed);
        return;
    }
    writedelta();
    // Bytes not seen cannot be checked for a data byte of 0x80 or more.
    if (status <= 0x9F)
        laststatus_ = -1;
    writestatus(status);
    copyfile(file, pos, length);
}
