#include "smfkit/midistream.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "smfkit/fileread.h"
#include "smfkit/namedfile.h"

namespace {

const std::uint16_t windowsize = 1024;
const std::int32_t wholefilelimit = 32767;
const char* const writeerror = "write error (maybe disk full)";

} // namespace

MidiStream::MidiStream(const char* name, std::FILE* file, unsigned char mode)
{
    MidiStream::open(name, file, mode);
}

MidiStream::~MidiStream()
{
    MidiStream::close();
    std::free(filename_);
    filename_ = nullptr;
}

int MidiStream::open(const char* name, std::FILE* file, unsigned char mode)
{
    ownsbuffer_ = 1;
    filename_ = nullptr;
    if (name) {
        std::size_t size = std::strlen(name) + 1;
        filename_ = static_cast<char*>(std::malloc(size));
        if (filename_)
            std::memcpy(filename_, name, size);
    }
    buffer_ = nullptr;
    bufsize_ = 0;
    bufcount_ = 0;
    bufpos_ = 0;
    writing_ = 0;
    writefailed_ = 0;
    toolarge_ = 0;
    fileat_ = -1;
    store_ = nullptr;
    storesize_ = 0;
    storepos_ = 0;
    storecount_ = 0;
    readlimit_ = -1;

    if (file) {
        // A writer handed an open file writes into it; the caller keeps it.
        file_ = file;
        ownsfile_ = 0;
        writing_ = mode == writemode ? 1 : 0;
    } else {
        ownsfile_ = 1;
        if (!name || !*name) {
            file_ = nullptr;
            // Callers report the reason of a failed open; an empty name names no file.
            if (name)
                errno = ENOENT;
        } else if (mode == writemode) {
            file_ = openfile(name, "wb");
            writing_ = 1;
            fileat_ = 0;
            // Windows go out one after the other: a larger buffer of standard
            // C I/O takes fewer system calls for them. Without it, the
            // default buffer serves.
            if (file_ && (iobuffer_ = static_cast<char*>(std::malloc(iobuffersize))))
                std::setvbuf(file_, iobuffer_, _IOFBF, iobuffersize);
        } else {
            file_ = openfile(name, "rb");
            // A load reads one window straight into the stream's buffer; a
            // buffer of standard C I/O would add a copy, and after each seek
            // (streams sharing the file seek before every load) a read of its
            // own size at a block boundary, often two per window.
            if (file_)
                std::setvbuf(file_, nullptr, _IONBF, 0);
        }
    }

    length_ = 0;
    if (file_ && mode != writemode) {
        // Asked of the system where it can tell, without a seek to the end
        // and back: many streams may share one file. A file passed in is
        // rewound all the same; one this stream opened stands at its start.
        long long end = regularlength(file_);
        if (end < 0)
            end = filelength(file_);
        else if (!ownsfile_)
            std::fseek(file_, 0, SEEK_SET);
        if (end > INT32_MAX) {
            // Positions are signed 32-bit: such a file cannot be addressed,
            // and reading it as a shorter prefix would silently lose data.
            // A directory also measures huge here; its first read says so.
            int reason = EFBIG;
            errno = 0;
            if (std::fgetc(file_) == EOF && std::ferror(file_) && errno != 0)
                reason = errno;
            if (ownsfile_)
                std::fclose(file_);
            file_ = nullptr;
            errno = reason;
        } else if (end > 0) {
            length_ = static_cast<std::int32_t>(end);
        }
    }

    const bool whole = file_ && mode == loadmode && length_ >= 1 && length_ <= wholefilelimit;
    if (whole) {
        bufsize_ = static_cast<std::uint16_t>(length_);
        buffer_ = static_cast<unsigned char*>(std::malloc(bufsize_));
        if (buffer_)
            access(0, bufsize_);
    }
    if (file_ && !buffer_) {
        bufsize_ = windowsize;
        buffer_ = static_cast<unsigned char*>(std::malloc(bufsize_));
    }
    // A file loaded whole needs no read-ahead; without one, windows load
    // straight from the file.
    if (file_ && !writing_ && !whole)
        store_ = static_cast<unsigned char*>(std::malloc(readaheadsize));
    storesize_ = store_ ? readaheadsize : 0;
    if (!buffer_) {
        buffer_ = smallbuf_;
        bufsize_ = sizeof smallbuf_;
        ownsbuffer_ = 0;
    }
    placewindow();
    return file_ ? 1 : 0;
}

