#include "smfkit/midiwriter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "smfkit/platformfile.h"

std::int16_t userunningstatus = 1;

namespace {

const std::uint32_t maxvarlen = 0x0FFFFFFF;
const std::uint32_t largepauseticks = 0x05000000;
const std::int32_t trackcountpos = 10;
// The header's track count holds no more.
const std::int32_t maxchunks = 65535;
// Data left in the source file are copied in reads of this size: the file
// may be unbuffered, so each read is a system call.
const std::int32_t copyblock = 4096;
// Temporary files are written one window after the other: a larger buffer
// of standard C I/O takes fewer system calls for them.
const std::size_t tempiobuffer = 65536;

std::string cannotcreate(const char* name, int reason)
{
    return std::string("cannot create ") + name + ": " + std::strerror(reason);
}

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
    formatzero_ = 0;
    eotwritten_ = 0;
    createfailed_ = 0;
    pendingreport_.clear();
    if (!file && name)
        return opennamed(name);
    return MidiStream::open(name, file, writemode);
}

int MidiWriter::opennamed(const char* name)
{
    PlatformTarget kind = PlatformTarget::missing;
    std::string path;
    if (!platformfindtarget(name, kind, path)) {
        failcreate(cannotcreate(name, errno));
        return 0;
    }
    if (kind == PlatformTarget::stream) {
        failcreate(std::string("cannot write ") + name + ": it is a pipe or a terminal; give a file name");
        return 0;
    }
    if (kind == PlatformTarget::device) {
        if (MidiStream::open(name, nullptr, writemode))
            return 1;
        failcreate(cannotcreate(name, errno));
        return 0;
    }
    std::FILE* file = nullptr;
    if (!platformcreatetemp(path, kind == PlatformTarget::regular, file, temppath_)) {
        failcreate(cannotcreate(name, errno));
        return 0;
    }
    if ((iobuffer_ = static_cast<char*>(std::malloc(tempiobuffer))))
        std::setvbuf(file, iobuffer_, _IOFBF, tempiobuffer);
    finalpath_ = path;
    MidiStream::open(name, file, writemode);
    // Closed by the stream as a file of its own.
    ownsfile_ = 1;
    return 1;
}

void MidiWriter::failcreate(const std::string& message)
{
    // No file, and no window that writes: nothing goes anywhere.
    MidiStream::open(nullptr, nullptr, writemode);
    createfailed_ = 1;
    setwritefailed();
    pendingreport_ = message;
}

void MidiWriter::reportcreate()
{
    // Reported at the first use rather than by the constructor, where a
    // subclass's error() is not yet called.
    if (pendingreport_.empty())
        return;
    std::string message;
    message.swap(pendingreport_);
    error(message.c_str());
}

void MidiWriter::close()
{
    reportcreate();
    // Without a header of its own there is no track count to patch: offset
    // 10 holds whatever else was written there.
    if (headerwritten_) {
        seek(trackcountpos);
        writeword(static_cast<std::uint16_t>(tracks_));
        headerwritten_ = 0;
    }
    if (trackchunk_ >= 0)
        endtrack();
    finish(1);
}

void MidiWriter::discard()
{
    pendingreport_.clear();
    headerwritten_ = 0;
    trackchunk_ = -1;
    finish(0);
}

void MidiWriter::finish(int keep)
{
    // Anything written counts, also bytes not yet out of the window.
    const bool written = midilength() > 0;
    MidiStream::close();
    std::free(iobuffer_);
    iobuffer_ = nullptr;
    if (temppath_.empty())
        return;
    if (keep && written && !writefailed() && !platformreplace(temppath_, finalpath_)) {
        int reason = errno;
        createfailed_ = 1;
        setwritefailed();
        platformremove(temppath_);
        error(cannotcreate(filename_ ? filename_ : finalpath_.c_str(), reason).c_str());
    } else if (!keep || !written || writefailed()) {
        platformremove(temppath_);
    }
    temppath_.clear();
    finalpath_.clear();
}

void MidiWriter::installcleanup()
{
    platforminstallcleanup();
}

void MidiWriter::largepause(std::uint32_t /*ticks*/)
{
    warning("generating unrealistic large pause");
}

void MidiWriter::writeheader(std::int16_t format, std::int16_t ntracks, std::int16_t division)
{
    reportcreate();
    // The header would overwrite the first chunk.
    if (tracks_ > 0) {
        warning("writeheader after a track chunk, not written");
        return;
    }
    seek(0);
    writelong(0x4D546864); // "MThd"
    writelong(6);
    writeword(static_cast<std::uint16_t>(format));
    writeword(static_cast<std::uint16_t>(ntracks));
    writeword(static_cast<std::uint16_t>(division));
    headerwritten_ = 1;
    formatzero_ = format == 0 ? 1 : 0;
}

void MidiWriter::begintrack()
{
    reportcreate();
    if (trackchunk_ >= 0)
        endtrack();
    eotwritten_ = 0;
    laststatus_ = -1;
    pendingdelta_ = 0;
    if (tracks_ >= maxchunks) {
        warning("more than 65535 track chunks, chunk not begun");
        return;
    }
    if (headerwritten_ && formatzero_ && tracks_ == 1)
        warning("second track chunk in a format-0 file");
    trackchunk_ = midilength();
    seek(trackchunk_);
    writelong(0x4D54726B); // "MTrk"
    writelong(0);          // length, patched by endtrack()
    ++tracks_;
}

void MidiWriter::endtrack()
{
    seek(midilength());
    if (trackchunk_ < 0)
        return;
    if (!eotwritten_)
        endoftrack();
    seek(trackchunk_ + 4);
    writelong(static_cast<std::uint32_t>(midilength() - trackchunk_ - 8));
    seek(midilength());
    trackchunk_ = -1;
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
    if (trackchunk_ >= 0 && !eotwritten_) {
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
