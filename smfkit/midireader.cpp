/*
 * Supplies the reader's groundwork: attaching a file, locating and checking the header chunk,
 * fetching big-endian and variable-length numbers, and the default controller handlers. The reads
 * share one cursor, midipos_: peek() looks at bytes there without moving it, and the read
 * functions advance it only once the bytes are available. A number that cannot be read comes back
 * as 0, which is also a legal value, so callers tell the two apart by failed_. open() must attach
 * a file before readheader() can succeed, and readheader() leaves the cursor at the chunk after
 * the header.
 */
#include "smfkit/midireader.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace {

// The characters MThd as readlong() assembles them, first byte highest.
const std::uint32_t mthd = 0x4D546864;
// How far findheader() loads further windows: files may carry a wrapper or a
// prefix before the header, but not an arbitrary amount of it.
const std::int32_t headerreach = 1024;

} // namespace

MidiReader::MidiReader(const char* name, std::FILE* file, unsigned char mode) : MidiStream(nullptr, nullptr, 0)
{
    // open() does not touch options_, so a reader opened again on another file keeps the options
    // its subclass set.
    options_ = 0;
    open(name, file, mode);
}

MidiReader::~MidiReader() = default;

int MidiReader::open(const char* name, std::FILE* file, unsigned char mode)
{
    format_ = 0;
    ntracks_ = 0;
    unitsperbeat_ = 0;
    tracknumber_ = 0;
    trackchannel_ = -1;
    abstime_ = 0;
    millis_ = 0;
    millisrest_ = 0;
    timebase_ = 0;
    msperbeat_ = 0;
    percent_ = -1;
    runningstatus_ = -1;
    chunklength_ = 0;
    trackstop_ = 0;
    failed_ = 0;
    chunkstart_ = 0;
    eventstart_ = 0;
    midipos_ = 0;
    // Only the whole-file load differs; every other mode, the stream's
    // writing one included, reads, so that no reader can truncate its file.
    const int attached = MidiStream::open(name, file, mode == loadmode ? loadmode : readmode);
    // errno is saved here because later library calls may change it before reportunattached()
    // turns it into text.
    openerror_ = attached || !name ? 0 : errno;
    return attached;
}

void MidiReader::reportunattached()
{
    if (!filename()) {
        error("no midi file to read");
        return;
    }
    const char* reason = openerror_ ? std::strerror(openerror_) : "not opened";
    std::string message = std::string("cannot open ") + filename() + ": " + reason;
    error(message.c_str());
}

int MidiReader::readheader()
{
    failed_ = 0;
    if (!filehandle())
        return 0;
    // The order matters: findheader() leaves the cursor on the marker and readlong() moves past
    // it. When the search fails, readlong() is not called, so only the missing header is reported.
    if (findheader() == -1 || readlong() != mthd) {
        error("missing midi header MThd");
        return 0;
    }
    chunklength_ = readlong();
    // The identifier and the length field, four bytes each, have been read, so the chunk began 8
    // bytes back.
    chunkstart_ = midipos_ - 8;
    if (chunklength_ < 6) {
        error("illegal midi header");
        return 0;
    }
    // The word is taken as signed: FFFF becomes -1, which is why the check below needs a lower
    // bound too.
    format_ = static_cast<std::int16_t>(readword());
    if (format_ < 0 || format_ > 2) {
        error("invalid midi version");
        return 0;
    }
    ntracks_ = static_cast<std::int16_t>(readword());
    unitsperbeat_ = static_cast<std::int16_t>(readword());
    // With 480 ticks per quarter note this is 480000; at 500000 microseconds per quarter note a
    // tick then lasts 500000 / 480000, about 1.04 milliseconds.
    timebase_ = static_cast<std::int32_t>(unitsperbeat_) * 1000;
    msperbeat_ = 500000;
    if (format_ == 0 && ntracks_ > 1)
        warning("wrong midi type");
    // The handler may move the cursor, since the seek below counts from chunkstart_: a six-byte
    // header at position 0 leads to position 14.
    header(format_, ntracks_, unitsperbeat_);
    // Header chunks longer than six bytes are allowed; their extra bytes are skipped.
    seekclamped(static_cast<std::int64_t>(chunkstart_) + chunklength_ + 8);
    // A word cut off by the end of the file reads as 0 and can pass the checks above; failed_
    // catches that, and also a header() handler that asks to stop.
    if (failed_)
        return 0;
    chunkstart_ = 0;
    return 1;
}

