/*
 * Checks the writer byte by byte: calls go to a MidiWriter on a temporary file, and the contents
 * are compared as hex text with the bytes expected. writefile() yields the whole file;
 * trackevents() wraps the calls in a one-track file, checks the frame and returns just the events
 * between; runcases() feeds tables of calls to it and compares standard error as well. The writer
 * has to be destroyed before its file is read, because closing adds the end of track and patches
 * the chunk length and track count. The last tests call the system exclusive length functions
 * directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "smfkit/midiwriter.h"
#include "tests/writerbytes.h"

using writertest::Bytes;
using writertest::hex;
using writertest::repeat;
using writertest::Source;
using writertest::TempFile;

namespace {

using Calls = std::function<void(MidiWriter&)>;

const char* const emptyfile = "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 " // MThd, 6, format 0, 1 track, 96
                              "4D 54 72 6B 00 00 00 04 00 FF 2F 00";        // MTrk, 4, end of track
// FF FF FF 7F is the largest delta time four bytes can hold. A longer pause is cut into such
// events, which make no sound and only carry the time; the type 01 event has length 0.
const char* const filler = "FF FF FF 7F FF 01 00"; // empty text event carrying 0x0FFFFFFF ticks
// Printed once for each deltatime() call of 0x05000000 ticks or more, judged by the ticks of that
// call and not by the sum pending.
const char* const pausewarning = "warning: generating unrealistic large pause\n";

// The whole file the calls write.
Bytes writefile(const Calls& calls)
{
    TempFile out;
    {
        MidiWriter writer(out.name());
        calls(writer);
    }
    return out.contents();
}

// The events the calls write into the single chunk of a format-0 file, with
// the chunk's closing 00 FF 2F 00 checked and left out.
std::string trackevents(const Calls& calls)
{
    // No endtrack() is called: the writer's destruction closes the chunk, so the cases may leave
    // their track open. A case that begins a second chunk would break the checks below.
    Bytes file = writefile([&](MidiWriter& writer) {
        writer.writeheader(0, 1, 96);
        writer.begintrack();
        calls(writer);
    });
    // 14 header bytes, 8 of chunk head and 4 of end of track make 26. Below that the iterators and
    // indexes further down would leave the vector. ADD_FAILURE() does not leave the function,
    // hence the return.
    if (file.size() < 26) {
        ADD_FAILURE() << "short file: " << hex(file);
        return {};
    }
    EXPECT_EQ(hex(Bytes(file.begin(), file.begin() + 18)), "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B");
    // Big-endian length. The first byte is widened to unsigned 32 bits before the shift by 24, as
    // a byte of 0x80 or more would not fit a signed int there; the others fit an int.
    std::uint32_t length = (std::uint32_t{file[18]} << 24) | (file[19] << 16) | (file[20] << 8) | file[21];
    // 22 bytes, the file header and the chunk's own type and length fields, are not counted in the
    // chunk length. An empty track in a file of 26 bytes gives 4.
    EXPECT_EQ(length, file.size() - 22) << "chunk length";
    EXPECT_EQ(hex(Bytes(file.end() - 4, file.end())), "00 FF 2F 00");
    return hex(Bytes(file.begin() + 22, file.end() - 4));
}

// Sets the library-wide running-status switch for one scope.
struct RunningStatus {
    explicit RunningStatus(std::int16_t on) { userunningstatus = on; }
    // Restores 1, the setting the other tests expect, not the value found before; nested scopes
    // would therefore switch it on early.
    ~RunningStatus() { userunningstatus = 1; }
};

struct EventCase {
    const char* what;
    Calls calls;
    std::string expected;
    // Empty by default, so a case that gives no messages also demands that the writer stays
    // silent.
    std::string messages = ""; // what is printed on standard error
};

void runcases(const std::vector<EventCase>& cases)
{
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Capturing starts before the writer exists and ends after its destruction, so messages
        // from closing are included. They are compared as a whole: number and order count.
        testing::internal::CaptureStderr();
        std::string events = trackevents(c.calls);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
        EXPECT_EQ(events, c.expected);
    }
}

Bytes sysexbody(int count) // `count` data bytes then F7
{
    Bytes bytes(count, 0x01);
    bytes.push_back(0xF7);
    return bytes;
}

} // namespace

TEST(MidiWriterFraming, WholeFiles)
{
    struct Case {
        const char* what;
        Calls calls;
        std::string expected;
    };
    // The count given to writeheader() is provisional and is overwritten on closing: 7 announced
    // and one chunk begun gives 00 01, none begun gives 00 00. Time waiting when a chunk ends goes
    // to the end of track. 0x10000000 ticks exceed four bytes by one, so a filler takes 0x0FFFFFFF
    // and the end of track 01; the chunk length is 7 + 4 = 0x0B.
    const std::vector<Case> cases = {
        {"empty track", [](MidiWriter& w) { w.writeheader(0, 1, 96); w.begintrack(); w.endtrack(); }, emptyfile},
        {"destruction closes the open chunk", [](MidiWriter& w) { w.writeheader(0, 1, 96); w.begintrack(); },
         emptyfile},
        {"second endtrack writes nothing",
         [](MidiWriter& w) { w.writeheader(0, 1, 96); w.begintrack(); w.endtrack(); w.endtrack(); }, emptyfile},
        {"track count becomes the chunks begun",
         [](MidiWriter& w) {
             w.writeheader(1, 1, 96);
             w.begintrack();
             w.noteon(0, 60, 100);
             w.begintrack(); // closes the first chunk
             w.noteon(0, 60, 100);
         },
         "4D 54 68 64 00 00 00 06 00 01 00 02 00 60 "
         "4D 54 72 6B 00 00 00 08 00 90 3C 64 00 FF 2F 00 "
         "4D 54 72 6B 00 00 00 08 00 90 3C 64 00 FF 2F 00"},
        {"announced count replaced by one chunk",
         [](MidiWriter& w) { w.writeheader(1, 7, 480); w.begintrack(); },
         "4D 54 68 64 00 00 00 06 00 01 00 01 01 E0 4D 54 72 6B 00 00 00 04 00 FF 2F 00"},
        {"header without chunks announces none",
         [](MidiWriter& w) { w.writeheader(0, 3, 96); }, "4D 54 68 64 00 00 00 06 00 00 00 00 00 60"},
        {"delta before begintrack is dropped",
         [](MidiWriter& w) { w.writeheader(0, 1, 96); w.deltatime(50); w.begintrack(); w.tunerequest(); },
         "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00 06 00 F6 00 FF 2F 00"},
        {"pending delta goes to the end of track",
         [](MidiWriter& w) { w.writeheader(0, 1, 96); w.begintrack(); w.deltatime(5); w.endtrack(); },
         "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00 04 05 FF 2F 00"},
        {"end of track written once",
         [](MidiWriter& w) {
             w.writeheader(0, 1, 96);
             w.begintrack();
             w.endoftrack();
             // Time after the end of track has no event to go to. It is dropped, and neither the
             // second endoftrack() nor endtrack() writes another FF 2F 00.
             w.deltatime(5);
             w.endoftrack();
             w.endtrack();
         },
         emptyfile},
        {"filler before the end of track",
         [](MidiWriter& w) { w.writeheader(0, 1, 96); w.begintrack(); w.deltatime(0x10000000); },
         "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00 0B " + std::string(filler) +
             " 01 FF 2F 00"},
        {"events outside a chunk are not written",
         [](MidiWriter& w) { w.writeheader(0, 0, 96); w.deltatime(0x10000000); w.tunerequest(); },
         "4D 54 68 64 00 00 00 06 00 00 00 00 00 60"},
        {"end of track through metaevent ends the track",
         [](MidiWriter& w) {
             w.writeheader(0, 1, 96);
             w.begintrack();
             w.deltatime(3);
             // Type 2F is handled as endoftrack(): it takes the pending 3 ticks, and closing the
             // file adds no second end of track, so the chunk length stays 4.
             w.metaevent(0x2F, 0, nullptr);
         },
         "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00 04 03 FF 2F 00"},
        {"huge delta after the end of track is not written",
         [](MidiWriter& w) {
             w.writeheader(0, 1, 96);
             w.begintrack();
             w.endoftrack();
             w.deltatime(0x20000000);
         },
         emptyfile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        EXPECT_EQ(hex(writefile(c.calls)), c.expected);
        testing::internal::GetCapturedStderr();
    }
}

TEST(MidiWriterFraming, EventsOutsideAChunkAreRefused)
{
    const std::string header = "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 ";
    const std::string refused = "warning: event outside a track chunk, not written\n";
    // Sixteen bytes are longer than a 14-byte header. A track count patched without a header would
    // land on bytes 10 and 11 and replace AA AA there.
    const Bytes own(16, 0xAA);
    struct Case {
        const char* what;
        Calls calls;
        std::string expected;
        std::string messages;
    };
    // Each refused call prints its own warning, so the number of repetitions equals the number of
    // refused calls. Refusal leaves the file alone: begintrack() afterwards gives the same bytes
    // as an empty track.
    const std::vector<Case> cases = {
        {"note before begintrack",
         [](MidiWriter& w) { w.writeheader(0, 1, 96); w.noteon(0, 60, 100); w.begintrack(); }, emptyfile, refused},
        {"meta event and sysex before begintrack",
         [](MidiWriter& w) {
             const unsigned char data[] = {0x41, 0xF7};
             w.writeheader(0, 1, 96);
             w.metaevent(0x01, 2, data);
             w.sysex(2, data);
             w.tempo(500000);
             w.begintrack();
         },
         emptyfile, refused + refused + refused},
        {"events after endtrack",
         [](MidiWriter& w) {
             w.writeheader(0, 1, 96);
             w.begintrack();
             w.endtrack();
             w.controlchange(0, 7, 100);
             w.endoftrack();
             w.rawevent(0xF6, 0, nullptr);
         },
         emptyfile, refused + refused + refused},
        {"events with no header and no chunk",
         [](MidiWriter& w) { w.noteon(0, 60, 100); w.timingclock(); }, "", refused + refused},
        {"close without a header patches no track count",
         [&](MidiWriter& w) { w.writebytes(static_cast<std::uint16_t>(own.size()), own.data()); w.begintrack(); },
         repeat("AA", 16) + " 4D 54 72 6B 00 00 00 04 00 FF 2F 00", ""},
        {"endtrack without a chunk writes nothing", [](MidiWriter& w) { w.endtrack(); }, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        EXPECT_EQ(hex(writefile(c.calls)), c.expected);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    }
}

TEST(MidiWriterFraming, EachChunkStartsWithoutRunningStatus)
{
    // The last channel status of the first chunk is 90, the same as the first of the second, yet
    // 90 has to be written again: running status does not carry over between tracks.
    EXPECT_EQ(hex(writefile([](MidiWriter& w) {
                  w.writeheader(1, 2, 96);
                  w.begintrack();
                  w.noteon(0, 60, 100);
                  w.endtrack();
                  w.begintrack();
                  w.noteon(0, 60, 100);
                  w.endtrack();
              })),
              "4D 54 68 64 00 00 00 06 00 01 00 02 00 60 "
              "4D 54 72 6B 00 00 00 08 00 90 3C 64 00 FF 2F 00 "
              "4D 54 72 6B 00 00 00 08 00 90 3C 64 00 FF 2F 00");
}

TEST(MidiWriterFraming, ChunksLongerThanTheWriteWindow)
{
    // Two chunks of several windows each: both lengths and the track count
    // are patched behind data already written out.
    Bytes file = writefile([](MidiWriter& w) {
        w.writeheader(1, 1, 96);
        for (int track = 0; track < 2; ++track) {
            w.begintrack();
            for (int i = 0; i < 700; ++i) {
                w.deltatime(1);
                w.noteon(track, 60, 100);
            }
        }
    });
    // Chunk head 8, first note 4 as 01 90 3C 64, then 699 notes of 3 bytes under running status,
    // end of track 4: 2113 bytes. Without the head the length field holds 2105, 0x0839, and the
    // second chunk starts at 14 + 2113 = 2127.
    const std::size_t chunk = 8 + 4 + 699 * 3 + 4;
    ASSERT_EQ(file.size(), 14 + 2 * chunk);
    EXPECT_EQ(hex(Bytes(file.begin() + 10, file.begin() + 12)), "00 02");
    for (std::size_t at : {std::size_t{14}, 14 + chunk}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(hex(Bytes(file.begin() + at, file.begin() + at + 12)), at == 14
                      ? "4D 54 72 6B 00 00 08 39 01 90 3C 64"
                      : "4D 54 72 6B 00 00 08 39 01 91 3C 64");
        EXPECT_EQ(hex(Bytes(file.begin() + at + chunk - 7, file.begin() + at + chunk)), "01 3C 64 00 FF 2F 00");
    }
}

TEST(MidiWriterFraming, WritePositionFollowsTheData)
{
    TempFile out;
    MidiWriter w(out.name());
    EXPECT_EQ(w.writepos(), 0);
    w.writeheader(0, 1, 96);
    EXPECT_EQ(w.writepos(), 14);
    w.begintrack();
    w.noteon(0, 60, 100);
    EXPECT_EQ(w.writepos(), 26);
    w.endtrack();
    EXPECT_EQ(w.writepos(), 30);
    // Closing the chunk writes its length further back, and the position must return to the end
    // afterwards, so both calls give 30.
    EXPECT_EQ(w.midilength(), 30);
}

TEST(MidiWriterPrimitives, Bytes)
{
    // These calls put bytes into the chunk without a delta time, so no leading 00 is expected. A
    // variable-length number holds seven bits per byte, with the top bit set on all but the last:
    // 0x80 is 1 and 0, giving 81 00. Values over 0x0FFFFFFF are held at four bytes. writestatus()
    // leaves out a repeated 90 but writes a repeated A0.
    runcases({
        {"varlen 0", [](MidiWriter& w) { w.writevarlen(0); }, "00"},
        {"varlen 7F", [](MidiWriter& w) { w.writevarlen(0x7F); }, "7F"},
        {"varlen 80", [](MidiWriter& w) { w.writevarlen(0x80); }, "81 00"},
        {"varlen 3FFF", [](MidiWriter& w) { w.writevarlen(0x3FFF); }, "FF 7F"},
        {"varlen 4000", [](MidiWriter& w) { w.writevarlen(0x4000); }, "81 80 00"},
        {"varlen 0FFFFFFF", [](MidiWriter& w) { w.writevarlen(0x0FFFFFFF); }, "FF FF FF 7F"},
        {"varlen beyond four bytes saturates", [](MidiWriter& w) { w.writevarlen(0xFFFFFFFF); }, "FF FF FF 7F"},
        {"byte keeps the low 8 bits", [](MidiWriter& w) { w.writebyte(0x1A5); }, "A5"},
        {"word", [](MidiWriter& w) { w.writeword(0x1234); }, "12 34"},
        {"long", [](MidiWriter& w) { w.writelong(0x12345678); }, "12 34 56 78"},
        {"no bytes",
         [](MidiWriter& w) {
             const unsigned char data[] = {1};
             w.writebytes(0, data);
             w.writebytes(3, nullptr);
         },
         ""},
        {"status outside note messages always written",
         [](MidiWriter& w) { w.writestatus(0xA0); w.writestatus(0xA0); w.writestatus(0x90); w.writestatus(0x90); },
         "A0 A0 90"},
        {"copyfile",
         [](MidiWriter& w) {
             Source s({0x10, 0x11, 0x12, 0x13, 0x14});
             w.copyfile(s.file(), 1, 3);
         },
         "11 12 13"},
        {"copyfile in blocks",
         [](MidiWriter& w) {
             Source s(Bytes(600, 0x55));
             w.copyfile(s.file(), 0, 600);
         },
         repeat("55", 600)},
        {"copyfile stops at the end of the file",
         [](MidiWriter& w) {
             // The count is an upper limit: from position 1 of two bytes just 11 remains.
             Source s({0x10, 0x11});
             w.copyfile(s.file(), 1, 0x7FFFFFFF);
         },
         "11"},
        {"copyfile from a negative position",
         [](MidiWriter& w) {
             Source s({0x10, 0x11});
             w.copyfile(s.file(), -1, 2);
         },
         ""},
    });
}

TEST(MidiWriterDelta, Times)
{
    // Time collects in the writer and is written with the next event. 0x05000000 is the first
    // value that warns. Two calls of 0xFFFFFFFF add up to more than 32 bits: each is 16 times
    // 0x0FFFFFFF plus 15, so 32 fillers and 30 ticks, 1E, come out. A filler is a meta event and
    // so ends running status: the note after it repeats its status, and a note off with velocity 0
    // goes back to 80.
    runcases({
        {"no delta gives 00", [](MidiWriter& w) { w.tunerequest(); }, "00 F6"},
        {"deltas add up", [](MidiWriter& w) { w.deltatime(10); w.deltatime(20); w.tunerequest(); }, "1E F6"},
        {"below the pause limit", [](MidiWriter& w) { w.deltatime(0x04FFFFFF); w.tunerequest(); }, "A7 FF FF 7F F6"},
        {"pause limit warns", [](MidiWriter& w) { w.deltatime(0x05000000); w.tunerequest(); }, "A8 80 80 00 F6",
         pausewarning},
        {"largest delta", [](MidiWriter& w) { w.deltatime(0x0FFFFFFF); w.tunerequest(); }, "FF FF FF 7F F6",
         pausewarning},
        {"beyond four bytes: one filler",
         [](MidiWriter& w) { w.deltatime(0x10000000); w.tunerequest(); }, std::string(filler) + " 01 F6",
         pausewarning},
        {"small deltas adding up beyond four bytes",
         [](MidiWriter& w) {
             // Each call stays under the warning limit, so nothing is printed, but the sum
             // 0x13FFFFFC needs a filler. What is left, 0x03FFFFFD, becomes 9F FF FF 7D.
             w.deltatime(0x04FFFFFF);
             w.deltatime(0x04FFFFFF);
             w.deltatime(0x04FFFFFF);
             w.deltatime(0x04FFFFFF);
             w.tunerequest();
         },
         std::string(filler) + " 9F FF FF 7D F6"},
        {"exactly two fillers' worth",
         [](MidiWriter& w) { w.deltatime(0x0FFFFFFF); w.deltatime(0x0FFFFFFF); w.tunerequest(); },
         std::string(filler) + " FF FF FF 7F F6", std::string(pausewarning) + pausewarning},
        {"sum beyond 32 bits keeps its time",
         [](MidiWriter& w) { w.deltatime(0xFFFFFFFF); w.deltatime(0xFFFFFFFF); w.tunerequest(); },
         repeat(filler, 32) + " 1E F6", std::string(pausewarning) + pausewarning},
        {"filler ends a run of note messages",
         [](MidiWriter& w) { w.noteon(0, 60, 100); w.deltatime(0x10000000); w.noteon(0, 60, 0); },
         "00 90 3C 64 " + std::string(filler) + " 01 90 3C 00", pausewarning},
        {"filler before a note off ends the run",
         [](MidiWriter& w) { w.noteon(0, 60, 100); w.deltatime(0x10000000); w.noteoff(0, 60, 0); },
         "00 90 3C 64 " + std::string(filler) + " 01 80 3C 00", pausewarning},
        {"delta of one to four bytes before a message",
         [](MidiWriter& w) {
             // Pairs on either side of the length limits: 7F takes one byte and 80 two, 3FFF two
             // and 4000 three, 1FFFFF three and 200000 four. Control changes repeat B0, so the end
             // of each delta time is easy to see.
             for (std::uint32_t ticks : {0x7Fu, 0x80u, 0x3FFFu, 0x4000u, 0x1FFFFFu, 0x200000u}) {
                 w.deltatime(ticks);
                 w.controlchange(0, 7, 100);
             }
         },
         "7F B0 07 64 81 00 B0 07 64 FF 7F B0 07 64 81 80 00 B0 07 64 FF FF 7F B0 07 64 81 80 80 00 B0 07 64"},
        {"fillers as the ticks are added",
         [](MidiWriter& w) { w.deltatime(0x10000000); w.deltatime(0x0FFFFFFF); w.tunerequest(); },
         repeat(filler, 2) + " 01 F6", std::string(pausewarning) + pausewarning},
    });
}

TEST(MidiWriterDelta, LargePauseCanBeReplaced)
{
    struct Quiet : MidiWriter {
        using MidiWriter::MidiWriter;
        std::vector<std::uint32_t> pauses;
        void largepause(std::uint32_t ticks) override { pauses.push_back(ticks); }
    };
    TempFile out;
    testing::internal::CaptureStderr();
    {
        Quiet w(out.name());
        w.writeheader(0, 1, 96);
        w.begintrack();
        w.deltatime(0x05000000);
        w.deltatime(7);
        // The 7 ticks of the second call do not report again, although the time pending is still
        // above the limit.
        EXPECT_EQ(w.pauses, std::vector<std::uint32_t>{0x05000000});
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Running status leaves out a repeated note status. That fails when a data byte is 0x80 or more,
// because it would then be read as a status byte, so these notes carry the status themselves; the
// run goes on after them, as 3D 64 shows. Velocity counts too: 0x80 gives 90 3C 80. Values above
// 0xFF are refused.
TEST(MidiWriterEncoders, ChannelMessages)
{
    // A note off with velocity 0 is written as a note on with velocity 0 when the last status was
    // a note on, of whichever channel; after 91 it becomes 90 3C 00. At the start of a chunk,
    // after a control change or inside a run of note offs it stays 80. With another velocity it
    // needs 80, as the note-on form cannot carry it.
    runcases({
        {"note on running status",
         [](MidiWriter& w) { w.noteon(0, 60, 100); w.deltatime(10); w.noteon(0, 64, 100); }, "00 90 3C 64 0A 40 64"},
        {"note off after note on, same channel",
         [](MidiWriter& w) { w.noteon(0, 60, 100); w.noteoff(0, 60, 0); }, "00 90 3C 64 00 3C 00"},
        {"note off after note on, other channel",
         [](MidiWriter& w) { w.noteon(1, 60, 100); w.noteoff(0, 60, 0); }, "00 91 3C 64 00 90 3C 00"},
        {"note off with velocity", [](MidiWriter& w) { w.noteon(0, 60, 100); w.noteoff(0, 60, 64); },
         "00 90 3C 64 00 80 3C 40"},
        {"note off first in chunk", [](MidiWriter& w) { w.noteoff(0, 60, 0); }, "00 80 3C 00"},
        {"note off after control change", [](MidiWriter& w) { w.controlchange(0, 7, 100); w.noteoff(0, 60, 0); },
         "00 B0 07 64 00 80 3C 00"},
        {"note offs in a run", [](MidiWriter& w) { w.noteoff(3, 60, 64); w.noteoff(3, 61, 0); w.noteoff(3, 62, 0); },
         "00 83 3C 40 00 3D 00 00 3E 00"},
        {"note off then note on", [](MidiWriter& w) { w.noteoff(0, 60, 64); w.noteon(0, 60, 100); },
         "00 80 3C 40 00 90 3C 64"},
        {"data bytes beyond 8 bits are refused", [](MidiWriter& w) { w.noteon(15, 0x13C, 0x164); }, "",
         "warning: noteon: value out of range, not written\n"},
        {"note number of 0x80 or more keeps its status",
         [](MidiWriter& w) { w.noteon(0, 60, 100); w.noteon(0, 0xFE, 100); w.noteon(0, 61, 100); },
         "00 90 3C 64 00 90 FE 64 00 3D 64"},
        {"velocity of 0x80 or more keeps its status",
         [](MidiWriter& w) { w.noteon(0, 60, 100); w.noteon(0, 60, 0x80); }, "00 90 3C 64 00 90 3C 80"},
        {"note off with a high byte keeps its status",
         [](MidiWriter& w) { w.noteon(0, 60, 100); w.noteoff(0, 0xFE, 0); w.noteoff(0, 0x3C, 0x90); },
         "00 90 3C 64 00 90 FE 00 00 80 3C 90"},
        {"running status switched off",
         [](MidiWriter& w) {
             // With the switch off both later notes repeat 90. The choice of the note-on form for
             // velocity 0 is separate and remains: 90 3C 00, not 80 3C 00. The switch goes back on
             // when the lambda returns.
             RunningStatus off(0);
             w.noteon(0, 60, 100);
             w.noteon(0, 64, 100);
             w.noteoff(0, 60, 0);
         },
         "00 90 3C 64 00 90 40 64 00 90 3C 00"},
        {"control change twice", [](MidiWriter& w) { w.controlchange(0, 7, 100); w.controlchange(0, 7, 100); },
         "00 B0 07 64 00 B0 07 64"},
        {"key pressure", [](MidiWriter& w) { w.keypressure(2, 60, 50); w.keypressure(2, 61, 51); },
         "00 A2 3C 32 00 A2 3D 33"},
        {"program change", [](MidiWriter& w) { w.programchange(15, 5); w.programchange(15, 6); },
         "00 CF 05 00 CF 06"},
        {"channel pressure", [](MidiWriter& w) { w.channelpressure(3, 0x40); }, "00 D3 40"},
        {"pitch bend centre", [](MidiWriter& w) { w.pitchbend(0, 8192); }, "00 E0 00 40"},
        {"pitch bend split in 7-bit bytes", [](MidiWriter& w) { w.pitchbend(1, 0x1234); w.pitchbend(1, 0x3FFF); },
         "00 E1 34 24 00 E1 7F 7F"},
        {"note on after pitch bend", [](MidiWriter& w) { w.pitchbend(0, 0); w.noteon(0, 60, 1); },
         "00 E0 00 00 00 90 3C 01"},
    });
}

TEST(MidiWriterEncoders, ChannelOutsideItsNibbleIsRefused)
{
    // Before, channel 16 overflowed into the status byte's kind: note on 16
    // became key pressure A0.
    const std::string refused = "warning: channel outside 0 to 15, event not written\n";
    // The channel decides first: note on 16 with velocity 300 gives the channel warning alone. A
    // refused event does not use up the pending time, so the 5 ticks go to the note on channel 15.
    // Data bytes from 0x80 to 0xFF are not refused.
    runcases({
        {"note on, channel 16", [](MidiWriter& w) { w.noteon(16, 200, 300); }, "", refused},
        {"note off, channel -1", [](MidiWriter& w) { w.noteoff(-1, 60, 0); }, "", refused},
        {"key pressure, control change, program, channel pressure, pitch bend",
         [](MidiWriter& w) {
             // Values such as 255, 0x100 and -16 have a low nibble that is a valid channel;
             // cutting them down would send the event to channel 15 or 0 without notice.
             w.keypressure(16, 60, 1);
             w.controlchange(17, 7, 100);
             w.programchange(255, 1);
             w.channelpressure(0x100, 1);
             w.pitchbend(-16, 8192);
         },
         "", refused + refused + refused + refused + refused},
        {"the delta time waits for the next event written",
         [](MidiWriter& w) { w.deltatime(5); w.noteon(16, 60, 100); w.noteon(15, 60, 100); }, "05 9F 3C 64",
         refused},
        {"data bytes of 0x80 or more stay as they are", [](MidiWriter& w) { w.controlchange(15, 0x80, 0xFF); },
         "00 BF 80 FF"},
    });
}

TEST(MidiWriterEncoders, SystemMessages)
{
    // The song position goes out low seven bits first: 0x1234 is 0x34 and 0x24. Its largest value,
    // 16383, fills both bytes with 7F.
    runcases({
        {"song position", [](MidiWriter& w) { w.songposition(16383); w.songposition(0x1234); },
         "00 F2 7F 7F 00 F2 34 24"},
        {"song select", [](MidiWriter& w) { w.songselect(3); }, "00 F3 03"},
        {"one-byte messages",
         [](MidiWriter& w) {
             w.tunerequest();
             w.timingclock();
             w.realtimestart();
             w.realtimecontinue();
             w.realtimestop();
             w.activesensing();
             w.activesensing();
         },
         "00 F6 00 F8 00 FA 00 FB 00 FC 00 FE 00 FE"},
        {"system message ends a run", [](MidiWriter& w) { w.noteon(0, 60, 100); w.timingclock(); w.noteon(0, 61, 100); },
         "00 90 3C 64 00 F8 00 90 3D 64"},
    });
}

TEST(MidiWriterEncoders, MetaEvents)
{
    const unsigned char tempodata[] = {0x07, 0xA1, 0x20};
    const unsigned char piano[] = {'P', 'i', 'a', 'n', 'o'};
    // 200 bytes need a two-byte length, 81 48; the 0x4000 bytes of big are the smallest size to
    // need three, 81 80 00.
    const Bytes text(200, 'a');
    const Bytes big(0x4000, 'b');
    const std::string nopower = "warning: time signature denominator is no power of two, not written\n";
    // Hours and rate share a byte, the rate in bits 5 and 6: rate 1 and hour 10 give 2A. An hour
    // of 0x3F would spill into the rate and is refused. The time signature stores its denominator
    // as a power of two, so 8 becomes 03 and 256 becomes 08; -32768 has the single bit 15 set and
    // gives 0F. endoftrack() called twice gives an empty string because trackevents() has cut off
    // the one end of track written.
    runcases({
        {"meta event ends a run",
         [&](MidiWriter& w) { w.noteon(0, 60, 100); w.metaevent(0x51, 3, tempodata); w.noteon(0, 60, 100); },
         "00 90 3C 64 00 FF 51 03 07 A1 20 00 90 3C 64"},
        {"empty meta event", [](MidiWriter& w) { w.metaevent(0x01, 0, nullptr); }, "00 FF 01 00"},
        {"long meta event", [&](MidiWriter& w) { w.metaevent(0x01, 200, text.data()); },
         "00 FF 01 81 48 " + repeat("61", 200)},
        {"meta event length of three bytes", [&](MidiWriter& w) { w.metaevent(0x7F, 0x4000, big.data()); },
         "00 FF 7F 81 80 00 " + repeat("62", 0x4000)},
        {"endoftrack once", [](MidiWriter& w) { w.endoftrack(); w.endoftrack(); }, ""},
        {"text event", [&](MidiWriter& w) { w.textevent(0x03, 5, "trackname", piano); }, "00 FF 03 05 50 69 61 6E 6F"},
        {"text event: the type decides, not the kind", [&](MidiWriter& w) { w.textevent(0x05, 2, "marker", piano); },
         "00 FF 05 02 50 69"},
        {"text event without kind or data", [](MidiWriter& w) { w.textevent(0x0A, 0, nullptr, nullptr); },
         "00 FF 0A 00"},
        {"text event ends a run",
         [&](MidiWriter& w) { w.noteon(0, 60, 100); w.textevent(0x01, 1, "text", piano); w.noteon(0, 60, 0); },
         "00 90 3C 64 00 FF 01 01 50 00 90 3C 00"},
        {"channel prefix", [](MidiWriter& w) { w.channelprefix(5); }, "00 FF 20 01 05"},
        {"midi port", [](MidiWriter& w) { w.midiport(0x02); }, "00 FF 21 01 02"},
        {"sequence number", [](MidiWriter& w) { w.sequencenumber(0x1234); }, "00 FF 00 02 12 34"},
        {"smpte offset", [](MidiWriter& w) { w.smpteoffset(1, 10, 20, 30, 12, 50); }, "00 FF 54 05 2A 14 1E 0C 32"},
        {"smpte hours beyond 5 bits and rates beyond 2 are refused",
         [](MidiWriter& w) { w.smpteoffset(3, 0x3F, 0, 0, 0, 0); w.smpteoffset(9, 1, 0, 0, 0, 0); w.smpteoffset(3, 31, 0, 0, 0, 0); },
         "00 FF 54 05 7F 00 00 00 00",
         "warning: smpteoffset: value out of range, not written\n"
         "warning: smpteoffset: value out of range, not written\n"},
        {"key signature", [](MidiWriter& w) { w.keysignature(-3, 1); }, "00 FF 59 02 FD 01"},
        {"tempo", [](MidiWriter& w) { w.tempo(500000); }, "00 FF 51 03 07 A1 20"},
        {"tempo ends a run", [](MidiWriter& w) { w.noteon(0, 60, 100); w.tempo(0xFFFFFF); w.noteon(0, 60, 0); },
         "00 90 3C 64 00 FF 51 03 FF FF FF 00 90 3C 00"},
        {"time signature",
         [](MidiWriter& w) { w.timesignature(6, 8, 24, 8); w.timesignature(4, 1, 96, 8); w.timesignature(3, 256, 1, 2); },
         "00 FF 58 04 06 03 18 08 00 FF 58 04 04 00 60 08 00 FF 58 04 03 08 01 02"},
        {"time signature denominators beyond 256 keep their exponent",
         [](MidiWriter& w) { w.timesignature(1, 512, 1, 1); w.timesignature(1, -32768, 1, 1); },
         "00 FF 58 04 01 09 01 01 00 FF 58 04 01 0F 01 01"},
        {"time signature denominator no power of two",
         [](MidiWriter& w) {
             // 3, 0 and -4 do not have exactly one bit set, so each is refused with a warning; 4
             // is 2 to the power 2 and gives 02.
             w.timesignature(3, 3, 24, 8);
             w.timesignature(3, 0, 24, 8);
             w.timesignature(3, -4, 24, 8);
             w.timesignature(3, 4, 24, 8);
         },
         "00 FF 58 04 03 02 18 08",
         nopower + nopower + nopower},
        {"file meta event",
         [](MidiWriter& w) {
             Source s({'x', 'x', 'h', 'e', 'l', 'l', 'o'});
             w.metaeventfile(0x01, s.file(), 2, 5);
         },
         "00 FF 01 05 68 65 6C 6C 6F"},
        {"long file meta event",
         [](MidiWriter& w) {
             Source s(Bytes(600, 'b'));
             w.metaeventfile(0x7F, s.file(), 0, 600);
         },
         "00 FF 7F 84 58 " + repeat("62", 600)},
        {"file meta event longer than one read of the file",
         [](MidiWriter& w) {
             Source s(Bytes(5000, 'b'));
             w.metaeventfile(0x7F, s.file(), 0, 5000);
         },
         "00 FF 7F A7 08 " + repeat("62", 5000)},
        {"file meta event beyond the block read at once",
         [](MidiWriter& w) {
             Source s(Bytes(20000, 'b'));
             w.metaeventfile(0x7F, s.file(), 0, 20000);
         },
         "00 FF 7F 81 9C 20 " + repeat("62", 20000)},
        {"file meta event cut by the end of the file",
         [](MidiWriter& w) {
             // The length field comes before the data, so the writer has to know how much the file
             // really holds: 10 asked for, two left, length 02.
             Source s({'a', 'b', 'c'});
             w.metaeventfile(0x01, s.file(), 1, 10);
         },
         "00 FF 01 02 62 63"},
        {"file meta event with a hostile length",
         [](MidiWriter& w) {
             Source s({'a', 'b', 'c'});
             w.metaeventfile(0x01, s.file(), 0, 0x7FFFFFFF);
         },
         "00 FF 01 03 61 62 63"},
        {"file meta event beyond the end of the file",
         [](MidiWriter& w) {
             // With no byte left the event is still written, with length 0. sysexfile() differs:
             // it writes nothing in that case.
             Source s({'a', 'b', 'c'});
             w.metaeventfile(0x01, s.file(), 3, 2);
         },
         "00 FF 01 00"},
    });
}

TEST(MidiWriterEncoders, Controllers)
{
    using Encoder = void (MidiWriter::*)(std::int16_t, std::int16_t);
    struct Case {
        const char* what;
        Encoder encoder;
        int controller;
    };
    const Case cases[] = {
        {"bankselect", &MidiWriter::bankselect, 0},         {"modulation", &MidiWriter::modulation, 1},
        {"breathcontrol", &MidiWriter::breathcontrol, 2},   {"footcontrol", &MidiWriter::footcontrol, 4},
        {"portamentotime", &MidiWriter::portamentotime, 5}, {"dataentry", &MidiWriter::dataentry, 6},
        {"volume", &MidiWriter::volume, 7},                 {"pan", &MidiWriter::pan, 10},
        {"expression", &MidiWriter::expression, 11},        {"bankselectlsb", &MidiWriter::bankselectlsb, 32},
        {"sustain", &MidiWriter::sustain, 64},              {"reverb", &MidiWriter::reverb, 91},
        {"chorus", &MidiWriter::chorus, 93},                {"dataincrement", &MidiWriter::dataincrement, 96},
        {"datadecrement", &MidiWriter::datadecrement, 97},  {"rpnlsb", &MidiWriter::rpnlsb, 100},
        {"rpnmsb", &MidiWriter::rpnmsb, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char expected[32];
        // For volume this gives 05 B9 07 2A: delta time, control change on channel 9, controller
        // 7, value 42.
        std::snprintf(expected, sizeof expected, "05 B9 %02X 2A", c.controller);
        EXPECT_EQ(trackevents([&](MidiWriter& w) {
                      w.deltatime(5);
                      (w.*c.encoder)(9, 42);
                  }),
                  expected);
    }
    // Three control changes: 101 and 100 choose parameter 0, then 6 sets the value 12. The choice
    // has to come first, since data entry acts on the parameter chosen last. The 7 ticks belong to
    // the first message and the others follow at 00.
    EXPECT_EQ(trackevents([](MidiWriter& w) { w.deltatime(7); w.pitchbendrange(2, 12); }),
              "07 B2 65 00 00 B2 64 00 00 B2 06 0C");
}

TEST(MidiWriterEncoders, SystemExclusive)
{
    const Bytes gmwithf0 = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const Bytes gm = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const Bytes twof7 = {0x41, 0xF7, 0x10, 0x42, 0x12, 0xF7};
    const Bytes long300 = sysexbody(299);
    const Bytes onlyf0 = {0xF0}; // exactly one byte: nothing may be read after it
    const Bytes twof0 = {0xF0, 0xF0, 0x01}; // the second F0 is data
    const std::string gmbytes = "00 F0 05 7E 7F 09 01 F7";
    // The length counts what follows it, the closing F7 included, but not F0. A count of 0 means
    // the data runs up to its F7, so such data must contain one; with any other count a missing F7
    // is added. A system exclusive message also ends a run of notes: the note off after it comes
    // out as 80 3C 00, not 3C 00.
    runcases({
        {"leading F0 skipped", [&](MidiWriter& w) { w.sysex(6, gmwithf0.data()); }, gmbytes},
        {"closing F7 kept", [&](MidiWriter& w) { w.sysex(5, gm.data()); }, gmbytes},
        {"missing F7 added", [&](MidiWriter& w) { w.sysex(4, gm.data()); }, gmbytes},
        {"bytes after the first F7 dropped", [&](MidiWriter& w) { w.sysex(6, twof7.data()); }, "00 F0 02 41 F7"},
        {"300 bytes", [&](MidiWriter& w) { w.sysex(300, long300.data()); },
         "00 F0 82 2C " + repeat("01", 299) + " F7"},
        {"unbounded", [&](MidiWriter& w) { w.sysex(0, gm.data()); }, gmbytes},
        {"unbounded after a leading F0", [&](MidiWriter& w) { w.sysex(0, gmwithf0.data()); }, gmbytes},
        {"nothing held after a leading F0", [&](MidiWriter& w) { w.sysex(1, onlyf0.data()); }, "00 F0 01 F7"},
        {"only one leading F0 skipped", [&](MidiWriter& w) { w.sysex(3, twof0.data()); }, "00 F0 03 F0 01 F7"},
        {"F7 does not end the F0 status",
         [&](MidiWriter& w) { w.noteon(0, 60, 100); w.sysex(5, gm.data()); w.noteoff(0, 60, 0); },
         "00 90 3C 64 " + gmbytes + " 00 80 3C 00"},
        {"gm reset", [](MidiWriter& w) { w.gmreset(); }, gmbytes},
        {"gs reset", [](MidiWriter& w) { w.gsreset(); }, "00 F0 0A 41 10 42 12 40 00 7F 00 41 F7"},
        {"gs exit", [](MidiWriter& w) { w.gsexit(); }, "00 F0 0A 41 10 42 12 40 00 7F 7F 42 F7"},
        {"xg reset", [](MidiWriter& w) { w.xgreset(); }, "00 F0 08 43 10 4C 00 00 7E 00 F7"},
    });
}

TEST(MidiWriterEncoders, SystemExclusiveFromFile)
{
    // Same results as sysex(), but the bytes come from a range of a file. The length is written
    // before the data, so the end has to be found first, also when the message is longer than one
    // read.
    runcases({
        {"range ending in F7",
         [](MidiWriter& w) {
             Source s({0x7E, 0x7F, 0x09, 0x01, 0xF7});
             w.sysexfile(s.file(), 0, 5);
         },
         "00 F0 05 7E 7F 09 01 F7"},
        {"leading F0 skipped",
         [](MidiWriter& w) {
             Source s({0x00, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
             w.sysexfile(s.file(), 1, 6);
         },
         "00 F0 05 7E 7F 09 01 F7"},
        {"only one leading F0 skipped",
         [](MidiWriter& w) {
             Source s({0xF0, 0xF0, 0x01});
             w.sysexfile(s.file(), 0, 3);
         },
         "00 F0 03 F0 01 F7"},
        {"missing F7 added",
         [](MidiWriter& w) {
             // The byte after the range is 00, not F7, so it stays out and an F7 is added.
             Source s({0x7E, 0x7F, 0x09, 0x01, 0x00});
             w.sysexfile(s.file(), 0, 4);
         },
         "00 F0 05 7E 7F 09 01 F7"},
        {"F7 right after the range included",
         [](MidiWriter& w) {
             // One byte past the range is examined; being F7 it counts as the end, and no second
             // one is added.
             Source s({0x7E, 0x7F, 0xF7});
             w.sysexfile(s.file(), 0, 2);
         },
         "00 F0 03 7E 7F F7"},
        {"bytes after the first F7 dropped",
         [](MidiWriter& w) {
             Source s({0x41, 0xF7, 0x10, 0xF7});
             w.sysexfile(s.file(), 0, 4);
         },
         "00 F0 02 41 F7"},
        {"long message in blocks",
         [](MidiWriter& w) {
             Source s(sysexbody(599));
             w.sysexfile(s.file(), 0, 600);
         },
         "00 F0 84 58 " + repeat("01", 599) + " F7"},
        {"file ends inside the range",
         [](MidiWriter& w) {
             Source s({0x7E, 0x7F});
             w.sysexfile(s.file(), 0, 10);
         },
         "00 F0 03 7E 7F F7"},
        {"message longer than one read of the file",
         [](MidiWriter& w) {
             Source s(sysexbody(5000));
             w.sysexfile(s.file(), 0, 5001);
         },
         "00 F0 A7 09 " + repeat("01", 5000) + " F7"},
        {"F7 in a later read, file ending inside the range",
         [](MidiWriter& w) {
             // 4500 bytes and F7 are 4501, A3 15. The range of 6000 is longer than the file, so
             // the message must end at the F7 and not at the count.
             Source s(sysexbody(4500));
             w.sysexfile(s.file(), 0, 6000);
         },
         "00 F0 A3 15 " + repeat("01", 4500) + " F7"},
        {"message beyond the block read at once",
         [](MidiWriter& w) {
             Source s(sysexbody(20000));
             w.sysexfile(s.file(), 0, 20001);
         },
         "00 F0 81 9C 21 " + repeat("01", 20000) + " F7"},
        {"beyond the block, file ending inside the range",
         [](MidiWriter& w) {
             Source s(sysexbody(18000));
             w.sysexfile(s.file(), 0, 24000);
         },
         "00 F0 81 8C 51 " + repeat("01", 18000) + " F7"},
        {"hostile length",
         [](MidiWriter& w) {
             Source s({0xF0, 0x7E, 0x7F});
             w.sysexfile(s.file(), 0, 0x7FFFFFFF);
         },
         "00 F0 03 7E 7F F7"},
        {"no byte at the position: nothing, delta kept",
         [](MidiWriter& w) {
             Source s({0x7E, 0x7F, 0xF7});
             w.deltatime(5);
             // The position at the end, a negative position and a null stream each write nothing,
             // so the 5 ticks are still there for the note.
             w.sysexfile(s.file(), 3, 2);
             w.sysexfile(s.file(), -1, 2);
             w.sysexfile(nullptr, 0, 2);
             w.noteon(0, 60, 100);
         },
         "05 90 3C 64"},
        {"length 0 examines one byte",
         [](MidiWriter& w) {
             // At position 0 the byte examined is F7 and is taken; at 1 it is 41, which is not
             // taken, and an F7 is added. Both give the same bytes.
             Source s({0xF7, 0x41});
             w.sysexfile(s.file(), 0, 0);
             w.sysexfile(s.file(), 1, 0);
         },
         "00 F0 01 F7 00 F0 01 F7"},
        {"length 0 after a leading F0 stays 0",
         [](MidiWriter& w) {
             // Skipping F0 must not take the count from 0 to -1. The byte after it is examined as
             // before: F7 at position 1, 41 at position 3.
             Source s({0xF0, 0xF7, 0xF0, 0x41, 0xF7});
             w.sysexfile(s.file(), 0, 0);
             w.sysexfile(s.file(), 2, 0);
         },
         "00 F0 01 F7 00 F0 01 F7"},
        {"negative length",
         [](MidiWriter& w) {
             Source s({0x41, 0xF7});
             w.sysexfile(s.file(), 0, -5);
         },
         "00 F0 01 F7"},
    });
}

TEST(MidiWriterEncoders, RawEvents)
{
    const Bytes gm = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
    // 2F 00 is type and length without the FF status, as rawevent() expects the data after the
    // status byte.
    const Bytes eot = {0x2F, 0x00};
    const Bytes tempo = {0x51, 0x03, 0x07, 0xA1, 0x20};
    const Bytes note = {0x3C, 0x64};
    const Bytes highnote = {0xFE, 0x64};
    const Bytes position = {0x7F, 0x7F};
    const char* const cutwarning = "warning: raw event runs past the end of its file, not written\n";
    // End of track given as a raw event is left out and the track stays open: the tune request
    // after it is written and takes the waiting 5 ticks. metaevent() with type 2F by contrast ends
    // the track. Raw notes follow the running-status rules of noteon().
    runcases({
        {"system exclusive", [&](MidiWriter& w) { w.rawevent(0xF0, 5, gm.data()); }, "00 F0 05 7E 7F 09 01 F7"},
        {"end of track left out, delta kept",
         [&](MidiWriter& w) { w.deltatime(5); w.rawevent(0xFF, 2, eot.data()); w.tunerequest(); }, "05 F6"},
        {"meta event with its own length field", [&](MidiWriter& w) { w.rawevent(0xFF, 5, tempo.data()); },
         "00 FF 51 03 07 A1 20"},
        {"note messages under running status",
         [&](MidiWriter& w) { w.rawevent(0x90, 2, note.data()); w.rawevent(0x90, 2, note.data()); },
         "00 90 3C 64 00 3C 64"},
        {"note message with a high data byte keeps its status",
         [&](MidiWriter& w) { w.rawevent(0x90, 2, note.data()); w.rawevent(0x90, 2, highnote.data()); },
         "00 90 3C 64 00 90 FE 64"},
        {"system common", [&](MidiWriter& w) { w.rawevent(0xF2, 2, position.data()); }, "00 F2 7F 7F"},
        {"file meta event",
         [&](MidiWriter& w) {
             Source s(tempo);
             w.raweventfile(0xFF, s.file(), 0, 5);
         },
         "00 FF 51 03 07 A1 20"},
        {"file system exclusive",
         [&](MidiWriter& w) {
             Source s({0x7E, 0x7F, 0x09, 0x01});
             w.raweventfile(0xF0, s.file(), 0, 4);
         },
         "00 F0 05 7E 7F 09 01 F7"},
        {"file note message always carries its status",
         [&](MidiWriter& w) {
             Source s(note);
             w.noteon(0, 60, 100);
             // rawevent() would drop the status here, as it continues a run; the version reading
             // from a file writes 90 again.
             w.raweventfile(0x90, s.file(), 0, 2);
         },
         "00 90 3C 64 00 90 3C 64"},
        {"file event cut by the end of the file: nothing, delta kept",
         [&](MidiWriter& w) {
             Source s(tempo);
             w.deltatime(5);
             // Five bytes from position 1 of a five-byte file are one too many. The event is
             // dropped whole with a warning, where metaeventfile() would shorten it.
             w.raweventfile(0xFF, s.file(), 1, 5);
             w.tunerequest();
         },
         "05 F6", cutwarning},
    });
}

TEST(MidiWriterHelpers, SysexLength)
{
    struct Case {
        const char* what;
        std::uint16_t count;
        Bytes data;
        std::uint16_t expected;
    };
    // A count keeps the search inside the bytes held: with 4 of five bytes the F7 behind them is
    // not seen, and the result is 4. A count of 0 searches up to the F7. The F0 itself is not
    // counted, so F0 and eight bytes give 8, and a lone F0 gives 0.
    const std::vector<Case> cases = {
        {"unbounded with F0", 0, {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, 8},
        {"bounded without F7", 3, {0x01, 0x02, 0x03, 0x04}, 3},
        {"F7 beyond the bytes held", 4, {0x01, 0x02, 0x03, 0x04, 0xF7}, 4},
        {"F7 last of the bytes held", 5, {0x01, 0x02, 0x03, 0x04, 0xF7}, 5},
        {"first F7 ends it", 5, {0x01, 0xF7, 0x03, 0x04, 0xF7}, 2},
        {"bounded F0 shrinks the count", 3, {0xF0, 0x01, 0x02}, 2},
        {"only F0 held", 1, {0xF0}, 0},
        {"unbounded only F7", 0, {0xF7}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sysexlength(c.count, c.data.data()), c.expected);
    }
}

TEST(MidiWriterHelpers, SysexFileLength)
{
    struct Case {
        const char* what;
        Bytes data;
        std::int32_t position;
        std::int32_t count;
        std::int32_t expected;
    };
    // Unlike sysexlength(), this looks one byte past the range: count 2 with F7 next gives 3. The
    // result is not limited by the file: 10 asked for of two bytes gives 10, so a caller has to
    // check how much can be read. A negative count gives 0 here, as does a negative position.
    const std::vector<Case> cases = {
        {"F7 last in range", {0x7E, 0x7F, 0xF7}, 0, 3, 3},
        {"F7 right after the range", {0x7E, 0x7F, 0xF7}, 0, 2, 3},
        {"no F7", {0x7E, 0x7F, 0x09, 0x01}, 0, 2, 2},
        {"F0 skipped", {0xF0, 0x7E, 0xF7}, 0, 3, 2},
        {"at a position", {0x00, 0x00, 0x41, 0xF7}, 2, 5, 2},
        {"count 0 at F7", {0xF7}, 0, 0, 1},
        {"count 0 elsewhere", {0x41, 0xF7}, 0, 0, 0},
        {"count 0 after F0", {0xF0, 0xF7}, 0, 0, 1},
        {"file ends first", {0x7E, 0x7F}, 0, 10, 10},
        {"negative count", {0x41, 0xF7}, 0, -5, 0},
        {"negative position", {0xF7}, -1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Source s(c.data);
        EXPECT_EQ(sysexfilelength(s.file(), c.position, c.count), c.expected);
    }
}
