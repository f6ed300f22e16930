// The read-ahead under a reading stream's window: whatever order windows
// are asked in, they show the file's bytes at their positions. Built with
// each way of reading the file the library has.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "smfkit/midistream.h"
#include "tests/smfbytes.h"

namespace {

const std::int32_t ahead = MidiStream::readaheadsize;

// Bytes whose value tells their position, over more than one period of 256.
Bytes positional(std::size_t count)
{
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<unsigned char>(i * 13 + i / 251);
    return out;
}

struct Request {
    std::int32_t pos;
    std::uint16_t count;
};

// Asks for each request in turn and checks the bytes given against `file`.
void expectwindows(MidiStream& stream, const Bytes& file, const std::vector<Request>& requests)
{
    for (const Request& r : requests) {
        SCOPED_TRACE("access at " + std::to_string(r.pos) + ", " + std::to_string(r.count) + " bytes");
        const unsigned char* p = stream.access(r.pos, r.count);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Bytes(p, p + r.count), Bytes(file.begin() + r.pos, file.begin() + r.pos + r.count));
    }
}

} // namespace

TEST(MidiStreamReadahead, WindowsShowTheFileWhateverTheOrder)
{
    const Bytes file = positional(3 * ahead + 777);
    const std::int32_t size = static_cast<std::int32_t>(file.size());
    struct Case {
        const char* what;
        std::int64_t limit; // readlimit(), or -1 for none
        std::vector<Request> requests;
    };
    std::vector<Request> forward;
    for (std::int32_t pos = 0; pos + 10 <= size; pos += 997)
        forward.push_back({pos, 10});
    const std::vector<Case> cases = {
        {"forward in small steps", -1, forward},
        {"forward in small steps, to a limit", ahead + 100, forward},
        {"windows across the ends of the read-ahead",
         -1,
         {{0, 1},
          {ahead - 1, 2},
          {ahead - 512, 1024},
          {2 * ahead - 1023, 1024},
          {2 * ahead, 1},
          {3 * ahead - 3, 780}}},
        {"back into the read-ahead, then out of it",
         -1,
         {{ahead + 5000, 100}, {ahead + 6000, 1024}, {ahead + 5100, 16}, {ahead + 7000, 4}, {20, 1024}, {ahead + 4, 8}}},
        {"far ahead and back, with a limit",
         2 * ahead,
         {{100, 1}, {3 * ahead, 777}, {ahead - 1, 2}, {2 * ahead - 2, 10}, {0, 1024}}},
        {"the gap after the read-ahead, then what lies before it",
         -1,
         {{0, 1024}, {2 * ahead - 100, 1}, {ahead + 5, 1024}, {2 * ahead + 50, 1024}}},
    };
    TempFile temp(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MidiStream stream(temp.name(), nullptr, MidiStream::readmode);
        ASSERT_NE(stream.filehandle(), nullptr);
        if (c.limit >= 0)
            stream.readlimit(c.limit);
        expectwindows(stream, file, c.requests);
    }
}

TEST(MidiStreamReadahead, HeldBytesAndTheWindowStayApart)
{
    const Bytes file = positional(2 * ahead + 300);
    TempFile temp(file);
    MidiStream stream(temp.name(), nullptr, MidiStream::readmode);
    const unsigned char* window = stream.access(ahead - 10, 20);
    ASSERT_NE(window, nullptr);
    const Bytes before(window, window + 20);

    struct Case {
        std::int32_t pos;
        std::int32_t count;
    };
    const Case cases[] = {{ahead - 10, 5000}, {0, ahead}, {ahead + 1, ahead}, {100, 1}, {2 * ahead - 5000, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE("held at " + std::to_string(c.pos) + ", " + std::to_string(c.count) + " bytes");
        std::int32_t count = c.count;
        const unsigned char* p = stream.held(c.pos, count);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(0, std::memcmp(p, file.data() + c.pos, static_cast<std::size_t>(count)));
    }
    // The window's bytes were not moved by held().
    window = stream.access(ahead - 10, 20);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Bytes(window, window + 20), before);

    std::int32_t toolong = ahead + 1;
    EXPECT_EQ(stream.held(0, toolong), nullptr);
    std::int32_t negative = 10;
    EXPECT_EQ(stream.held(-1, negative), nullptr);
}