void MidiStream::close()
{
    flush();
    // What a failed flush left pending goes with the buffer released below.
    bufcount_ = 0;
    if (file_ && ownsfile_) {
        // Standard C I/O holds written bytes back; a full disk may show only here.
        if (std::fclose(file_) != 0 && writing_ && !writefailed_) {
            writefailed_ = 1;
            error(writeerror);
        }
        file_ = nullptr;
        std::free(iobuffer_);
        iobuffer_ = nullptr;
    } else if (file_ && writing_ && std::fflush(file_) != 0 && !writefailed_) {
        writefailed_ = 1;
        error(writeerror);
    }
    if (buffer_) {
        if (ownsbuffer_)
            std::free(buffer_);
        buffer_ = nullptr;
    }
    std::free(store_);
    store_ = nullptr;
    storesize_ = 0;
    storecount_ = 0;
    placewindow();
}

void MidiStream::placewindow()
{
    const std::int64_t reach = std::int64_t{INT32_MAX} - bufpos_;
    writeroom_ = writing_ && buffer_ ? static_cast<std::uint32_t>(bufsize_ < reach ? bufsize_ : reach) : 0;
}

void MidiStream::error(const char* message)
{
    std::fprintf(stderr, "error: %s\n", message);
}

void MidiStream::warning(const char* message)
{
    std::fprintf(stderr, "warning: %s\n", message);
}

std::uint16_t MidiStream::available(std::int32_t pos) const
{
    if (pos < 0)
        return 0;
    if (writing_)
        return pos <= midilength() ? bufsize_ : 0;
    if (pos >= length_)
        return 0;
    std::int32_t left = length_ - pos;
    return left < bufsize_ ? static_cast<std::uint16_t>(left) : bufsize_;
}

unsigned char* MidiStream::accessfile(std::int32_t pos, std::uint16_t count)
{
    if (pos < 0 || !buffer_ || count > bufsize_)
        return nullptr;
    std::int64_t rangeend = static_cast<std::int64_t>(pos) + count;
    std::int64_t windowend = static_cast<std::int64_t>(bufpos_) + bufcount_;

    if (!writing_) {
        if (rangeend > length_)
            return nullptr;
        if (file_ && (bufpos_ > pos || windowend < rangeend)) {
            bufcount_ = 0;
            bufpos_ = pos;
            if (store_) {
                if ((pos < storepos_ || rangeend > storepos_ + storecount_) && !fill(pos, count))
                    return nullptr;
                // The window: what the read-ahead holds from pos on, up to its size.
                const std::int32_t left = storepos_ + storecount_ - pos;
                const std::uint16_t n = left < bufsize_ ? static_cast<std::uint16_t>(left) : bufsize_;
                std::memcpy(buffer_, store_ + (pos - storepos_), n);
                bufcount_ = n;
                return buffer_;
            }
            std::uint16_t want = available(pos);
            if (readat(file_, pos, buffer_, want) != want)
                return nullptr;
            bufcount_ = want;
            return buffer_;
        }
        if (bufpos_ <= pos && windowend >= rangeend)
            return buffer_ + (pos - bufpos_);
        return nullptr;
    }

    if (pos > midilength())
        return nullptr;
    if (rangeend > INT32_MAX) {
        // Positions are signed 32-bit: bytes beyond cannot be placed. Marked
        // before the report, so an owner's error() can tell the cause.
        if (!writefailed_) {
            writefailed_ = 1;
            toolarge_ = 1;
            error(writeerror);
        }
        return nullptr;
    }
    if (bufpos_ <= pos && pos <= windowend && rangeend <= static_cast<std::int64_t>(bufpos_) + bufsize_) {
        if (rangeend > windowend)
            bufcount_ = static_cast<std::uint16_t>(rangeend - bufpos_);
    } else {
        flush();
        bufpos_ = pos;
        bufcount_ = count;
        placewindow();
    }
    if (rangeend > length_)
        length_ = static_cast<std::int32_t>(rangeend);
    return buffer_ + (pos - bufpos_);
}

void MidiStream::flush()
{
    if (!writing_ || bufcount_ == 0)
        return;
    // The window's bytes leave it, written or not: its end is the length.
    length_ = midilength();
    if (file_) {
        // Windows written one after the other need no seek, which would also
        // make standard C I/O write out its buffer: sequential output reaches
        // the file in that buffer's blocks, not one system call per window.
        // Nobody else moves a file the stream owns, so asking the file where
        // it is (a system call of its own) is needed only for one passed in.
        bool there = ownsfile_ ? fileat_ == bufpos_ : std::ftell(file_) == bufpos_;
        if ((!there && std::fseek(file_, bufpos_, SEEK_SET) != 0) ||
            std::fwrite(buffer_, 1, bufcount_, file_) != bufcount_) {
            fileat_ = -1;
            if (!writefailed_) {
                writefailed_ = 1;
                error(writeerror);
            }
            return;
        }
        fileat_ = static_cast<std::int64_t>(bufpos_) + bufcount_;
    }
    bufcount_ = 0;
}

