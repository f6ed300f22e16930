// How often the stream reads the file, counted by a reading function of the
// test's own in place of the library's: a file read front to back is read
// once, in read-ahead sized calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "smfkit/fileread.h"
#include "smfkit/midistream.h"
#include "tests/smfbytes.h"

namespace {

struct Counts {
    std::int64_t calls = 0;
    std::int64_t bytes = 0;
    // How often each byte of the file was read.
    std::vector<int> perbyte;
};
Counts counts;

const std::int32_t ahead = MidiStream::readaheadsize;

} // namespace

std::int64_t readat(std::FILE* file, std::int64_t pos, unsigned char* data, std::size_t count)
{
    if (std::fseek(file, static_cast<long>(pos), SEEK_SET) != 0)
        return -1;
    const std::size_t got = std::fread(data, 1, count, file);
    ++counts.calls;
    counts.bytes += static_cast<std::int64_t>(got);
    for (std::size_t i = 0; i < got; ++i)
        if (pos + static_cast<std::int64_t>(i) < static_cast<std::int64_t>(counts.perbyte.size()))
            ++counts.perbyte[static_cast<std::size_t>(pos) + i];
    return static_cast<std::int64_t>(got);
}

// Measured by seeking, which reads nothing.
std::int64_t regularlength(std::FILE*)
{
    return -1;
}

namespace {

int mostreads()
{
    int most = 0;
    for (int n : counts.perbyte)
        most = n > most ? n : most;
    return most;
}

class MidiStreamReadcount : public ::testing::Test {
protected:
    void SetUp() override
    {
        counts = Counts();
        counts.perbyte.assign(size, 0);
    }
    static const std::int32_t size = 5 * ahead + 123;
    TempFile temp{Bytes(size, 0x42)};
};

} // namespace

TEST_F(MidiStreamReadcount, FrontToBackReadsEachByteOnce)
{
    struct Case {
        const char* what;
        std::int64_t limit;
        std::uint16_t step;
        std::uint16_t count;
    };
    const Case cases[] = {
        {"events of a few bytes", -1, 7, 10},
        {"events of a few bytes, to a limit", size, 7, 10},
        {"whole windows", -1, 1024, 1024},
        {"windows overlapping", size, 700, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        MidiStream stream(temp.name(), nullptr, MidiStream::readmode);
        if (c.limit >= 0)
            stream.readlimit(c.limit);
        for (std::int32_t pos = 0; pos + c.count <= size; pos += c.step)
            ASSERT_NE(stream.access(pos, c.count), nullptr);
        EXPECT_EQ(mostreads(), 1);
        // A window first, without a limit; then read-ahead sized calls.
        EXPECT_LE(counts.calls, size / ahead + 2);
    }
}

TEST_F(MidiStreamReadcount, BackIntoTheReadaheadReadsNothing)
{
    MidiStream stream(temp.name(), nullptr, MidiStream::readmode);
    stream.readlimit(size);
    ASSERT_NE(stream.access(ahead / 2, 10), nullptr);
    const std::int64_t calls = counts.calls;
    for (std::int32_t pos : {ahead / 2 + 3000, ahead / 2, ahead / 2 + 10000, ahead / 2 + 1})
        ASSERT_NE(stream.access(pos, 1024), nullptr);
    EXPECT_EQ(counts.calls, calls);
}

TEST_F(MidiStreamReadcount, LimitBoundsTheReadahead)
{
    MidiStream stream(temp.name(), nullptr, MidiStream::readmode);
    const std::int32_t start = 1000;
    const std::int32_t end = start + ahead + 500;
    stream.readlimit(end);
    for (std::int32_t pos = start; pos + 10 <= end; pos += 5)
        ASSERT_NE(stream.access(pos, 10), nullptr);
    EXPECT_EQ(counts.bytes, end - start);
    EXPECT_EQ(counts.calls, 2);
}

TEST_F(MidiStreamReadcount, JumpsWithoutLimitReadOneWindow)
{
    // As a reader going from chunk header to chunk header.
    MidiStream stream(temp.name(), nullptr, MidiStream::readmode);
    const std::int32_t heads[] = {0, 2 * ahead, 4 * ahead, ahead};
    for (std::int32_t pos : heads)
        ASSERT_NE(stream.access(pos, 8), nullptr);
    EXPECT_EQ(counts.calls, 4);
    EXPECT_EQ(counts.bytes, 4 * 1024);
}

TEST_F(MidiStreamReadcount, LongMessageLookedAtThenHeldIsReadOnce)
{
    // A reader finds a message's end by its last byte, then takes it whole,
    // then reads on; the message crosses the end of the read-ahead.
    MidiStream stream(temp.name(), nullptr, MidiStream::readmode);
    stream.readlimit(size);
    const std::int32_t start = ahead - 1000;
    const std::int32_t length = 5000;
    ASSERT_NE(stream.access(100, 10), nullptr);
    ASSERT_NE(stream.access(start, 1024), nullptr);
    ASSERT_NE(stream.access(start + length - 1, 1), nullptr);
    std::int32_t count = length + 2;
    ASSERT_NE(stream.held(start, count), nullptr);
    for (std::int32_t pos = start + length; pos + 10 <= size; pos += 10)
        ASSERT_NE(stream.access(pos, 10), nullptr);
    EXPECT_EQ(mostreads(), 1);
    EXPECT_EQ(counts.bytes, size - 100);
}

TEST_F(MidiStreamReadcount, BytesTakenFromAnotherStreamAreNotReadAgain)
{
    // As a scan that reads a chunk's header with the first bytes of its
    // data, and the chunk's reader that takes them: a chunk shorter than
    // what is handed over, one longer, one the file ends inside, and a
    // position the scan did not read.
    struct Case {
        const char* what;
        std::int32_t scanned; // where the scan read, `handed` bytes
        std::int32_t handed;
        std::int32_t start; // the chunk's data, read to `end` by the taker
        std::int32_t end;
        std::int32_t taken; // what takeheld() tells
    };
    const std::int32_t part = 20 * 1024;
    const Case cases[] = {
        {"a chunk shorter than the bytes handed over", 1000, part, 1008, 5000, part - 8},
        {"a chunk longer than the bytes handed over", 1000, part, 1008, 1000 + 3 * part, part - 8},
        {"a chunk the file ends inside", size - 3000, 3000, size - 2992, size + 100, 2992},
        {"a chunk the scan did not read", 1000, part, 1000 + part + 50, 1000 + 2 * part, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        MidiStream scan(temp.name(), nullptr, MidiStream::readmode);
        ASSERT_TRUE(scan.resizereadahead(c.handed));
        std::int32_t count = c.handed;
        ASSERT_NE(scan.held(c.scanned, count), nullptr);
        MidiStream track(temp.name(), scan.filehandle(), MidiStream::readmode);
        ASSERT_TRUE(track.resizereadahead(part));
        EXPECT_EQ(track.takeheld(scan, c.start), c.taken);
        // Grown to its final size, keeping what it took.
        ASSERT_TRUE(track.resizereadahead(ahead));
        const std::int32_t end = c.end < size ? c.end : size;
        track.readlimit(end);
        for (std::int32_t pos = c.start; pos + 10 <= end; pos += 10)
            ASSERT_NE(track.access(pos, 10), nullptr);
        EXPECT_EQ(mostreads(), 1);
        // The taker read only what it was not handed.
        const std::int32_t rest = end - c.start > c.taken ? end - c.start - c.taken : 0;
        EXPECT_EQ(counts.bytes, c.handed + rest);
        if (rest == 0) {
            EXPECT_EQ(counts.calls, 1);
        }
    }
}
