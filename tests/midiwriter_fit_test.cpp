// What the writer refuses so that every file it writes reads back as written:
// values beyond their fields, events that are not one event, framing out of
// order. Each case: the calls, the whole file, the warnings.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "smfkit/midiwriter.h"
#include "tests/writerbytes.h"

using writertest::Bytes;
using writertest::hex;
using writertest::TempFile;

namespace {

using Calls = std::function<void(MidiWriter&)>;

const std::string header = "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 "; // format 0, 1 track, 96
const std::string eot = "FF 2F 00";

// A chunk holding `events` (hex) and its end of track, delta `eotdelta`.
std::string chunk(const std::string& events, int eotdelta = 0)
{
    std::string body = events.empty() ? "" : events + " ";
    char delta[4];
    // One byte holds a delta up to 7F; a larger one would take several bytes, which this does not
    // build.
    std::snprintf(delta, sizeof delta, "%02X", eotdelta);
    body += std::string(delta) + " " + eot;
    // Each byte is two digits and a space, except that the last has no space, so n bytes take 3n -
    // 1 characters. For no events the body \"00 FF 2F 00\" has 11 characters, giving 4. Only the
    // lowest length byte is variable below, so a body may have at most 255 bytes.
    const std::size_t bytes = (body.size() + 1) / 3;
    char length[16];
    std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(bytes));
    return "4D 54 72 6B 00 00 00 " + std::string(length) + " " + body;
}

struct Case {
    const char* what;
    Calls calls;
    std::string expected;
    std::string messages;
};

std::string refusal(const char* call, const char* why = "value out of range")
{
    return std::string("warning: ") + call + ": " + why + ", not written\n";
}

void runfiles(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile out;
        testing::internal::CaptureStderr();
        {
            MidiWriter writer(out.name());
            c.calls(writer);
            writer.close();
            // A refusal is a warning and no write failure. The comparison of the whole stderr text
            // then fixes the number and the order of the warnings.
            EXPECT_EQ(writer.writefailed(), 0);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
        EXPECT_EQ(hex(out.contents()), c.expected);
    }
}

// The calls inside the one chunk of a format-0 file.
Calls intrack(const Calls& calls)
{
    // The calls are copied, so the returned function does not depend on how long the argument
    // lives. There is no endtrack() here: closing the writer adds the end of track that chunk()
    // expects.
    return [calls](MidiWriter& w) {
        w.writeheader(0, 1, 96);
        w.begintrack();
        calls(w);
    };
}

} // namespace

