/*
 * Checks the pointers MidiStream hands out into a single buffer window over a file, for reading,
 * for loading a file whole and for writing. A test opens a stream on a name or on a FILE* it owns,
 * calls access(pos, count) and compares the bytes there with numbered() data at the same position.
 * Written files are read back only after the stream's scope has ended, when the last window must
 * be out. NearLimitStream reaches positions near 2^31 without writing that much data.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "smfkit/midistream.h"
#include "tests/smfbytes.h"

namespace {

// Bytes whose value tells their position, so a wrong window shows.
Bytes numbered(std::size_t count)
{
    Bytes out(count);
    // As 7 is odd, no value repeats within 256 positions, and i / 256 shifts each further block by
    // one: position 0 holds 0, position 256 holds 1793 mod 256 = 1, position 1024 holds 4.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<unsigned char>(i * 7 + i / 256);
    return out;
}

// A stream that collects its reports instead of printing them.
class QuietStream : public MidiStream {
public:
    // The base constructor runs before errors exists, and a virtual call made during it reaches
    // MidiStream::error. Only reports made after construction are collected here.
    QuietStream(const char* name, std::FILE* file, unsigned char mode) : MidiStream(name, file, mode) {}
    void error(const char* message) override { errors.push_back(message); }
    std::vector<std::string> errors;
};

// A write stream without a file whose data already end 2 bytes below 2^31.
class NearLimitStream : public QuietStream {
public:
    // The base constructor gets neither name nor file, so the write state is set by hand. A length
    // of INT32_MAX - 2 leaves room for exactly two more bytes before midilength() would pass
    // INT32_MAX.
    NearLimitStream() : QuietStream(nullptr, nullptr, MidiStream::writemode)
    {
        writing_ = 1;
        length_ = INT32_MAX - 2;
        bufpos_ = length_;
    }
};

} // namespace

TEST(MidiStream, NoNameNoFileAttachesNothing)
{
    MidiStream stream(nullptr, nullptr, MidiStream::readmode);
    EXPECT_EQ(stream.filehandle(), nullptr);
    EXPECT_EQ(stream.filename(), nullptr);
    EXPECT_EQ(stream.bufsize(), 16);
    EXPECT_EQ(stream.midilength(), 0);
    EXPECT_EQ(stream.available(0), 0);
}

TEST(MidiStream, MissingFileFallsBackToInlineBuffer)
{
    std::string name;
    {
        TempFile gone;
        name = gone.name();
    }
    MidiStream stream(name.c_str(), nullptr, MidiStream::readmode);
    EXPECT_EQ(stream.filehandle(), nullptr);
    EXPECT_STREQ(stream.filename(), name.c_str());
    EXPECT_NE(stream.filename(), name.c_str());
    EXPECT_EQ(stream.bufsize(), 16);
    EXPECT_EQ(stream.access(0, 1), nullptr);
}

TEST(MidiStream, BufferSizeByModeAndLength)
{
    struct Case {
        const char* what;
        std::size_t length;
        unsigned char mode;
        std::uint16_t bufsize;
    };
    // In loadmode the buffer takes the file's own length from 1 to 32767 bytes; an empty file and
    // one of 32768 bytes get the 1024-byte window of readmode instead. The neighbouring lengths 0
    // and 1, 32767 and 32768 pin both ends of that range.
    const Case cases[] = {
        {"readmode", 100, MidiStream::readmode, 1024},
        {"loadmode, empty file", 0, MidiStream::loadmode, 1024},
        {"loadmode, one byte", 1, MidiStream::loadmode, 1},
        {"loadmode, 32767 bytes", 32767, MidiStream::loadmode, 32767},
        {"loadmode, 32768 bytes", 32768, MidiStream::loadmode, 1024},
        {"unknown mode behaves as readmode", 100, 7, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(numbered(c.length));
        MidiStream stream(file.name(), nullptr, c.mode);
        ASSERT_NE(stream.filehandle(), nullptr);
        EXPECT_EQ(stream.bufsize(), c.bufsize);
        EXPECT_EQ(stream.midilength(), static_cast<std::int32_t>(c.length));
    }
}

TEST(MidiStream, WholeFileIsLoadedAtOpen)
{
    Bytes bytes = numbered(32767);
    std::FILE* f = tmpfilewith(bytes);
    {
        MidiStream stream(nullptr, f, MidiStream::loadmode);
        // Overwrite the file behind the stream: the buffer must not notice.
        std::fseek(f, 0, SEEK_SET);
        Bytes zeros(bytes.size(), 0);
        std::fwrite(zeros.data(), 1, zeros.size(), f);
        std::fflush(f);
        const unsigned char* p = stream.access(0, 32767);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Bytes(p, p + 32767), bytes);
        p = stream.access(32000, 767);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::memcmp(p, bytes.data() + 32000, 767), 0);
    }
    std::fclose(f);
}

TEST(MidiStream, ReadsAnyRangeInsideTheFile)
{
    Bytes bytes = numbered(3000);
    TempFile file(bytes);
    // One stream serves all cases in turn, so each starts from the window the earlier ones left,
    // and the order of the table matters. A refusal must not spoil the stream: {0, 1025} fails and
    // {1000, 100} is then served.
    MidiStream stream(file.name(), nullptr, MidiStream::readmode);
    struct Case {
        std::int32_t pos;
        std::uint16_t count;
        bool ok;
    };
    const Case cases[] = {
        {0, 1024, true},   {0, 1025, false}, // larger than the buffer, though the file holds it
        {1000, 100, true}, {10, 4, true},    // backwards: a new window
        {2996, 4, true},   {2997, 4, false}, // ends exactly at the end; one byte further
        {3000, 1, false},  {-1, 1, false},  {1976, 1024, true},
        {INT32_MIN, 4, false}, {-1, 0, false}, // negative, with a window loaded
        {1975, 2, true},   {1977, 1024, false}, // just before the window; one byte past the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pos) + " " + std::to_string(c.count));
        const unsigned char* p = stream.access(c.pos, c.count);
        if (!c.ok) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::memcmp(p, bytes.data() + c.pos, c.count), 0);
    }
}

TEST(MidiStream, AvailableWhenReading)
{
    TempFile file(numbered(3000));
    // Expected is the smaller of the 1024-byte buffer and what is left of the 3000 bytes: at 1976
    // exactly 1024, at 2990 ten. Past the end, where 3000 - 5000 would be negative, the answer is
    // 0.
    MidiStream stream(file.name(), nullptr, MidiStream::readmode);
    EXPECT_EQ(stream.available(-1), 0);
    EXPECT_EQ(stream.available(0), 1024);
    EXPECT_EQ(stream.available(1976), 1024);
    EXPECT_EQ(stream.available(2990), 10);
    EXPECT_EQ(stream.available(3000), 0);
    EXPECT_EQ(stream.available(5000), 0);
}

TEST(MidiStream, WritesAppendPatchAndRefuseHoles)
{
    TempFile file;
    Bytes expected = numbered(2500);
    {
        MidiStream stream(file.name(), nullptr, MidiStream::writemode);
        ASSERT_NE(stream.filehandle(), nullptr);
        EXPECT_EQ(stream.midilength(), 0);
        EXPECT_EQ(stream.available(0), 1024);
        // Position 0 is the end of the empty data, so appending may start there; position 1 would
        // leave a hole.
        EXPECT_EQ(stream.available(1), 0);
        // Sequentially, in pieces that cross window boundaries.
        for (std::int32_t pos = 0; pos < 2000; pos += 100) {
            unsigned char* p = stream.access(pos, 100);
            ASSERT_NE(p, nullptr);
            // The bytes must be filled in before the next access, which may write the window out
            // and reuse the buffer. The range at pos 1000 ends at 1100, past the first 1024 bytes,
            // so the window has moved by then.
            std::memcpy(p, expected.data() + pos, 100);
        }
        EXPECT_EQ(stream.midilength(), 2000);
        // A hole is refused and changes nothing, as are negative positions.
        EXPECT_EQ(stream.access(2001, 4), nullptr);
        EXPECT_EQ(stream.access(-1, 1), nullptr);
        EXPECT_EQ(stream.access(INT32_MIN, 4), nullptr);
        EXPECT_EQ(stream.midilength(), 2000);
        // Patch earlier bytes, as a chunk length is patched.
        unsigned char* p = stream.access(4, 4);
        ASSERT_NE(p, nullptr);
        // The window had moved on from these bytes, so it has to come back to them without harming
        // their neighbours.
        std::memcpy(p, "LEN!", 4);
        std::memcpy(expected.data() + 4, "LEN!", 4);
        // Append at exactly the end.
        p = stream.access(2000, 500);
        ASSERT_NE(p, nullptr);
        std::memcpy(p, expected.data() + 2000, 500);
        EXPECT_EQ(stream.midilength(), 2500);
        EXPECT_EQ(stream.access(0, 1025), nullptr);
    }
    // No flush or close was called, so this also shows that the destructor writes out the last
    // window.
    EXPECT_EQ(file.contents(), expected);
}

TEST(MidiStream, PassedInFileIsRewoundAndLeftOpen)
{
    Bytes bytes = numbered(100);
    std::FILE* f = tmpfilewith(bytes);
    {
        MidiStream stream(nullptr, f, MidiStream::readmode);
        EXPECT_EQ(stream.filehandle(), f);
        EXPECT_EQ(std::ftell(f), 0);
        EXPECT_EQ(stream.midilength(), 100);
        stream.close();
        EXPECT_EQ(stream.filehandle(), f);
    }
    // Still open after close and destruction.
    EXPECT_EQ(std::fseek(f, 99, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(f), bytes[99]);
    std::fclose(f);
}

TEST(MidiStream, PassedInFileInWriteModeIsWrittenAndLeftOpen)
{
    std::FILE* f = anonymousfile();
    ASSERT_NE(f, nullptr);
    {
        MidiStream stream(nullptr, f, MidiStream::writemode);
        unsigned char* p = stream.access(0, 3);
        ASSERT_NE(p, nullptr);
        std::memcpy(p, "abc", 3);
    }
    std::rewind(f);
    char text[4] = {};
    EXPECT_EQ(std::fread(text, 1, 3, f), 3u);
    EXPECT_STREQ(text, "abc");
    std::fclose(f);
}

TEST(MidiStream, PassedInFileMovedBetweenWritesIsWrittenInPlace)
{
    std::FILE* f = anonymousfile();
    ASSERT_NE(f, nullptr);
    Bytes expected = numbered(1100);
    {
        MidiStream stream(nullptr, f, MidiStream::writemode);
        std::memcpy(stream.access(0, 1024), expected.data(), 1024);
        std::memcpy(stream.access(1024, 76), expected.data() + 1024, 76); // writes out the first window
        // With the first window written, the file stands at 1024. If the remaining 76 bytes went
        // to the current position after this rewind, they would overwrite bytes 0 to 75, so the
        // stream has to seek before it writes.
        std::rewind(f); // the owner of the file moves it
    }
    std::rewind(f);
    Bytes contents(1200);
    contents.resize(std::fread(contents.data(), 1, contents.size(), f));
    EXPECT_EQ(contents, expected);
    std::fclose(f);
}

TEST(MidiStream, FailedWriteIsReportedOnce)
{
    TempFile file;
    // Output to a FILE opened only for reading fails, so no full disk is needed. The stream must
    // remember the failure: the second flush adds no second entry to errors.
    std::FILE* f = std::fopen(file.name(), "rb");
    ASSERT_NE(f, nullptr);
    {
        QuietStream stream(nullptr, f, MidiStream::writemode);
        unsigned char* p = stream.access(0, 4);
        ASSERT_NE(p, nullptr);
        std::memcpy(p, "MThd", 4);
        stream.flush();
        stream.flush();
        EXPECT_EQ(stream.writefailed(), 1);
        EXPECT_EQ(stream.toolarge(), 0);
        EXPECT_EQ(stream.errors, std::vector<std::string>{"write error (maybe disk full)"});
    }
    std::fclose(f);
}

TEST(MidiStream, WritePast2GiBIsTooLarge)
{
    NearLimitStream stream;
    EXPECT_NE(stream.access(INT32_MAX - 2, 2), nullptr);
    EXPECT_EQ(stream.writefailed(), 0);
    // Position INT32_MAX is now the end of the data, so this is no hole; it is refused because the
    // range would end at 2^31. The next call asks for the same end from one byte earlier. Two
    // refusals still give one report.
    EXPECT_EQ(stream.access(INT32_MAX, 1), nullptr);
    EXPECT_EQ(stream.access(INT32_MAX - 1, 2), nullptr);
    EXPECT_EQ(stream.writefailed(), 1);
    EXPECT_EQ(stream.toolarge(), 1);
    EXPECT_EQ(stream.midilength(), INT32_MAX);
    EXPECT_EQ(stream.errors, std::vector<std::string>{"write error (maybe disk full)"});
}

// A window the stream places just below 2^31 serves writes up to the last
// position and refuses the first byte beyond, as a window that grew there.
TEST(MidiStream, WindowPlacedNear2GiBEndsAtTheLimit)
{
    NearLimitStream stream;
    ASSERT_NE(stream.access(0, 1), nullptr);
    // The access at 0 took the window away from where the constructor put it, so the stream has to
    // place it anew here. The range covers the last existing byte, at INT32_MAX - 3, and appends
    // one, which leaves room for a single byte.
    ASSERT_NE(stream.access(INT32_MAX - 3, 2), nullptr);
    EXPECT_NE(stream.access(INT32_MAX - 1, 1), nullptr);
    EXPECT_EQ(stream.midilength(), INT32_MAX);
    EXPECT_EQ(stream.writefailed(), 0);
    EXPECT_EQ(stream.access(INT32_MAX - 1, 2), nullptr);
    EXPECT_EQ(stream.toolarge(), 1);
    EXPECT_EQ(stream.midilength(), INT32_MAX);
}

TEST(MidiStream, FilesOf2GiBAreNotAttached)
{
    TempFile file;
    std::error_code failed;
    // 2^31 bytes is one more than midilength() can express. The shift is done in uintmax_t, as it
    // does not fit an int.
    std::filesystem::resize_file(file.name(), std::uintmax_t{1} << 31, failed);
    if (failed)
        GTEST_SKIP() << "no sparse file of 2 GiB here";
    // Library calls set errno on failure but do not clear it on success, so an old value could
    // pass for the result.
    errno = 0;
    MidiStream big(file.name(), nullptr, MidiStream::readmode);
    EXPECT_EQ(big.filehandle(), nullptr);
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(big.midilength(), 0);

    std::FILE* f = std::fopen(file.name(), "rb");
    ASSERT_NE(f, nullptr);
    {
        MidiStream passed(nullptr, f, MidiStream::readmode);
        EXPECT_EQ(passed.filehandle(), nullptr);
    }
    EXPECT_EQ(std::fgetc(f), 0); // the caller's file stays open
    std::fclose(f);

    std::filesystem::resize_file(file.name(), (std::uintmax_t{1} << 31) - 1);
    MidiStream largest(file.name(), nullptr, MidiStream::readmode);
    ASSERT_NE(largest.filehandle(), nullptr);
    EXPECT_EQ(largest.midilength(), INT32_MAX);
    EXPECT_NE(largest.access(INT32_MAX - 4, 4), nullptr);
    EXPECT_EQ(largest.access(INT32_MAX - 3, 4), nullptr);
}

// Callers print the reason of a failed open, so it must name the real cause.
TEST(MidiStream, FailedOpenLeavesItsReason)
{
    errno = 0;
    MidiStream empty("", nullptr, MidiStream::readmode);
    EXPECT_EQ(empty.filehandle(), nullptr);
    EXPECT_EQ(errno, ENOENT);

    std::filesystem::path folder = std::filesystem::temp_directory_path();
    errno = 0;
    MidiStream directory(folder.string().c_str(), nullptr, MidiStream::readmode);
    // Where a directory measures huge it is refused as one; where it measures
    // small it is attached and then yields no bytes.
    if (!directory.filehandle()) {
        EXPECT_EQ(errno, EISDIR);
    } else {
        EXPECT_EQ(directory.access(0, 1), nullptr);
    }
}