void MidiStream::shrinkreadahead(std::int32_t size)
{
    if (!store_ || size >= storesize_)
        return;
    if (size < windowsize)
        size = windowsize;
    // What it holds goes: the next load reads anew.
    std::free(store_);
    store_ = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(size)));
    storesize_ = store_ ? size : 0;
    storepos_ = 0;
    storecount_ = 0;
}

int MidiStream::resizereadahead(std::int32_t size)
{
    if (!store_)
        return 0;
    if (size < windowsize)
        size = windowsize;
    if (size > readaheadsize)
        size = readaheadsize;
    if (size == storesize_)
        return 1;
    void* resized = std::realloc(store_, static_cast<std::size_t>(size));
    if (!resized)
        return 0;
    store_ = static_cast<unsigned char*>(resized);
    storesize_ = size;
    if (storecount_ > size)
        storecount_ = size;
    return 1;
}

std::int32_t MidiStream::takeheld(const MidiStream& source, std::int32_t pos)
{
    storepos_ = 0;
    storecount_ = 0;
    const std::int32_t sourceend = source.storepos_ + source.storecount_;
    if (!store_ || !source.store_ || pos < source.storepos_ || pos >= sourceend || pos >= length_)
        return 0;
    std::int32_t count = sourceend - pos;
    if (count > storesize_)
        count = storesize_;
    if (count > length_ - pos)
        count = length_ - pos;
    std::memcpy(store_, source.store_ + (pos - source.storepos_), static_cast<std::size_t>(count));
    storepos_ = pos;
    storecount_ = count;
    return count;
}

const unsigned char* MidiStream::held(std::int32_t pos, std::int32_t& count)
{
    if (!store_ || !file_ || pos < 0 || count < 0 || count > storesize_)
        return nullptr;
    const std::int32_t left = pos < length_ ? length_ - pos : 0;
    if (count > left)
        count = left;
    if ((pos < storepos_ || pos + count > storepos_ + storecount_) && !fill(pos, count))
        return nullptr;
    return store_ + (pos - storepos_);
}

int MidiStream::fill(std::int32_t pos, std::int32_t count)
{
    const std::int32_t storeend = storepos_ + storecount_;
    // A request from inside the read-ahead or at its end continues it: the
    // bytes held from `from` on stay, the rest is read after them. Where the
    // caller has said it reads on, a request a little past the end reads
    // the gap too, keeping up to half a read-ahead before the request: a
    // reader that looks at the last byte of a long message before taking it
    // whole asks for them next.
    const std::int64_t reach = static_cast<std::int64_t>(pos) + count - storesize_;
    const bool continues =
        storecount_ > 0 && storepos_ <= pos && (pos <= storeend || (readlimit_ >= 0 && reach <= storeend));
    std::int32_t from = pos;
    if (continues && pos > storeend) {
        std::int64_t behind = reach + storesize_ / 2;
        behind = behind < storeend ? behind : storeend;
        from = static_cast<std::int32_t>(behind > storepos_ ? behind : storepos_);
    }
    const std::int32_t keep = continues ? storeend - from : 0;
    if (keep > 0)
        std::memmove(store_, store_ + (from - storepos_), static_cast<std::size_t>(keep));
    // Reading on reads ahead; so does a load at a new place when the caller
    // has said how far it reads. Otherwise one window, as a caller that
    // jumps about uses little of more.
    const std::int64_t ahead = static_cast<std::int64_t>(from) + storesize_;
    std::int64_t end = pos + static_cast<std::int64_t>(available(pos));
    if (readlimit_ >= 0)
        end = readlimit_ < ahead ? readlimit_ : ahead;
    else if (continues)
        end = ahead;
    if (end < static_cast<std::int64_t>(pos) + count)
        end = static_cast<std::int64_t>(pos) + count;
    if (end > length_)
        end = length_;
    storepos_ = from;
    storecount_ = keep;
    const std::int64_t got = readat(file_, from + keep, store_ + keep, static_cast<std::size_t>(end - from - keep));
    if (got < 0)
        return 0;
    storecount_ = keep + static_cast<std::int32_t>(got);
    return static_cast<std::int64_t>(storecount_) >= static_cast<std::int64_t>(pos) - from + count ? 1 : 0;
}