TEST(MidiWriterFit, ValuesBeyondTheirFieldsAreRefused)
{
    const unsigned char text[] = {'a'};
    // A refused call leaves nothing behind, not even its delta, hence the many empty chunks. Calls
    // that pass in the same row show where the limit lies: controller 0x80 is written as it is,
    // while 0x100 no longer fits a byte. Pitch bend 0x3FFF is split into two 7-bit halves, 7F 7F.
    // volume() is refused under the name controlchange, through which it writes.
    runfiles({
        {"velocity 300", intrack([](MidiWriter& w) { w.noteon(0, 60, 300); }), header + chunk(""),
         refusal("noteon")},
        {"negative note", intrack([](MidiWriter& w) { w.noteoff(0, -1, 0); }), header + chunk(""),
         refusal("noteoff")},
        {"key pressure 256", intrack([](MidiWriter& w) { w.keypressure(0, 60, 256); }), header + chunk(""),
         refusal("keypressure")},
        {"controller 128 passes, 0x100 does not",
         intrack([](MidiWriter& w) { w.controlchange(1, 0x80, 1); w.controlchange(1, 0x100, 1); }),
         header + chunk("00 B1 80 01"), refusal("controlchange")},
        {"volume through controlchange", intrack([](MidiWriter& w) { w.volume(0, 1000); }), header + chunk(""),
         refusal("controlchange")},
        {"program 0x1FF", intrack([](MidiWriter& w) { w.programchange(0, 0x1FF); }), header + chunk(""),
         refusal("programchange")},
        {"channel pressure -3", intrack([](MidiWriter& w) { w.channelpressure(0, -3); }), header + chunk(""),
         refusal("channelpressure")},
        {"pitch bend 20000, 0x3FFF passes",
         intrack([](MidiWriter& w) { w.pitchbend(0, 20000); w.pitchbend(0, 0x3FFF); }),
         header + chunk("00 E0 7F 7F"), refusal("pitchbend")},
        {"song position 0x4000", intrack([](MidiWriter& w) { w.songposition(0x4000); }), header + chunk(""),
         refusal("songposition")},
        {"tempo -5, 0 and 0x1000000; 1 and 0xFFFFFF pass",
         intrack([](MidiWriter& w) {
             // Tempo has three bytes, so 0xFFFFFF is the largest value and 0x1000000 would need a
             // fourth. Zero is refused like a negative value, and 1 is the smallest that passes.
             w.tempo(-5);
             w.tempo(0);
             w.tempo(0x1000000);
             w.tempo(1);
             w.tempo(0xFFFFFF);
         }),
         header + chunk("00 FF 51 03 00 00 01 00 FF 51 03 FF FF FF"),
         refusal("tempo") + refusal("tempo") + refusal("tempo")},
        {"key signature 100, 5; -7 minor passes",
         intrack([](MidiWriter& w) {
             // Both arguments are wrong here, yet one call gives one warning. The next two each
             // break a single limit: 8 is one past 7, and mode 2 is past 1. The -7 that passes is
             // written in two's complement as 256 - 7 = F9.
             w.keysignature(100, 5);
             w.keysignature(8, 0);
             w.keysignature(0, 2);
             w.keysignature(-7, 1);
         }),
         header + chunk("00 FF 59 02 F9 01"),
         refusal("keysignature") + refusal("keysignature") + refusal("keysignature")},
        {"time signature numerator 256", intrack([](MidiWriter& w) { w.timesignature(256, 4, 24, 8); }),
         header + chunk(""), refusal("timesignature")},
        {"smpte minutes -1", intrack([](MidiWriter& w) { w.smpteoffset(0, 0, -1, 0, 0, 0); }), header + chunk(""),
         refusal("smpteoffset")},
        {"midi port 0x102", intrack([](MidiWriter& w) { w.midiport(0x102); }), header + chunk(""),
         refusal("midiport")},
        {"channel prefix -1", intrack([](MidiWriter& w) { w.channelprefix(-1); }), header + chunk(""),
         refusal("channelprefix")},
        {"meta type 0x100", intrack([&](MidiWriter& w) { w.metaevent(0x100, 1, text); }), header + chunk(""),
         refusal("metaevent")},
    });
}

TEST(MidiWriterFit, EventsThatAreNotOneEventAreRefused)
{
    const unsigned char data[] = {0x3C, 0x40, 0x00, 0x00, 0x00};
    const unsigned char meta[] = {0x01, 0x02, 'h', 'i'};
    // Type 01, length 02 and two text bytes make an event of 4 bytes after the status. The extra
    // 05 means that a request for 5 finds enough data in the file, so it is refused only because
    // the length field disagrees.
    TempFile source(Bytes{0x01, 0x02, 'h', 'i', 0x05});
    std::FILE* file = std::fopen(source.name(), "rb");
    ASSERT_NE(file, nullptr);
    // The count excludes the status byte: 90 needs two, C0 one, F6 none. The reasons differ: a
    // status that is no status byte is out of range, a count that does not suit the status is
    // malformed, and a count above zero with a null pointer lacks data. F6 with null and count 0
    // passes.
    runfiles({
        {"rawevent FF without bytes", intrack([&](MidiWriter& w) { w.rawevent(0xFF, 0, data); }), header + chunk(""),
         refusal("rawevent", "malformed event")},
        {"raweventfile FF of length -1",
         intrack([&](MidiWriter& w) { w.raweventfile(0xFF, file, 0, -1); }), header + chunk(""),
         refusal("raweventfile", "malformed event")},
        {"raweventfile FF whose length field disagrees",
         intrack([&](MidiWriter& w) { w.raweventfile(0xFF, file, 0, 5); w.raweventfile(0xFF, file, 0, 4); }),
         header + chunk("00 FF 01 02 68 69"), refusal("raweventfile", "malformed event")},
        {"note with one data byte", intrack([&](MidiWriter& w) { w.rawevent(0x90, 1, data); }), header + chunk(""),
         refusal("rawevent", "malformed event")},
        {"program change with two", intrack([&](MidiWriter& w) { w.rawevent(0xC0, 2, data); }), header + chunk(""),
         refusal("rawevent", "malformed event")},
        {"data byte as status", intrack([&](MidiWriter& w) { w.rawevent(0x40, 2, data); }), header + chunk(""),
         refusal("rawevent")},
        {"status 0x1234", intrack([&](MidiWriter& w) { w.rawevent(0x1234, 2, data); }), header + chunk(""),
         refusal("rawevent")},
        {"undefined status F4", intrack([&](MidiWriter& w) { w.rawevent(0xF4, 0, data); }), header + chunk(""),
         refusal("rawevent", "malformed event")},
        {"length without data", intrack([](MidiWriter& w) { w.rawevent(0x90, 2, nullptr); }), header + chunk(""),
         refusal("rawevent", "data missing")},
        {"meta event length without data", intrack([](MidiWriter& w) { w.metaevent(1, 5, nullptr); }),
         header + chunk(""), refusal("metaevent", "data missing")},
        {"well-formed raw events pass",
         intrack([&](MidiWriter& w) {
             w.rawevent(0x90, 2, data);
             w.rawevent(0xC0, 1, data);
             w.rawevent(0xFF, 4, meta);
             w.rawevent(0xF6, 0, nullptr);
         }),
         header + chunk("00 90 3C 40 00 C0 3C 00 FF 01 02 68 69 00 F6"), ""},
    });
    std::fclose(file);
}

