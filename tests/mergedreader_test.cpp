// MergedReader: the merged order, track ends, format 0 and 2 sources, data
// left in the file, and the tempo-aware clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "smfkit/mergedreader.h"
#include "tests/filterrun.h"
#include "tests/recorder.h"
#include "tests/smfbytes.h"

namespace {

const Bytes eot{0x00, 0xFF, 0x2F, 0x00}; // delta 0, end of track

// The absolute tick and clock of every note on.
class Clock : public MergedReader {
public:
    using MergedReader::MergedReader;
    // The merge sets abstime_ and millis_ for an event before it calls the handler, so each entry
    // pairs a note's tick in the merged order with its time in milliseconds. Channel, note and
    // velocity are ignored.
    void noteon(std::int16_t, std::int16_t, std::int16_t) override { times.emplace_back(abstime_, millis_); }
    std::vector<std::pair<std::int32_t, std::int32_t>> times;
};

// A list of these must be sorted by tick. tempotrack() subtracts neighbouring ticks as unsigned
// numbers, so a step back would wrap to a huge delta time, and expectedmillis() stops at the first
// change that is not before its tick.
struct TempoChange {
    std::uint32_t tick;
    // Microseconds per quarter note in spite of the name: expectedmillis() starts from 500000,
    // which is half a second, and divides by 1000 to get milliseconds.
    std::uint32_t msperbeat;
};

// A track of note pairs (on, off) every `step` ticks up to `last`, on `channel`.
Bytes notetrack(std::uint32_t step, std::uint32_t last, unsigned char channel)
{
    // Only note-on events are written, the first at tick 0, so a track holds last / step + 1 of
    // them, rounded down: step 37 up to 8000 gives 217. The step must not be 0, or the loop would
    // never end.
    Bytes data;
    for (std::uint32_t tick = 0; tick <= last; tick += step)
        data = cat({data, vlq(tick == 0 ? 0 : step), {static_cast<unsigned char>(0x90 | channel), 0x3C, 0x40}});
    return mtrk(cat({data, eot}));
}

// A track of tempo events.
Bytes tempotrack(const std::vector<TempoChange>& tempos)
{
    Bytes data;
    std::uint32_t at = 0;
    for (const TempoChange& t : tempos) {
        // The tempo goes out as three bytes, highest first, so it must fit in 24 bits: 1000000 is
        // written as 0F 42 40.
        data = cat({data, vlq(t.tick - at),
                    {0xFF, 0x51, 0x03, static_cast<unsigned char>(t.msperbeat >> 16),
                     static_cast<unsigned char>(t.msperbeat >> 8), static_cast<unsigned char>(t.msperbeat)}});
        at = t.tick;
    }
    return mtrk(cat({data, eot}));
}

// Milliseconds at `tick`: the delta ticks summed at the tempo then in force.
double expectedmillis(std::uint32_t tick, const std::vector<TempoChange>& tempos, double division)
{
    double millis = 0;
    // The tempo that holds until the first change: 120 beats per minute, the default of the MIDI
    // file format.
    double tempo = 500000;
    std::uint32_t at = 0;
    for (const TempoChange& t : tempos) {
        // A change at the wanted tick itself adds no time yet, so it can be left out along with
        // the later ones.
        if (t.tick >= tick)
            break;
        // The product is a double, so long stretches cannot overflow. With 96 ticks per beat and a
        // change to 250000 at tick 250, tick 259 comes to 250 * 500000 / 96 / 1000 = 1302.08 ms,
        // plus 9 * 250000 / 96 / 1000 = 23.44 ms from the return below.
        millis += (t.tick - at) * tempo / division / 1000;
        at = t.tick;
        tempo = t.msperbeat;
    }
    return millis + (tick - at) * tempo / division / 1000;
}

} // namespace