std::int32_t MidiReader::findheader()
{
    std::int32_t pos = 0;
    // Successive windows overlap by three bytes, so a marker split across a window's edge is still
    // found. With 1024 bytes available, offsets 0 to 1020 are tested and the next window starts at
    // 1021; that is below the reach, so it is searched to its end as well.
    while (pos < headerreach && pos < midilength()) {
        seek(pos);
        std::uint16_t n = available(pos);
        const unsigned char* p = peek(n);
        if (!p || n < 4)
            break;
        // Every window is tested to its end, even past the reach.
        for (std::uint16_t i = 0; i + 4 <= n; ++i, ++pos) {
            if (std::memcmp(p + i, "MThd", 4) == 0) {
                seek(pos);
                return pos;
            }
        }
        if (static_cast<std::int64_t>(midilength()) - pos < 4)
            break;
    }
    seek(0);
    return -1;
}

const unsigned char* MidiReader::peek(std::uint16_t count)
{
    return access(midipos_, count);
}

void MidiReader::seekclamped(std::int64_t pos)
{
    // Positions computed from lengths in the file may exceed what 32 bits
    // address; such a position lies past the end of any attachable file.
    seek(pos > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(pos));
}

int MidiReader::skip(std::int32_t count)
{
    // The sum is made in 64 bits so that a large count cannot wrap. Landing exactly on the end of
    // the file is allowed; a refused skip leaves the cursor where it was.
    if (count < 0 || static_cast<std::int64_t>(midipos_) + count > midilength())
        return 0;
    seek(midipos_ + count);
    return 1;
}

const unsigned char* MidiReader::readfailed(std::uint16_t count)
{
    // A request larger than the buffer says nothing about the file's end, so it only warns and
    // reading can go on. Any other shortfall is the end of the file and stops both track and
    // reader; a count of 0 gives null silently.
    if (bufsize() < count) {
        warning("midi event larger than internal bufsize ignored");
    } else if (count > 0) {
        error("unexpected end of file");
        trackstop_ = 1;
        failed_ = 1;
    }
    return nullptr;
}

std::uint16_t MidiReader::readword()
{
    const unsigned char* p = readbytes(2);
    return p ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : 0;
}

std::int32_t MidiReader::read24()
{
    const unsigned char* p = readbytes(3);
    // The bytes 07 A1 20 give 500000.
    return p ? static_cast<std::int32_t>(p[0]) << 16 | p[1] << 8 | p[2] : 0;
}

std::uint32_t MidiReader::readlong()
{
    const unsigned char* p = readbytes(4);
    if (!p)
        return 0;
    // The first byte is widened to unsigned before the shift, because 80 or more shifted by 24
    // does not fit a signed int.
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::uint32_t MidiReader::readvarlenfrom(const unsigned char* first)
{
    std::uint32_t value = 0;
    varlenbytes_ = 0;
    // At most four bytes, even when the fourth has bit 7 set: the next byte
    // is left for the next read. Each byte is asked of peek() once, as
    // readbyte() would.
    for (int i = 0; i < 4; ++i) {
        const unsigned char* p = i == 0 ? first : peek(1);
        if (!p) {
            readfailed(1);
            error("unexpected end of file");
            failed_ = 1;
            return 0;
        }
        ++midipos_;
        std::int16_t b = p[0];
        ++varlenbytes_;
        // Each byte adds seven low bits: 81 48 gives 1, then 1 x 128 + 72 = 200. Four bytes reach
        // at most 0FFFFFFF, so the value cannot overflow.
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80))
            break;
    }
    return value;
}