TEST(MidiWriterFit, LongSystemExclusiveKeepsItsLength)
{
    std::vector<unsigned char> message(70000, 0x11);
    // sysex() is given no length, so it has to find the end by this F7; without it the search
    // would run past the vector. The message is longer than 65535 bytes, so a 16-bit length would
    // be cut to 4464.
    message.back() = 0xF7;
    TempFile out;
    {
        MidiWriter writer(out.name());
        writer.writeheader(0, 1, 96);
        writer.begintrack();
        writer.sysex(0, message.data());
    }
    const Bytes file = out.contents();
    // delta 00, F0, length 70000 as 84 A2 70, the message, end of track.
    ASSERT_EQ(file.size(), 14 + 8 + 2 + 3 + 70000 + 4u);
    // 70000 is 4 * 16384 + 34 * 128 + 112. All groups of seven bits but the last carry the top
    // bit: 04 becomes 84, 22 becomes A2, and 70 stays.
    EXPECT_EQ(hex(Bytes(file.begin() + 22, file.begin() + 27)), "00 F0 84 A2 70");
    EXPECT_EQ(file[27 + 69999], 0xF7);
}

TEST(MidiWriterFit, FramingInAnyOrderStaysReadable)
{
    const std::string chunkafter = "warning: event after the end of track, not written\n";
    // The header's track count follows the chunks really begun, not the number announced: five
    // announced and none begun gives 00 00, one announced and two begun gives 00 02. A header that
    // comes after a chunk is refused, as it belongs at the start of the file.
    runfiles({
        {"chunk without header", [](MidiWriter& w) { w.begintrack(); w.noteon(0, 60, 100); },
         chunk("00 90 3C 64"), ""},
        {"header after a chunk is refused",
         [](MidiWriter& w) { w.begintrack(); w.endtrack(); w.writeheader(0, 1, 96); }, chunk(""),
         "warning: writeheader after a track chunk, not written\n"},
        {"announced chunks that never come",
         [](MidiWriter& w) { w.writeheader(1, 5, 96); }, "4D 54 68 64 00 00 00 06 00 01 00 00 00 60", ""},
        {"events after endoftrack",
         intrack([](MidiWriter& w) {
             // The chunk is already ended here, so both later events are refused with a warning
             // each, and closing must not add a second end of track.
             w.endoftrack();
             w.noteon(0, 60, 100);
             w.tempo(500000);
         }),
         header + chunk(""), chunkafter + chunkafter},
        {"format 0 with a second chunk warns",
         [](MidiWriter& w) {
             w.writeheader(0, 1, 96);
             w.begintrack();
             // This ends the first chunk before it begins the next, so both are complete. Unlike a
             // refusal, the warning does not keep the chunk out of the file.
             w.begintrack();
         },
         "4D 54 68 64 00 00 00 06 00 00 00 02 00 60 " + chunk("") + " " + chunk(""),
         "warning: second track chunk in a format-0 file\n"},
    });
}

TEST(MidiWriterFit, TrackCountBeyond32767)
{
    TempFile out;
    testing::internal::CaptureStderr();
    {
        MidiWriter writer(out.name());
        writer.writeheader(1, 0, 96);
        // The count field has 16 bits, so 65535 chunks fit and the last of these calls is refused.
        // Each empty chunk takes 12 bytes, 8 for its head and 4 for its end of track, which gives
        // 786434 bytes with the header.
        for (int i = 0; i < 65536; ++i)
            writer.begintrack();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning: more than 65535 track chunks, chunk not begun\n");
    const Bytes file = out.contents();
    EXPECT_EQ(hex(Bytes(file.begin() + 10, file.begin() + 12)), "FF FF");
    EXPECT_EQ(file.size(), 14 + 65535 * 12u);
}