TEST(MidiStreamReadahead, FileEndingInsideTheReadahead)
{
    const Bytes file = positional(ahead + 300);
    const std::int32_t size = static_cast<std::int32_t>(file.size());
    TempFile temp(file);
    MidiStream stream(temp.name(), nullptr, MidiStream::readmode);
    stream.readlimit(size + 1000);
    expectwindows(stream, file, {{ahead - 800, 1024}, {size - 1024, 1024}, {size - 1, 1}});
    EXPECT_EQ(stream.available(size - 300), 300);
    EXPECT_EQ(stream.access(size - 10, 11), nullptr);
    EXPECT_EQ(stream.access(size, 1), nullptr);
    // Held bytes end with the file: the count says how many there are.
    std::int32_t count = 5000;
    const unsigned char* p = stream.held(size - 1000, count);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(count, 1000);
    EXPECT_EQ(0, std::memcmp(p, file.data() + size - 1000, 1000));
    count = 10;
    EXPECT_NE(stream.held(size, count), nullptr);
    EXPECT_EQ(count, 0);
    // What was read still serves after the failed requests.
    expectwindows(stream, file, {{size - 2000, 1024}});
}

TEST(MidiStreamReadahead, SourceShrinkingWhileRead)
{
    const Bytes file = positional(3 * ahead);
    TempFile temp(file);
    MidiStream stream(temp.name(), nullptr, MidiStream::readmode);
    stream.readlimit(3 * ahead);
    expectwindows(stream, file, {{0, 1024}});
    std::filesystem::resize_file(temp.name(), ahead + 500);
    // The length measured when the file was attached still bounds requests;
    // bytes the file no longer has are not there, without a crash or a loop.
    expectwindows(stream, file, {{ahead - 1024, 1024}, {ahead + 400, 100}});
    EXPECT_EQ(stream.access(ahead + 450, 100), nullptr);
    EXPECT_EQ(stream.access(2 * ahead, 10), nullptr);
    std::int32_t count = 1000;
    EXPECT_EQ(stream.held(ahead + 2000, count), nullptr);
    // What the file still holds reads again.
    expectwindows(stream, file, {{100, 1024}, {ahead + 499, 1}});
}

TEST(MidiStreamReadahead, NoneForWholeFilesAndWriters)
{
    TempFile temp(positional(5000));
    MidiStream loaded(temp.name(), nullptr, MidiStream::loadmode);
    std::int32_t count = 10;
    EXPECT_EQ(loaded.held(0, count), nullptr);
    TempFile out;
    MidiStream writer(out.name(), nullptr, MidiStream::writemode);
    count = 10;
    EXPECT_EQ(writer.held(0, count), nullptr);
}

TEST(MidiStreamReadahead, ShrunkReadaheadServesTheSame)
{
    const Bytes file = positional(3 * ahead);
    TempFile temp(file);
    MidiStream stream(temp.name(), nullptr, MidiStream::readmode);
    expectwindows(stream, file, {{5000, 1024}});
    stream.shrinkreadahead(4096);
    stream.readlimit(3 * ahead);
    expectwindows(stream, file, {{5000, 1024}, {8000, 1024}, {4000, 10}, {2 * ahead, 1024}, {2 * ahead + 3500, 1024}});
    std::int32_t count = 4097;
    EXPECT_EQ(stream.held(100, count), nullptr);
    count = 4096;
    const unsigned char* p = stream.held(100, count);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(0, std::memcmp(p, file.data() + 100, 4096));
    // Never below a window.
    stream.shrinkreadahead(10);
    count = 1024;
    EXPECT_NE(stream.held(ahead, count), nullptr);
}

TEST(MidiStreamReadahead, BytesTakenFromAnotherStreamShowTheFile)
{
    // The taker's windows show the file whether they lie in what it took,
    // across its end or past it, after a resize either way.
    const Bytes file = positional(3 * ahead + 500);
    const std::int32_t size = static_cast<std::int32_t>(file.size());
    TempFile temp(file);
    MidiStream scan(temp.name(), nullptr, MidiStream::readmode);
    std::int32_t count = 9000;
    ASSERT_NE(scan.held(2000, count), nullptr);
    struct Case {
        const char* what;
        std::int32_t start;
        std::int32_t resized;
        std::int32_t taken;
    };
    const Case cases[] = {
        {"all the scan holds", 2000, ahead, 9000},
        {"from inside, into a smaller read-ahead", 3000, 4096, 4096},
        {"from the last byte the scan holds", 10999, ahead, 1},
        {"before what the scan holds", 1999, ahead, 0},
        {"past what the scan holds", 11000, ahead, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MidiStream track(temp.name(), nullptr, MidiStream::readmode);
        ASSERT_TRUE(track.resizereadahead(c.resized));
        EXPECT_EQ(track.takeheld(scan, c.start), c.taken);
        ASSERT_TRUE(track.resizereadahead(c.resized / 2));
        track.readlimit(size);
        expectwindows(track, file,
                      {{c.start, 1024}, {c.start + 4000, 1024}, {c.start + 8990, 20}, {c.start, 10}, {size - 1024, 1024}});
    }
    // A stream that has no read-ahead takes nothing.
    TempFile out;
    MidiStream writer(out.name(), nullptr, MidiStream::writemode);
    EXPECT_EQ(writer.takeheld(scan, 2000), 0);
}