// One line per controller, in class order.
// clang-format off
void MidiReader::bankselect(std::int16_t channel, std::int16_t value) { controlchange(channel, 0, value); }
void MidiReader::modulation(std::int16_t channel, std::int16_t value) { controlchange(channel, 1, value); }
void MidiReader::breathcontrol(std::int16_t channel, std::int16_t value) { controlchange(channel, 2, value); }
void MidiReader::footcontrol(std::int16_t channel, std::int16_t value) { controlchange(channel, 4, value); }
void MidiReader::portamentotime(std::int16_t channel, std::int16_t value) { controlchange(channel, 5, value); }
void MidiReader::dataentry(std::int16_t channel, std::int16_t value) { controlchange(channel, 6, value); }
void MidiReader::volume(std::int16_t channel, std::int16_t value) { controlchange(channel, 7, value); }
void MidiReader::pan(std::int16_t channel, std::int16_t value) { controlchange(channel, 10, value); }
void MidiReader::expression(std::int16_t channel, std::int16_t value) { controlchange(channel, 11, value); }
void MidiReader::bankselectlsb(std::int16_t channel, std::int16_t value) { controlchange(channel, 32, value); }
void MidiReader::sustain(std::int16_t channel, std::int16_t value) { controlchange(channel, 64, value); }
void MidiReader::reverb(std::int16_t channel, std::int16_t value) { controlchange(channel, 91, value); }
void MidiReader::chorus(std::int16_t channel, std::int16_t value) { controlchange(channel, 93, value); }
void MidiReader::dataincrement(std::int16_t channel, std::int16_t value) { controlchange(channel, 96, value); }
void MidiReader::datadecrement(std::int16_t channel, std::int16_t value) { controlchange(channel, 97, value); }
void MidiReader::rpnlsb(std::int16_t channel, std::int16_t value) { controlchange(channel, 100, value); }
void MidiReader::rpnmsb(std::int16_t channel, std::int16_t value) { controlchange(channel, 101, value); }
// clang-format on

int MidiReader::decodecontroller(std::int16_t channel, std::int16_t controller, std::int16_t value)
{
    // The numbers must agree with those in the default handlers above. Those defaults lead back to
    // controlchange(), so a controlchange() that calls this function needs handlers that end
    // elsewhere, or the two would call each other without end.
    switch (controller) {
    case 0: bankselect(channel, value); break;
    case 1: modulation(channel, value); break;
    case 2: breathcontrol(channel, value); break;
    case 4: footcontrol(channel, value); break;
    case 5: portamentotime(channel, value); break;
    case 6: dataentry(channel, value); break;
    case 7: volume(channel, value); break;
    case 10: pan(channel, value); break;
    case 11: expression(channel, value); break;
    case 32: bankselectlsb(channel, value); break;
    case 64: sustain(channel, value); break;
    case 91: reverb(channel, value); break;
    case 93: chorus(channel, value); break;
    case 96: dataincrement(channel, value); break;
    case 97: datadecrement(channel, value); break;
    case 100: rpnlsb(channel, value); break;
    case 101: rpnmsb(channel, value); break;
    // No handler was called, for instance for controller 3; the caller has to deal with the event
    // itself.
    default: return 0;
    }
    return 1;
}

void MidiReader::pitchbendrange(std::int16_t channel, std::int16_t semitones)
{
    // Replays the three control changes the parser folded into one event.
    rpnmsb(channel, 0);
    // The time before the whole event belongs to the first message. The other two get a delta time
    // of 0, so that each message still follows a deltatime() call and the total time stays the
    // same.
    deltatime(0);
    rpnlsb(channel, 0);
    deltatime(0);
    dataentry(channel, semitones);
}

void MidiReader::largepause(std::uint32_t /*ticks*/)
{
    // trackstop_ is left untouched here; an override that wants to read on has to clear it.
    warning("Unrealistic large pause found");
}
