/*
 * Checks how a reader opens a file, finds and reads the file header, and fetches bytes and numbers
 * underneath. Typically a test writes bytes to a TempFile and opens a Recorder on it, which logs
 * handler calls and messages as strings; the test then compares that log, the returned value and
 * the position with what it expects. The position matters because the next read goes on from
 * wherever the last call left it. Where a handler or peek() has to be replaced, a local struct
 * derived from Recorder does so.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "smfkit/midireader_parse.h"
#include "tests/recorder.h"
#include "tests/smfbytes.h"

namespace {

// The terminating zero is left out, so text("MTh") gives a file of exactly three bytes.
Bytes text(const char* s)
{
    return Bytes(s, s + std::char_traits<char>::length(s));
}

} // namespace

TEST(MidiReaderHeader, ReadHeaderCases)
{
    struct Case {
        const char* what;
        Bytes bytes;
        Calls expected;
        int result;
        std::int32_t pos; // position afterwards
    };
    // A plain header takes 14 bytes: 4 for the name, 4 for the length, 6 of data. So after 128
    // other bytes it ends at 142, and a declared length of 10 ends at 8 + 10 = 18. A length below
    // 6 is refused right behind the length field, at 8, and a bad format right behind the format
    // word, at 10. The division is signed: 0xE728 arrives as 59176 - 65536 = -6360. A declared end
    // beyond the position's range becomes INT32_MAX.
    const Case cases[] = {
        {"plain", mthd(1, 2, 96), {"header 1 2 96"}, 1, 14},
        {"after 128 bytes of other data", cat({fill(128, 0x55), mthd(1, 1, 480)}), {"header 1 1 480"}, 1, 142},
        {"empty file", {}, {"error: missing midi header MThd"}, 0, 0},
        {"shorter than 4 bytes", text("MTh"), {"error: missing midi header MThd"}, 0, 0},
        {"no header anywhere", fill(300, 0), {"error: missing midi header MThd"}, 0, 0},
        {"length 10: extra bytes skipped", chunk("MThd", cat({be16(1), be16(1), be16(96), be32(0xDEADBEEF)})),
         {"header 1 1 96"}, 1, 18},
        {"length 5", chunk("MThd", {0, 1, 0, 1, 0}), {"error: illegal midi header"}, 0, 8},
        {"format 3", mthd(3, 1, 96), {"error: invalid midi version"}, 0, 10},
        {"format FFFF", mthd(0xFFFF, 1, 96), {"error: invalid midi version"}, 0, 10},
        {"format 2", mthd(2, 3, 96), {"header 2 3 96"}, 1, 14},
        {"format 0 with 2 tracks", mthd(0, 2, 96), {"warning: wrong midi type", "header 0 2 96"}, 1, 14},
        {"time-code division", mthd(1, 1, 0xE728), {"header 1 1 -6360"}, 1, 14},
        {"length past the 32-bit range", cat({text("MThd"), be32(0xFFFFFFFF), be16(1), be16(1), be16(96)}),
         {"header 1 1 96"}, 1, INT32_MAX},
        {"ends inside the six bytes", cat({text("MThd"), be32(6), be16(1)}),
         {"error: unexpected end of file", "error: unexpected end of file", "header 1 0 0"}, 0, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(c.bytes);
        Recorder reader(file.name());
        EXPECT_EQ(reader.readheader(), c.result);
        // The log fixes the order too: the type warning comes before the header call. A file that
        // stops after the format word gives one error for each of the two missing words, still
        // reaches header() with zeros in their place, and returns 0 afterwards.
        EXPECT_EQ(reader.calls, c.expected);
        EXPECT_EQ(reader.midipos(), c.pos);
        if (c.result) {
            EXPECT_EQ(reader.chunkstart_, 0);
            // An accepted header sets the tempo to 500000 microseconds per beat, which is 120
            // beats per minute. Before a header is read the field is 0, see OpenSetsInitialValues.
            EXPECT_EQ(reader.msperbeat_, 500000);
            EXPECT_EQ(reader.timebase_, reader.unitsperbeat_ * 1000);
        }
    }
}

TEST(MidiReaderHeader, NoFileNoMessage)
{
    // With neither a name nor an open file, readheader() fails silently; the message for this case
    // comes from readmidi(), see UnattachedReadSaysWhy.
    Recorder reader(nullptr);
    EXPECT_EQ(reader.readheader(), 0);
    EXPECT_TRUE(reader.calls.empty());
}

TEST(MidiReaderHeader, HandlerRefusalStopsAfterTheHeader)
{
    struct Refusing : Recorder {
        using Recorder::Recorder;
        // Setting failed_ is how a handler refuses to go on. This override replaces the logging
        // one, so the header call itself leaves no entry in calls.
        void header(std::int16_t, std::int16_t, std::int16_t) override { failed_ = 1; }
    };
    // The header declares 8 data bytes, two more than it needs, so its end is at 8 + 8 = 16. The
    // position must reach that end even though the handler refused before the extra bytes were
    // skipped.
    TempFile file(cat({chunk("MThd", cat({be16(1), be16(1), be16(96), be16(0)})), mtrk({})}));
    Refusing reader(file.name());
    EXPECT_EQ(reader.readheader(), 0);
    EXPECT_EQ(reader.midipos(), 16);
}

TEST(MidiReaderHeader, OpenSetsInitialValues)
{
    TempFile file(mthd(1, 1, 96));
    Recorder reader(file.name());
    EXPECT_EQ(reader.options_, 0);
    // For these three fields -1 means not set yet, because 0 is a usable channel and a usable
    // percentage.
    EXPECT_EQ(reader.trackchannel_, -1);
    EXPECT_EQ(reader.percent_, -1);
    EXPECT_EQ(reader.runningstatus_, -1);
    EXPECT_EQ(reader.msperbeat_, 0);
    EXPECT_EQ(reader.failed_, 0);
    EXPECT_EQ(reader.midipos(), 0);
}

TEST(MidiReaderHeader, FindHeaderReach)
{
    struct Case {
        const char* what;
        std::size_t offset;
        unsigned char mode;
        std::int32_t found;
    };
    // The limits fit a search through two windows that overlap by three bytes, so that a name
    // lying across the border is not missed. The last place for four bytes in the first window is
    // 1024 - 4 = 1020; a second window starting at 1021 reaches 1021 + 1020 = 2041. One byte
    // further is out of reach unless the whole file is in memory.
    const Case cases[] = {
        {"window of 1024, offset 0", 0, MidiStream::readmode, 0},
        {"window of 1024, last offset of the first window", 1020, MidiStream::readmode, 1020},
        {"window of 1024, offset 2041", 2041, MidiStream::readmode, 2041},
        {"window of 1024, offset 2042", 2042, MidiStream::readmode, -1},
        {"whole file, offset 2042", 2042, MidiStream::loadmode, 2042},
        {"whole file, offset 30000", 30000, MidiStream::loadmode, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(cat({fill(c.offset, 'x'), mthd(1, 0, 96), fill(20, 'x')}));
        Recorder reader(file.name(), nullptr, c.mode);
        EXPECT_EQ(reader.findheader(), c.found);
        // A failed search must put the position back to the start, and a successful one leaves it
        // on the first byte of the name, so that readheader() can follow directly.
        EXPECT_EQ(reader.midipos(), c.found < 0 ? 0 : c.found);
        EXPECT_EQ(reader.readheader(), c.found < 0 ? 0 : 1);
    }
}

TEST(MidiReaderHeader, FindHeaderNeedsFourBytesInTheFile)
{
    // "MThd" cut off by the end of the file is not a header.
    TempFile file(cat({fill(1500, 'x'), text("MTh")}));
    // The cut-off name starts at 1500, well within the reach of 2041 measured above, so the
    // missing fourth byte is the sole reason for the -1.
    Recorder reader(file.name());
    EXPECT_EQ(reader.findheader(), -1);
    EXPECT_EQ(reader.midipos(), 0);
}

TEST(MidiReaderHeader, ReadVarLen)
{
    struct Case {
        Bytes bytes;
        std::uint32_t value;
        int size;
    };
    // Seven bits come from each byte, highest first, and a set top bit announces another byte. For
    // C0 80 00 that gives 0x40 shifted left by 14, which is 0x100000. Four bytes hold at most 28
    // bits, hence the largest value 0x0FFFFFFF.
    const Case cases[] = {
        {{0x00}, 0, 1},
        {{0x7F}, 0x7F, 1},
        {{0x81, 0x00}, 0x80, 2},
        {{0xC0, 0x80, 0x00}, 0x100000, 3},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, 4},
        {{0x81, 0x80, 0x80, 0x80, 0x00}, 0x200000, 4}, // ends after four bytes; the fifth is left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TempFile file(c.bytes);
        Recorder reader(file.name());
        EXPECT_EQ(reader.readvarlen(), c.value);
        EXPECT_EQ(reader.varlenbytes_, c.size);
        EXPECT_EQ(reader.midipos(), c.size);
        EXPECT_TRUE(reader.calls.empty());
    }
    // A number cut off after a continuing byte yields 0 rather than the bits read so far. Two
    // messages are logged for the one failure, and failed_ stays set.
    TempFile cut({0x81});
    Recorder reader(cut.name());
    EXPECT_EQ(reader.readvarlen(), 0u);
    EXPECT_EQ(reader.calls, (Calls{"error: unexpected end of file", "error: unexpected end of file"}));
    EXPECT_EQ(reader.failed_, 1);
}

TEST(MidiReaderHeader, PeekOverrideServesEveryRead)
{
    // Serves its own bytes instead of the file's zeros, and logs each request.
    struct Served : Recorder {
        using Recorder::Recorder;
        Bytes bytes{0x81, 0x80, 0x80, 0x80, 0x05, 0x90, 0x3C, 0x40, 0x3E, 0x00};
        const unsigned char* peek(std::uint16_t count) override
        {
            calls.push_back("peek " + std::to_string(midipos()) + " " + std::to_string(count));
            // Returning nullptr is how a peek() reports the end, so the size of these ten bytes
            // decides where reading stops, not the length of the file.
            return midipos() + count <= static_cast<std::int32_t>(bytes.size()) ? bytes.data() + midipos() : nullptr;
        }
    };
    // The file is longer than the served bytes and holds zeros alone, so a read that went around
    // peek() would return a 0 or run past position 10, and the log would lack its request.
    TempFile file(fill(20, 0));
    Served reader(file.name());
    EXPECT_EQ(reader.readvarlen(), 0x200000u);
    EXPECT_EQ(reader.readvarlen(), 5u);
    EXPECT_EQ(reader.readevent(100), 3);
    EXPECT_EQ(reader.readbytes(2)[0], 0x3E);
    EXPECT_EQ(reader.readbyte(), -1);
    // The status byte at 5 is asked for twice, once to look at it and once to take it; the two
    // data bytes then come in a single request.
    EXPECT_EQ(reader.calls, (Calls{"peek 0 1", "peek 1 1", "peek 2 1", "peek 3 1", "peek 4 1", "peek 5 1",
                                   "peek 5 1", "peek 6 2", "noteon 0 60 64", "peek 8 2", "peek 10 1",
                                   "error: unexpected end of file"}));
}

TEST(MidiReaderHeader, PeekOverrideServesAFinalClassParser)
{
    // A final class may instantiate the parser for itself, as the
    // converter's copier does; replacing peek() still serves every read.
    struct Served final : Recorder {
        using Recorder::Recorder;
        Bytes bytes{0x90, 0x3C, 0x40, 0x3E, 0x00};
        const unsigned char* peek(std::uint16_t count) override
        {
            calls.push_back("peek " + std::to_string(midipos()) + " " + std::to_string(count));
            return midipos() + count <= static_cast<std::int32_t>(bytes.size()) ? bytes.data() + midipos() : nullptr;
        }
        // Passing *this with its own final type lets the parser be instantiated for this class
        // instead of the base.
        std::int32_t readevent(std::int32_t trackend) override { return parseevent(*this, trackend); }
    };
    TempFile file(fill(20, 0));
    Served reader(file.name());
    EXPECT_EQ(reader.readevent(100), 3);
    // The byte at 3 is 3E, not a status, so it stays unread and the status 90 is used again. Its
    // velocity of 0 turns the note on into a note off, and the event counts 2 bytes instead of 3.
    EXPECT_EQ(reader.readevent(100), 2);
    EXPECT_EQ(reader.readevent(100), 0);
    EXPECT_EQ(reader.calls, (Calls{"peek 0 1", "peek 0 1", "peek 1 2", "noteon 0 60 64", "peek 3 1", "peek 3 2",
                                   "noteoff 0 62 0", "peek 5 1", "peek 5 1", "error: unexpected end of file"}));
}

TEST(MidiReaderHeader, NumbersAreBigEndian)
{
    TempFile file({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22});
    Recorder reader(file.name());
    EXPECT_EQ(reader.readlong(), 0x12345678u);
    EXPECT_EQ(reader.read24(), 0x9ABCDE);
    EXPECT_EQ(reader.readbyte(), 0xF0);
    EXPECT_EQ(reader.readword(), 0x1122);
    EXPECT_EQ(reader.midipos(), 10);
    EXPECT_TRUE(reader.calls.empty());
    // Past the end readbyte() gives -1, but the wider reads give 0, which is also a valid number.
    // A caller has to look at failed_ or trackstop_ to tell the two apart.
    EXPECT_EQ(reader.readbyte(), -1);
    EXPECT_EQ(reader.readword(), 0);
    EXPECT_EQ(reader.read24(), 0);
    EXPECT_EQ(reader.readlong(), 0u);
    EXPECT_EQ(reader.midipos(), 10);
    EXPECT_EQ(reader.calls, Calls(4, "error: unexpected end of file"));
    EXPECT_EQ(reader.failed_, 1);
    EXPECT_EQ(reader.trackstop_, 1);
}

TEST(MidiReaderHeader, RequestLargerThanTheBuffer)
{
    TempFile file(fill(3000, 0));
    Recorder reader(file.name());
    reader.seek(10);
    // The 2000 bytes do exist in the file but exceed the 1024-byte window. That is a warning and a
    // null pointer, not a failure: the position and both stop flags are untouched, so the caller
    // can still skip the data.
    EXPECT_EQ(reader.readbytes(2000), nullptr);
    EXPECT_EQ(reader.calls, Calls{"warning: midi event larger than internal bufsize ignored"});
    EXPECT_EQ(reader.midipos(), 10);
    EXPECT_EQ(reader.failed_, 0);
    EXPECT_EQ(reader.trackstop_, 0);
}

TEST(MidiReaderHeader, SeekAndSkip)
{
    TempFile file(fill(100, 0));
    Recorder reader(file.name());
    reader.seek(40);
    reader.seek(-5);
    EXPECT_EQ(reader.midipos(), 40);
    EXPECT_EQ(reader.skip(-1), 0);
    // From 40 a skip of 61 would end at 101, one past the 100 bytes, and is refused as a whole; 60
    // ends exactly at the end and is allowed.
    EXPECT_EQ(reader.skip(61), 0);
    EXPECT_EQ(reader.midipos(), 40);
    EXPECT_EQ(reader.skip(60), 1);
    EXPECT_EQ(reader.midipos(), 100);
    // The sum 100 + INT32_MAX does not fit 32 bits, so this fails if the limit is tested by adding
    // first.
    EXPECT_EQ(reader.skip(INT32_MAX), 0);
    reader.seek(500); // no check against the length
    EXPECT_EQ(reader.midipos(), 500);
    EXPECT_EQ(reader.peek(1), nullptr);
    EXPECT_TRUE(reader.calls.empty());
}

// A reader never writes its file, whatever mode it is given: only the
// whole-file load differs from the 1024-byte window.
TEST(MidiReaderOpen, EveryModeReads)
{
    struct Case {
        const char* what;
        unsigned char mode;
        bool passfile; // an open file passed in instead of the name
        std::uint16_t bufsize;
    };
    // The file is 14 + 8 + 8 = 30 bytes long. The track data start at 22 and the second event at
    // 26, which gives the progress values 22 * 100 / 30 = 73 and 26 * 100 / 30 = 86, both rounded
    // down.
    const Bytes bytes = smf(1, 96, {mtrk({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})});
    const std::uint16_t whole = static_cast<std::uint16_t>(bytes.size());
    const Case cases[] = {
        {"readmode by name", MidiStream::readmode, false, 1024},
        {"loadmode by name", MidiStream::loadmode, false, whole},
        {"writemode by name", MidiStream::writemode, false, 1024},
        {"unknown mode 7 by name", 7, false, 1024},
        {"unknown mode 255 by name", 255, false, 1024},
        {"readmode, file passed in", MidiStream::readmode, true, 1024},
        {"loadmode, file passed in", MidiStream::loadmode, true, whole},
        {"writemode, file passed in", MidiStream::writemode, true, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(bytes);
        {
            // Opened for update, so that a stray write would really reach the file and show up in
            // the comparison at the end.
            std::FILE* passed = c.passfile ? std::fopen(file.name(), "r+b") : nullptr;
            {
                Recorder reader(c.passfile ? nullptr : file.name(), passed, c.mode);
                EXPECT_EQ(reader.bufsize(), c.bufsize);
                EXPECT_EQ(reader.midilength(), static_cast<std::int32_t>(bytes.size()));
                EXPECT_EQ(reader.readmidi(), 1);
                EXPECT_EQ(reader.calls, (Calls{"header 1 1 96", "trackstart 1 8 0", "progress 73", "deltatime 0",
                                               "noteon 0 60 64", "progress 86", "deltatime 0", "endoftrack",
                                               "trackdone 1", "progress 100", "endofmidi"}));
            }
            // The caller keeps ownership of a file it passes in: the reader is already destroyed
            // here, and the file must still be open to be closed.
            if (passed)
                std::fclose(passed);
        }
        // Compared after the reader and the passed file are gone, when buffered output would have
        // been flushed.
        EXPECT_EQ(file.contents(), bytes);
    }
}

// readmidi() of a reader that has no file says which file and why, once.
TEST(MidiReaderOpen, UnattachedReadSaysWhy)
{
    TempFile plain(mthd(1, 0, 96));
    std::string missing;
    {
        // The object lives just long enough to lend its name; once the block ends, the case below
        // expects no file under it.
        TempFile gone;
        missing = gone.name();
    }
    const std::string underfile = std::string(plain.name()) + "/song.mid";
    struct Case {
        const char* what;
        const char* name;
        Calls expected;
    };
    // The reasons are the system's texts for ENOENT and ENOTDIR. A null name has no reason to
    // give, so its message names no file.
    const Case cases[] = {
        {"missing file", missing.c_str(), {"error: cannot open " + missing + ": No such file or directory"}},
        {"below a plain file", underfile.c_str(), {"error: cannot open " + underfile + ": Not a directory"}},
        {"empty name", "", {"error: cannot open : No such file or directory"}},
        {"no name", nullptr, {"error: no midi file to read"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder reader(c.name);
        errno = 0; // the reason is the one saved at open, not errno now
        EXPECT_EQ(reader.readmidi(), 0);
        EXPECT_EQ(reader.calls, c.expected);
    }
}

// The names of the option bits and stream modes keep the values files and
// programs were written against.
TEST(MidiReaderOpen, NamedOptionsAndModes)
{
    struct Case {
        const char* what;
        unsigned value;
        unsigned expected;
    };
    // The options are single bits from 0x0001 to 0x0400 and can be combined with |, while the
    // modes are plain numbers.
    const Case cases[] = {
        {"optcontrolchange", MidiReader::optcontrolchange, 0x0001},
        {"optskipevents", MidiReader::optskipevents, 0x0002},
        {"optgenericmeta", MidiReader::optgenericmeta, 0x0004},
        {"optnoresets", MidiReader::optnoresets, 0x0008},
        {"optrawnotes", MidiReader::optrawnotes, 0x0010},
        {"optrawkeypressure", MidiReader::optrawkeypressure, 0x0020},
        {"optrawcontrol", MidiReader::optrawcontrol, 0x0040},
        {"optrawprogram", MidiReader::optrawprogram, 0x0080},
        {"optrawchannelpressure", MidiReader::optrawchannelpressure, 0x0100},
        {"optrawpitchbend", MidiReader::optrawpitchbend, 0x0200},
        {"optraw", MidiReader::optraw, 0x0400},
        {"readmode", MidiStream::readmode, 0},
        {"loadmode", MidiStream::loadmode, 1},
        {"writemode", MidiStream::writemode, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.value, c.expected);
    }
}
