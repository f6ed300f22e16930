#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

#include "smfkit/mergedreader.h"
#include "tests/recorder.h"
#include "tests/smfbytes.h"

// Every truncation and every single-byte change of a small valid file must
// be read to an end without a crash, a hang or a sanitizer report. The
// recorder reads every byte handed to a handler, and the whole-file mode
// gives a buffer of exactly the file's size, so a pointer that does not
// cover its length is caught.

namespace {

Bytes samplefile()
{
    const Bytes track1{
        0x00, 0xFF, 0x03, 0x04, 'T', 'e', 's', 't',             // track name
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,               // tempo
        0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,         // time signature
        0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01,                     // key signature
        0x00, 0xFF, 0x54, 0x05, 0x61, 0x02, 0x03, 0x04, 0x05,   // SMPTE offset
        0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,         // GM system on
        0x00, 0xF0, 0x7E, 0x00, 0xF7,                           // sysex without length
        0x00, 0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x0C, // RPN 0
        0x00, 0xC0, 0x05,                                       // program change
        0x60, 0x90, 0x3C, 0x40,                                 // note on
        0x30, 0x3E, 0x40,                                       // running status
        0x00, 0xE0, 0x00, 0x40,                                 // pitch bend
        0x00, 0xA0, 0x3C, 0x10,                                 // key pressure
        0x00, 0xD0, 0x20,                                       // channel pressure
        0x00, 0xF2, 0x01, 0x02,                                 // song position
        0x00, 0xF3, 0x01,                                       // song select
        0x00, 0xF8,                                             // timing clock
        0x00, 0xFF, 0x7F, 0x02, 0x01, 0x02,                     // sequencer specific
        0x00, 0xFF, 0x2F, 0x00,                                 // end of track
    };
    const Bytes track2{
        0x00, 0x99, 0x24, 0x40, 0x10, 0x89, 0x24, 0x00, 0x00, 0xFF, 0x2F, 0x00,
    };
    return smf(1, 96, {mtrk(track1), mtrk(track2)});
}

// Rewrites the open file with the bytes.
void rewrite(std::FILE* f, const Bytes& bytes)
{
    std::rewind(f);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::fflush(f);
    if (ftruncate(fileno(f), static_cast<off_t>(bytes.size())) != 0)
        std::abort();
}

void readall(std::FILE* f, const Bytes& bytes)
{
    // Everything raw, and without the reset recognition.
    const std::uint16_t allraw = MidiReader::optnoresets | MidiReader::optrawnotes | MidiReader::optrawkeypressure |
                                 MidiReader::optrawcontrol | MidiReader::optrawprogram |
                                 MidiReader::optrawchannelpressure | MidiReader::optrawpitchbend | MidiReader::optraw;
    const std::uint16_t optionsets[] = {0, copieroptions, allraw,
                                        MidiReader::optcontrolchange | MidiReader::optgenericmeta};
    for (unsigned char mode : {MidiStream::readmode, MidiStream::loadmode}) {
        for (std::uint16_t options : optionsets) {
            Recorder reader(nullptr, f, mode);
            reader.options_ = options;
            reader.readmidi();
        }
    }
    // Event by event, as the converter's copiers read: from the first track's
    // data to the end of the file, each event must move the position on.
    Recorder reader(nullptr, f, MidiStream::loadmode);
    reader.options_ = copieroptions;
    const std::int32_t end = static_cast<std::int32_t>(bytes.size());
    reader.seek(22);
    while (reader.midipos() < end) {
        const std::int32_t before = reader.midipos();
        reader.readvarlen();
        if (reader.readevent(end) <= 0)
            break;
        ASSERT_GT(reader.midipos(), before);
    }
}

} // namespace

TEST(MidiReaderRobust, SampleIsValid)
{
    TempFile file(samplefile());
    Recorder reader(file.name());
    EXPECT_EQ(reader.readmidi(), 1);
    for (const std::string& call : reader.calls) {
        EXPECT_EQ(call.find("error"), std::string::npos) << call;
        EXPECT_EQ(call.find("warning"), std::string::npos) << call;
    }
    EXPECT_EQ(reader.calls.back(), "endofmidi");
}

TEST(MidiReaderRobust, EveryTruncation)
{
    const Bytes sample = samplefile();
    std::FILE* f = anonymousfile();
    ASSERT_NE(f, nullptr);
    for (std::size_t size = 0; size <= sample.size(); ++size) {
        SCOPED_TRACE(size);
        Bytes cut(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(size));
        rewrite(f, cut);
        readall(f, cut);
    }
    std::fclose(f);
}

TEST(MidiReaderRobust, EverySingleByteChange)
{
    const Bytes sample = samplefile();
    std::FILE* f = anonymousfile();
    ASSERT_NE(f, nullptr);
    for (std::size_t pos = 0; pos < sample.size(); ++pos) {
        for (int value = 0; value < 256; ++value) {
            if (value == sample[pos])
                continue;
            SCOPED_TRACE(std::to_string(pos) + " " + std::to_string(value));
            Bytes changed = sample;
            changed[pos] = static_cast<unsigned char>(value);
            rewrite(f, changed);
            readall(f, changed);
        }
    }
    std::fclose(f);
}

// A warning handler can tell where the reader is: file, track, tick and the
// event's byte position, in the plain and the merged reader alike.
TEST(MidiReaderRobust, WarningsKnowWhereTheReaderIs)
{
    // Track 2: a note with note number 0x80 at tick 30, at byte 14 + 12 + 8 + 1.
    const Bytes file = smf(1, 96, {mtrk({0x00, 0xFF, 0x2F, 0x00}), mtrk({0x1E, 0x90, 0x80, 0x40, 0x00, 0xFF, 0x2F, 0x00})});
    struct Where : public MergedReader {
        using MergedReader::MergedReader;
        bool merged = false;
        std::vector<std::string> seen;
        void warning(const char* message) override
        {
            seen.push_back(std::string(message) + " track " + std::to_string(tracknumber_) + " tick " +
                           std::to_string(abstime_) + " at " + std::to_string(eventstart_) +
                           (filename() ? " named" : ""));
        }
        int read() { return merged ? MergedReader::readmidi() : MidiReader::readmidi(); }
    };
    for (bool merged : {false, true}) {
        SCOPED_TRACE(merged ? "merged" : "plain");
        TempFile tmp(file);
        Where reader(tmp.name());
        reader.merged = merged;
        EXPECT_EQ(reader.read(), 1);
        EXPECT_EQ(reader.seen, std::vector<std::string>{"invalid note value used track 2 tick 30 at 35 named"});
    }
}
