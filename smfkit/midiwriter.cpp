#include "smfkit/midiwriter.h"

#include <cstdlib>
#include <cstring>

std::int16_t userunningstatus = 1;

namespace {

const std::uint32_t maxvarlen = 0x0FFFFFFF;
const std::uint32_t largepauseticks = 0x05000000;
const std::int32_t trackcountpos = 10;
// Data left in the source file are copied in reads of this size: the file
// may be unbuffered, so each read is a system call.
const std::int32_t copyblock = 4096;

} // namespace

MidiWriter::MidiWriter(const char* name) : MidiStream(nullptr, nullptr, 0)
{
    open(name, nullptr, 0);
}

MidiWriter::~MidiWriter()
{
    close();
}

int MidiWriter::open(const char* name, std::FILE* file, unsigned char /*mode*/)
{
    // The stream's open() assumes nothing is attached; a writer opened again
    // first completes and releases what it had.
    close();
    std::free(filename_);
    filename_ = nullptr;

    trackchunk_ = -1;
    writepos_ = 0;
    tracks_ = 0;
    laststatus_ = -1;
    pendingdelta_ = 0;
    headerwritten_ = 0;
    return MidiStream::open(name, file, writemode);
}

void MidiWriter::close()
{
    // Without a header of its own there is no track count to patch: offset
    // 10 holds whatever else was written there.
    if (tracks_ > 0 && headerwritten_) {
        seek(trackcountpos);
        writeword(static_cast<std::uint16_t>(tracks_));
        tracks_ = 0;
    }
    if (trackchunk_ > 0)
        endtrack();
    MidiStream::close();
}

void MidiWriter::largepause(std::uint32_t /*ticks*/)
{
    warning("generating unrealistic large pause");
}

void MidiWriter::writeheader(std::int16_t format, std::int16_t ntracks, std::int16_t division)
{
    seek(0);
    writelong(0x4D546864); // "MThd"
    writelong(6);
    writeword(static_cast<std::uint16_t>(format));
    writeword(static_cast<std::uint16_t>(ntracks));
    writeword(static_cast<std::uint16_t>(division));
    trackchunk_ = 0;
    headerwritten_ = 1;
}

void MidiWriter::begintrack()
{
    if (trackchunk_ > 0)
        endtrack();
    eotwritten_ = 0;
    laststatus_ = -1;
    pendingdelta_ = 0;
    trackchunk_ = midilength();
    seek(trackchunk_);
    writelong(0x4D54726B); // "MTrk"
    writelong(0);          // length, patched by endtrack()
    ++tracks_;
}

void MidiWriter::endtrack()
{
    seek(midilength());
    if (!eotwritten_ && trackchunk_ > 0)
        endoftrack();
    if (trackchunk_ > 0) {
        seek(trackchunk_ + 4);
        writelong(static_cast<std::uint32_t>(midilength() - trackchunk_ - 8));
        seek(midilength());
        trackchunk_ = 0;
    }
}

namespace {

// A delta time too large for four bytes is carried by empty text events.
void writefiller(MidiWriter& writer)
{
    writer.writevarlen(maxvarlen);
    writer.writestatus(0xFF);
    writer.writebyte(0x01);
    writer.writebyte(0x00);
}

} // namespace

void MidiWriter::addlargedelta(std::uint32_t ticks)
{
    if (ticks >= largepauseticks)
        largepause(ticks);
    std::uint64_t total = static_cast<std::uint64_t>(pendingdelta_) + ticks;
    // Split at once inside a chunk, so that a sum beyond 32 bits loses no
    // time. Outside a chunk, or after its end-of-track event, the ticks have
    // no event to go to and only wait to be dropped by begintrack().
    if (trackchunk_ > 0 && !eotwritten_) {
        for (; total > maxvarlen; total -= maxvarlen)
            writefiller(*this);
    }
    pendingdelta_ = static_cast<std::uint32_t>(total);
}

void MidiWriter::writebyte(int b)
{
    unsigned char byte = static_cast<unsigned char>(b);
    writebytes(1, &byte);
}

void MidiWriter::writebytes(std::uint16_t count, const unsigned char* data)
{
    if (count == 0 || !data)
        return;
    std::uint16_t k = available(writepos_);
    while (count > 0 && k > 0) {
        if (k > count)
            k = count;
        unsigned char* p = access(writepos_, k);
        if (!p)
            return;
        std::memcpy(p, data, k);
        writepos_ += k;
        data += k;
        count = static_cast<std::uint16_t>(count - k);
    }
}

void MidiWriter::writeword(std::uint16_t v)
{
    unsigned char bytes[2] = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    writebytes(2, bytes);
}

void MidiWriter::writelong(std::uint32_t v)
{
    unsigned char bytes[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                              static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    writebytes(4, bytes);
}

void MidiWriter::writevarlen(std::uint32_t v)
{
    if (v > maxvarlen)
        v = maxvarlen;
    unsigned char bytes[4];
    std::uint16_t count = 1;
    bytes[3] = static_cast<unsigned char>(v & 0x7F);
    while ((v >>= 7) != 0) {
        bytes[3 - count] = static_cast<unsigned char>((v & 0x7F) | 0x80);
        ++count;
    }
    writebytes(count, bytes + 4 - count);
}

void MidiWriter::writestatus(std::int16_t code)
{
    if (!userunningstatus || code != laststatus_ || code > 0x9F)
        writebyte(code);
    laststatus_ = code;
}

void MidiWriter::writefillers()
{
    for (; pendingdelta_ > maxvarlen; pendingdelta_ -= maxvarlen)
        writefiller(*this);
}

void MidiWriter::writedelta()
{
    writefillers();
    writevarlen(pendingdelta_);
    pendingdelta_ = 0;
}

void MidiWriter::copyfile(std::FILE* file, std::int32_t pos, std::int32_t length)
{
    if (!file || pos < 0 || length <= 0)
        return;
    long saved = std::ftell(file);
    if (std::fseek(file, pos, SEEK_SET) == 0) {
        unsigned char block[copyblock];
        while (length > 0) {
            std::size_t want = length < copyblock ? static_cast<std::size_t>(length) : copyblock;
            std::size_t got = std::fread(block, 1, want, file);
            if (got == 0)
                break;
            writebytes(static_cast<std::uint16_t>(got), block);
            length -= static_cast<std::int32_t>(got);
        }
    }
    if (saved >= 0)
        std::fseek(file, saved, SEEK_SET);
}

void MidiWriter::seek(std::int32_t pos)
{
    writepos_ = pos;
}
