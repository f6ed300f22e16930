#ifndef SMFKIT_MIDISTREAM_H
#define SMFKIT_MIDISTREAM_H

#include <climits>
#include <cstdint>
#include <cstdio>

// One attached file and one buffer holding a window of it.
//
// The stream keeps no current position: callers ask for `count` bytes at a
// position with access() and get a pointer into the buffer. A pointer stays
// valid until the next access(), flush() or close() on the same stream.
//
// Modes (readmode, loadmode, writemode below; any other value reads like
// readmode). When no heap buffer can be had, a 16-byte buffer inside the
// object serves small requests.
//
// error() and warning() are the only way the library reports; a subclass
// that replaces them (to count, silence or redirect) marks them `override`.
//
// Under the window of a reading stream lies a read-ahead of readaheadsize
// bytes: a window that leaves it continues it with one read of the file at a
// position, so that a file read from start to end is read once, in few
// calls. A load at a new place reads only the window, unless readlimit()
// has said how far the caller reads on from there. held() lends bytes of the
// read-ahead too long for a window. When no read-ahead can be had, windows
// load from the file straight.
//
// A file the stream opened itself is closed by close(); a file passed in is
// never closed. Files of 2^31 bytes or more are not attached (errno EFBIG),
// since positions are signed 32-bit.
class MidiStream {
public:
    // Reads through a 1024-byte window.
    static constexpr unsigned char readmode = 0;
    // Reads a file of 1 to 32767 bytes loaded whole into a buffer of its exact size; larger ones as readmode.
    static constexpr unsigned char loadmode = 1;
    // Creates or truncates the named file (or writes into a file passed in) through a 1024-byte window.
    static constexpr unsigned char writemode = 2;

    MidiStream(const char* name, std::FILE* file, unsigned char mode);
    virtual ~MidiStream();

    MidiStream(const MidiStream&) = delete;
    MidiStream& operator=(const MidiStream&) = delete;

    // Attaches the file; 1 when a file is attached, 0 when not. Called only by
    // constructors, on a stream that holds no file, heap buffer or name.
    virtual int open(const char* name, std::FILE* file, unsigned char mode);
    // Writes pending bytes, closes an owned file, releases the buffer.
    virtual void close();
    // Print "error: %s\n" / "warning: %s\n" on standard error; no state change.
    virtual void error(const char* message);
    virtual void warning(const char* message);

    // Pointer to `count` bytes of the file at `pos` inside the buffer, or null.
    // When writing, the caller stores exactly `count` bytes there.
    unsigned char* access(std::int32_t pos, std::uint16_t count)
    {
        return writing_ ? writeaccess(pos, count) : readaccess(pos, count);
    }
    // access() where the caller knows the stream reads, or writes: the same
    // result, without the test of the mode.
    unsigned char* readaccess(std::int32_t pos, std::uint16_t count)
    {
        // Most requests fall inside the window: served here without a call.
        // The offset is taken unsigned: a position before the window, or a
        // negative one, gives an offset beyond any window, since windows end
        // below 2^31.
        const std::uint32_t offset = static_cast<std::uint32_t>(pos) - static_cast<std::uint32_t>(bufpos_);
        if (std::uint64_t{offset} + count <= bufcount_)
            return buffer_ + offset;
        return accessfile(pos, count);
    }
    unsigned char* writeaccess(std::int32_t pos, std::uint16_t count)
    {
        // Most requests continue the window with room left, below 2^31.
        const std::uint32_t offset = static_cast<std::uint32_t>(pos) - static_cast<std::uint32_t>(bufpos_);
        const std::uint32_t end = offset + count;
        if (offset <= bufcount_ && end <= writeroom_) {
            // The length follows from the window's end: see midilength().
            if (end > bufcount_)
                bufcount_ = static_cast<std::uint16_t>(end);
            return buffer_ + offset;
        }
        return accessfile(pos, count);
    }
    // For a writer that stores many small pieces in a row: pointer to the
    // write window at `pos`, where it can continue without moving, and in
    // `room` the bytes it takes from there; null when it cannot (access()
    // then moves it). written() tells the stream where the caller's bytes
    // end before any other call on it.
    unsigned char* writespan(std::int32_t pos, std::uint32_t& room)
    {
        const std::uint32_t offset = static_cast<std::uint32_t>(pos) - static_cast<std::uint32_t>(bufpos_);
        if (offset > bufcount_ || offset >= writeroom_)
            return nullptr;
        room = writeroom_ - offset;
        return buffer_ + offset;
    }
    // The window holds what the caller of writespan() stored up to `end`.
    void written(std::int32_t end)
    {
        const std::uint32_t count = static_cast<std::uint32_t>(end) - static_cast<std::uint32_t>(bufpos_);
        if (count > bufcount_)
            bufcount_ = static_cast<std::uint16_t>(count);
    }
    // Bytes one window starting at `pos` can hold.
    std::uint16_t available(std::int32_t pos) const;
    // Bytes the read-ahead of a reading stream holds at most.
    static constexpr std::int32_t readaheadsize = 32768;
    // The caller reads on to `end` (a track's end, say) wherever it starts:
    // loads read ahead up to it, and no further unless asked to.
    void readlimit(std::int64_t end) { readlimit_ = end; }
    // Holds at most `size` bytes ahead from now on (no fewer than a
    // window's): for an owner of many streams, whose read-aheads together
    // would take much memory.
    void shrinkreadahead(std::int32_t size);
    // Holds at most `size` bytes ahead from now on (no fewer than a
    // window's, no more than readaheadsize), keeping what it holds as far as
    // it fits; 0, the read-ahead as it was, when the memory cannot be had.
    int resizereadahead(std::int32_t size);
    // Puts what the read-ahead of `source`, a stream over the same file,
    // holds from `pos` on into this one's, as far as this one's size takes,
    // without reading: for an owner that has just read there. What this
    // read-ahead held goes. The bytes taken, 0 when there are none.
    std::int32_t takeheld(const MidiStream& source, std::int32_t pos);
    // Pointer to the bytes of the file from `pos` on in the read-ahead,
    // `count` of them (at most its size) or, where the file ends
    // first, the fewer left, to which `count` is set; null when the stream
    // has no read-ahead or the file does not yield them. Valid until the
    // next access() or held() on the same stream, which leave the window
    // alone.
    const unsigned char* held(std::int32_t pos, std::int32_t& count);
    // Writes the pending bytes of the write window.
    void flush();