// Delta times are reported from the last event of the merged stream, not of the track. In the case
// of different lengths, track 2 stores 81 7A, which is 250 ticks after its note off at tick 50.
// Track 1 ends at tick 100 in between, so the call reads deltatime 200 and the note still falls on
// tick 300.
TEST(MergedReader, Order)
{
    struct Case {
        const char* what;
        Bytes source;
        // The track starts come first, with the length of each chunk, before any event is merged.
        // The last entry is =1 where the merge ran through to endofmidi and =0 where an error
        // stopped it.
        Calls expected; // stamped "track@tick"; deltatime() shows the previous event's tick
    };
    // clang-format off
    const Case cases[] = {
        {"equal times: the lower track first, each to its end",
         smf(1, 96, {mtrk(cat({{0x0A, 0x90, 0x3C, 0x40}, eot})), mtrk(cat({{0x0A, 0x91, 0x40, 0x40}, eot}))}),
         {"header 1 2 96", "trackstart 1 8 -1", "trackstart 2 8 -1",
          "1@0 deltatime 10", "1@10 noteon 0 60 64", "1@10 deltatime 0", "1@10 endoftrack", "trackdone 1",
          "2@10 deltatime 0", "2@10 noteon 1 64 64", "2@10 deltatime 0", "2@10 endoftrack", "trackdone 2",
          "endofmidi", "=1"}},
        {"tracks of different lengths",
         smf(1, 96, {mtrk({0x00, 0x90, 0x3C, 0x40, 0x64, 0xFF, 0x2F, 0x00}),      // ends at tick 100
                     mtrk(cat({{0x00, 0x91, 0x40, 0x40, 0x32, 0x81, 0x40, 0x40,   // tick 50: note off
                                0x81, 0x7A, 0x91, 0x43, 0x40}, eot}))}),          // tick 300: note on
         {"header 1 2 96", "trackstart 1 8 -1", "trackstart 2 17 -1",
          "1@0 deltatime 0", "1@0 noteon 0 60 64", "2@0 deltatime 0", "2@0 noteon 1 64 64",
          "2@0 deltatime 50", "2@50 noteoff 1 64 64", "1@50 deltatime 50", "1@100 endoftrack", "trackdone 1",
          "2@100 deltatime 200", "2@300 noteon 1 67 64", "2@300 deltatime 0", "2@300 endoftrack", "trackdone 2",
          "endofmidi", "=1"}},
        {"format 0",
         smf(0, 96, {mtrk(cat({{0x00, 0x90, 0x3C, 0x40, 0x30, 0x80, 0x3C, 0x40}, eot}))}),
         {"header 0 1 96", "trackstart 1 12 -1", "1@0 deltatime 0", "1@0 noteon 0 60 64", "1@0 deltatime 48",
          "1@48 noteoff 0 60 64", "1@48 deltatime 0", "1@48 endoftrack", "trackdone 1", "endofmidi", "=1"}},
        {"format 2: each sequence after the end of the one before",
         smf(2, 96, {mtrk({0x0A, 0x90, 0x3C, 0x40, 0x05, 0xFF, 0x2F, 0x00}),      // ends at tick 15
                     mtrk(cat({{0x20, 0x91, 0x3E, 0x40}, eot}))}),
         {"header 2 2 96", "trackstart 1 8 -1", "trackstart 2 8 -1",
          "1@0 deltatime 10", "1@10 noteon 0 60 64", "1@10 deltatime 5", "1@15 endoftrack", "trackdone 1",
          "2@15 deltatime 32", "2@47 noteon 1 62 64", "2@47 deltatime 0", "2@47 endoftrack", "trackdone 2",
          "endofmidi", "=1"}},
        {"an empty chunk and a bare delta time end at the start",
         smf(1, 96, {mtrk({}), mtrk({0x00, 0x90, 0x3C, 0x40, 0x20}), mtrk({0x05})}),
         {"header 1 3 96", "trackstart 1 0 -1", "trackstart 2 5 -1", "trackstart 3 1 -1", "trackdone 1",
          "trackdone 3", "2@0 deltatime 0", "2@0 noteon 0 60 64", "trackdone 2", "endofmidi", "=1"}},
        {"an end of track due now ends the track",
         smf(1, 96, {mtrk({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00, 0x05, 0x80, 0x3C, 0x40})}),
         {"header 1 1 96", "trackstart 1 12 -1", "1@0 deltatime 0", "1@0 noteon 0 60 64", "1@0 deltatime 0",
          "warning: 4 bytes garbage at end of track 1", "1@0 endoftrack", "trackdone 1", "endofmidi", "=1"}},
        {"an end of track due later lets the events after it through",
         smf(1, 96, {mtrk({0x00, 0x90, 0x3C, 0x40, 0x05, 0xFF, 0x2F, 0x00, 0x05, 0x80, 0x3C, 0x40})}),
         {"header 1 1 96", "trackstart 1 12 -1", "1@0 deltatime 0", "1@0 noteon 0 60 64", "1@0 deltatime 5",
          "warning: 4 bytes garbage at end of track 1", "1@5 endoftrack", "1@5 deltatime 5", "1@10 noteoff 0 60 64",
          "trackdone 1", "endofmidi", "=1"}},
        {"running status kept per track",
         smf(1, 96, {mtrk({0x00, 0x90, 0x3C, 0x40, 0x02, 0x3E, 0x40}), mtrk({0x01, 0x91, 0x40, 0x40, 0x02, 0x41, 0x40})}),
         {"header 1 2 96", "trackstart 1 7 -1", "trackstart 2 7 -1", "1@0 deltatime 0", "1@0 noteon 0 60 64",
          "2@0 deltatime 1", "2@1 noteon 1 64 64", "1@1 deltatime 1", "1@2 noteon 0 62 64", "trackdone 1",
          "2@2 deltatime 1", "2@3 noteon 1 65 64", "trackdone 2", "endofmidi", "=1"}},
        {"an event that cannot be parsed stops the merge",
         smf(1, 96, {mtrk(cat({{0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40}, eot})), mtrk({0x08, 0xF1})}),
         {"header 1 2 96", "trackstart 1 12 -1", "trackstart 2 2 -1", "1@0 deltatime 0", "1@0 noteon 0 60 64",
          "2@0 deltatime 8", "error: unexpected command byte F1", "=0"}},
        {"a track cut in its first delta time stops the merge when due",
         cat({mthd(1, 2, 96), mtrk(cat({{0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40}, eot})),
              {'M', 'T', 'r', 'k'}, be32(10), {0x81}}),
         {"header 1 2 96", "trackstart 1 12 -1", "trackstart 2 10 -1", "error: unexpected end of file",
          "error: unexpected end of file", "1@0 deltatime 0", "1@0 noteon 0 60 64", "=0"}},
        {"a missing track chunk fails the index",
         cat({mthd(1, 2, 96), mtrk(eot)}),
         {"header 1 2 96", "trackstart 1 4 -1", "error: unexpected end of file", "error: missing midi track MTrk",
          "=0"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole list is compared, so an extra call, a missing warning or a changed order fails
        // the case.
        EXPECT_EQ(recordmerged(c.source), c.expected);
    }
}

TEST(MergedReader, DataLeftInTheFileBetweenTracks)
{
    // A system exclusive message longer than a window in track 1 while track
    // 2 plays: each track reads through its own window.
    const Bytes source =
        smf(1, 96, {mtrk(cat({{0x05, 0xF0}, vlq(3000), fill(2999, 0x11), {0xF7, 0x05, 0x90, 0x3C, 0x40}, eot})),
                    mtrk(cat({{0x00, 0x91, 0x40, 0x40, 0x05, 0x91, 0x41, 0x40, 0x05, 0x91, 0x42, 0x40}, eot}))});
    // The message is reported by its place in the file instead of its data: offset 26 is 14 bytes
    // of file header, 8 of chunk header, the delta time, F0 and two length bytes, and the 3000
    // bytes include the closing F7. The notes that follow in both tracks show that neither lost
    // its place. At ticks 5 and 10 both tracks are due, and track 1 goes first.
    EXPECT_EQ(recordmerged(source),
              (Calls{"header 1 2 96", "trackstart 1 3012 -1", "trackstart 2 16 -1", "2@0 deltatime 0",
                     "2@0 noteon 1 64 64", "1@0 deltatime 5", "1@5 sysexfile 26 3000", "2@5 deltatime 0",
                     "2@5 noteon 1 65 64", "1@5 deltatime 5", "1@10 noteon 0 60 64", "1@10 deltatime 0",
                     "1@10 endoftrack", "trackdone 1", "2@10 deltatime 0", "2@10 noteon 1 66 64", "2@10 deltatime 0",
                     "2@10 endoftrack", "trackdone 2", "endofmidi", "=1"}));
}

TEST(MergedReader, MillisFollowTempoChangesOfAnyTrack)
{
    // The tempo changes are in the second track, the notes in the first and
    // third; the clock must agree with the tempo map summed independently.
    std::vector<TempoChange> tempos;
    // The last change is at tick 250 + 333 * 23 = 7909, before the notes end, so all 24 count. The
    // tempos jump up and down between 250000 and 1149999: the first three are 250000, 706789 and
    // 263578.
    for (std::uint32_t j = 0; j < 24; ++j)
        tempos.push_back({250 + 333 * j, 250000 + (j * 456789) % 900000});
    const Bytes source = smf(1, 96, {notetrack(37, 8000, 0), tempotrack(tempos), notetrack(101, 8000, 1)});
    // The options may change how events reach the handlers, but not the clock: each run must give
    // the same number of notes and keep the same limits.
    for (std::uint16_t options : {std::uint16_t(0), copieroptions, MidiReader::optraw}) {
        SCOPED_TRACE(options);
        TempFile file(source);
        Clock clock(file.name());
        clock.options_ = options;
        EXPECT_EQ(clock.readmidi(), 1);
        // Steps of 37 and 101 ticks up to tick 8000 give 217 and 80 notes.
        EXPECT_EQ(clock.times.size(), 217u + 80u);
        std::int32_t previous = 0;
        for (const auto& [tick, millis] : clock.times) {
            const double expected = expectedmillis(static_cast<std::uint32_t>(tick), tempos, 96);
            // The limit stays at one millisecond however many tempo changes came before. A clock
            // that rounded at each change and carried the rounded value on would drift past it, so
            // the fraction has to be kept across changes.
            EXPECT_NEAR(millis, expected, 1.0) << "tick " << tick;
            // The small allowance covers rounding in the double sum, where the exact value may be
            // a whole millisecond.
            EXPECT_LE(millis, expected + 1e-6) << "tick " << tick; // rounded down
            EXPECT_GE(millis, previous);
            previous = millis;
        }
    }
}

TEST(MergedReader, MillisWithSmpteDivisions)
{
    struct Case {
        const char* what;
        // The high byte is the frame rate in two's complement: E7 is -25, and the low byte 28 is
        // 40 ticks, so E728 makes 1000 ticks a second and one tick lasts 1 ms. E3 is -29 and
        // stands for 30000 / 1001 frames a second, hence 1001 / 120 ms for each of 4 ticks.
        std::uint16_t division; // frames per second as a negative high byte, ticks per frame
        // Kept as a whole-number ratio in 64 bits, so the expected time is exact and the division
        // rounds down as the clock does: 53 ticks at 1000 / 96 are 552 ms.
        std::int64_t perunit;   // milliseconds per tick: perunit / unit
        std::int64_t unit;
    };
    const Case cases[] = {
        {"25 frames of 40 ticks", 0xE728, 1, 1},
        {"24 frames of 4 ticks", 0xE804, 1000, 96},
        {"30 frames of 80 ticks", 0xE250, 1000, 2400},
        {"29.97 frames of 4 ticks", 0xE304, 1001, 120},
    };
    // Tempo events have no say under an SMPTE division.
    const Bytes tempos = tempotrack({{10, 1000000}, {500, 200000}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(cat({mthd(1, 2, c.division), notetrack(53, 3000, 0), tempos}));
        Clock clock(file.name());
        EXPECT_EQ(clock.readmidi(), 1);
        // Steps of 53 up to 3000 give 57 notes. A wrong count stops the test here, before the
        // times are compared.
        ASSERT_EQ(clock.times.size(), 57u);
        for (const auto& [tick, millis] : clock.times)
            EXPECT_EQ(millis, tick * c.perunit / c.unit) << "tick " << tick;
    }
}