    std::uint16_t bufsize() const { return bufsize_; }
    std::int32_t midilength() const
    {
        // A write window may end past what length_ counts.
        const std::int64_t end = static_cast<std::int64_t>(bufpos_) + bufcount_;
        return end > length_ ? static_cast<std::int32_t>(end) : length_;
    }
    const char* filename() const { return filename_; }
    std::FILE* filehandle() const { return file_; }
    // 1 once any write of the window to the file has failed.
    int writefailed() const { return writefailed_; }
    // 1 when that failure was a write past 2^31 - 1 bytes, which positions
    // cannot reach, rather than a failure of the file.
    int toolarge() const { return toolarge_; }

protected:
    // A subclass may swap the window (buffer_, bufsize_, bufcount_,
    // bufpos_) only while reading: writes rely on what the stream itself
    // placed.
    char* filename_ = nullptr;
    std::FILE* file_ = nullptr;
    unsigned char* buffer_ = nullptr;
    std::uint16_t bufsize_ = 0;
    std::uint16_t bufcount_ = 0;
    std::int32_t bufpos_ = 0;
    unsigned char writing_ = 0;
    unsigned char smallbuf_[16] = {};
    unsigned char ownsbuffer_ = 0;
    unsigned char ownsfile_ = 0;
    // The file's length; when writing, the bytes of the window up to
    // bufpos_ + bufcount_ count too (midilength()).
    std::int32_t length_ = 0;

    // Marks the output failed without a report, for a writer that reports
    // the cause in its own words.
    void setwritefailed() { writefailed_ = 1; }

private:
    // access() when the window cannot serve the request as it stands.
    unsigned char* accessfile(std::int32_t pos, std::uint16_t count);
    // Makes the read-ahead hold `count` bytes from `pos` on (the caller has
    // checked they lie inside the file); 0 when the file does not yield them.
    int fill(std::int32_t pos, std::int32_t count);
    // Sets writeroom_ for the window as it now lies.
    void placewindow();

    // Bytes from bufpos_ on that the window may hold when writing: bufsize_,
    // less where positions would pass 2^31 - 1, and 0 without a buffer or
    // when reading. Kept by every change to the buffer or bufpos_.
    std::uint32_t writeroom_ = 0;

    // Sticky record of a failed write, so the owner can tell a truncated file
    // from a complete one; the message itself is reported once.
    unsigned char writefailed_ = 0;
    unsigned char toolarge_ = 0;
    // Position of a file the stream writes and owns, as its writes left it;
    // -1 when not known.
    std::int64_t fileat_ = -1;
    // The read-ahead of a reading stream, null without one: storecount_
    // bytes of the file from storepos_ on, in a buffer of storesize_.
    unsigned char* store_ = nullptr;
    std::int32_t storesize_ = 0;
    std::int32_t storepos_ = 0;
    std::int32_t storecount_ = 0;
    // Where readlimit() said the caller stops; -1 when not said.
    std::int64_t readlimit_ = -1;
    // The buffer of standard C I/O for a file the stream writes and owns.
    static const std::size_t iobuffersize = 65536;
    char* iobuffer_ = nullptr;
};

#endif
