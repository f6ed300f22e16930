// The merge engine and the track copier: order, look-ahead and filters,
// checked on the converted bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "smflat/convert.h"
#include "smflat/trackcopier.h"
#include "smflat/trackscanner.h"
#include "tests/flatbytes.h"
#include "tests/flatconvert.h"

namespace {

// One row of the merge table: a complete source file and what converting it must give. A nonzero
// status does not excuse the bytes, because a failed merge still has to leave a well-formed file.
struct MergeCase {
    const char* what;
    Bytes source;
    // 0, or 1 where the source has a parse error in mid-track.
    int status;
    Bytes expected;  // the whole converted file
};

// The largest value a four-byte variable-length quantity can hold, 28 bits or 268435455, so a
// longer gap has to be built from several events.
const std::uint32_t maxdelta = 0x0FFFFFFF;

// Eight maximal delta times bring both tracks to 2147483640 ticks; track 0
// then ends a note 5 ticks later, track 1 one 108 ticks later, past 2^31 - 1.
Bytes longtrack(unsigned char channel, std::uint32_t last)
{
    // Every event carries its full status byte, with the channel in the low four bits: 0x90 | 1
    // gives 0x91.
    Bytes data;
    // 8 x 268435455 = 2147483640, just 7 short of 2^31 - 1. A last delta of 5 therefore stays
    // below that limit, while 108 reaches 2147483748 and would turn negative in a signed 32-bit
    // time.
    for (int i = 0; i < 8; ++i)
        data = cat({data, vlq(maxdelta), {static_cast<unsigned char>(0x90 | channel), 0x3C, 0x40}});
    return cat({data, vlq(last), {static_cast<unsigned char>(0x80 | channel), 0x3C, 0x40}, eot()});
}

// The merge expected from longtrack(0, 5) and longtrack(1, 108). If times were compared as signed
// 32-bit numbers, track 1's last event would wrap and come out before track 0's.
Bytes longmerged()
{
    Bytes data;
    // Both tracks have a note on at each of the eight times, so track 0's takes the whole delta
    // time and track 1's follows with delta 0. The channel changes with each message, so no
    // running status can shorten the output.
    for (int i = 0; i < 8; ++i)
        data = cat({data, vlq(maxdelta), {0x90, 0x3C, 0x40, 0x00, 0x91, 0x3C, 0x40}});
    // 0x67 is 103, the 108 - 5 ticks from track 0's note off to track 1's.
    return formatzero(cat({data, {0x05, 0x80, 0x3C, 0x40, 0x67, 0x81, 0x3C, 0x40}, eot()}));
}

// A text meta event and a system exclusive message too long for the reader's buffer.
const Bytes longtext = cat({{0xFF, 0x01}, vlq(2000), fill(2000, 'a')});
// The announced length of 2000 counts the closing F7, hence 1999 filler bytes.
const Bytes longsysex = cat({{0xF0}, vlq(2000), fill(1999, 0x11), {0xF7}});

// The delta time is included, so this can only stand where an event begins, and what follows it
// counts from tick 0.
const Bytes noteon = {0x00, 0x90, 0x3C, 0x40};  // tick 0: note 60 on channel 0

// Each row converts one small file and compares the entire output, header included. The rows on
// dropped events share one rule: the delta time of an event that is left out must pass to the next
// one written, or everything later would move forward. So an end of track 5 ticks on, followed by
// a note off after another 5, gives that note off the delta 0x0A. An end of track with delta 0
// behaves differently: it closes the track and the events after it are lost.
TEST(SmflatMerge, Table)
{
    // Some expected bytes, worked out. An end at tick 1000 after events at tick 0 is written 87
    // 68, as 7 x 128 + 104; an end at 200 after an event at 16 leaves 184, or 81 38. The pitch
    // bend 20 9C reads as 0x20 + 0x9C x 128 = 20000, whose low 14 bits are 20 1C. The song
    // position FF E4 reads as 255 + 228 x 128 = 29439; the low byte carries into the high one,
    // giving 7F 65 rather than 7F 64. In the parse error row the output ends at tick 5, where F4
    // stands, and not at the other track's tick 10.
    const MergeCase cases[] = {
        // Merge order.
        {"one track keeps its events",
         cat({mthd(1, 1, 96), mtrk({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})}), 0,
         formatzero({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})},
        {"equal times: the lower track first",
         cat({mthd(1, 2, 96), mtrk(cat({{0x0A, 0x90, 0x3C, 0x40}, eot()})),
              mtrk(cat({{0x0A, 0x91, 0x40, 0x40}, eot()}))}), 0,
         formatzero({0x0A, 0x90, 0x3C, 0x40, 0x00, 0x91, 0x40, 0x40, 0x00, 0xFF, 0x2F, 0x00})},
        {"later track first when its event comes first",
         cat({mthd(1, 2, 96), mtrk(cat({{0x0A, 0x90, 0x3C, 0x40}, eot()})),
              mtrk(cat({{0x04, 0x91, 0x40, 0x40}, eot()}))}), 0,
         formatzero({0x04, 0x91, 0x40, 0x40, 0x06, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})},
        {"the output ends at the latest end of track",
         cat({mthd(1, 2, 96), mtrk(cat({noteon, eot(1000)})), mtrk(cat({{0x00, 0x91, 0x40, 0x40}, eot(500)}))}), 0,
         formatzero({0x00, 0x90, 0x3C, 0x40, 0x00, 0x91, 0x40, 0x40, 0x87, 0x68, 0xFF, 0x2F, 0x00})},
        {"a track of only its end of track moves the end",
         cat({mthd(1, 2, 96), mtrk(cat({noteon, {0x10, 0x80, 0x3C, 0x40}, eot()})), mtrk(eot(200))}), 0,
         formatzero({0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40, 0x81, 0x38, 0xFF, 0x2F, 0x00})},
        {"chunks beyond the announced number are ignored",
         cat({mthd(1, 2, 96), mtrk(cat({noteon, eot()})), mtrk(cat({{0x00, 0x91, 0x40, 0x40}, eot()})),
              mtrk(cat({{0x00, 0x92, 0x41, 0x40}, eot()}))}), 0,
         formatzero({0x00, 0x90, 0x3C, 0x40, 0x00, 0x91, 0x40, 0x40, 0x00, 0xFF, 0x2F, 0x00})},
        {"the division is kept", cat({mthd(1, 1, 480), mtrk(cat({noteon, eot()}))}), 0,
         formatzero(cat({noteon, eot()}), 480)},
        {"times past 2^31 - 1 keep their order",
         cat({mthd(1, 2, 96), mtrk(longtrack(0, 5)), mtrk(longtrack(1, 108))}), 0, longmerged()},

        // Look-ahead.
        {"an end of track due now ends the track",
         cat({mthd(1, 1, 96), mtrk(cat({noteon, eot(), {0x05, 0x80, 0x3C, 0x40}}))}), 0,
         formatzero(cat({noteon, eot()}))},
        {"an end of track due now after a run of messages ends the track",
         cat({mthd(1, 1, 96), mtrk(cat({noteon, {0x05, 0x3C, 0x00, 0x00, 0xC0, 0x05}, eot(), {0x05, 0x80, 0x3C, 0x40}}))}),
         0, formatzero(cat({noteon, {0x05, 0x3C, 0x00, 0x00, 0xC0, 0x05}, eot()}))},
        {"an end of track due later lets the events after it through",
         cat({mthd(1, 1, 96), mtrk(cat({noteon, eot(5), {0x05, 0x80, 0x3C, 0x40}}))}), 0,
         formatzero(cat({noteon, {0x0A, 0x80, 0x3C, 0x40}, eot()}))},

        // Filters.
        {"port events are dropped, their delta times kept",
         cat({mthd(1, 2, 96), mtrk(cat({{0x00, 0xFF, 0x21, 0x01, 0x00, 0x05, 0x90, 0x3C, 0x40}, eot()})),
              mtrk(cat({{0x00, 0xFF, 0x21, 0x01, 0x01, 0x03, 0xC1, 0x05}, eot()}))}), 0,
         formatzero(cat({{0x03, 0xC1, 0x05, 0x02, 0x90, 0x3C, 0x40}, eot()}))},
        {"only the first track's name is kept, other meta events from every track",
         cat({mthd(1, 2, 96),
              mtrk(cat({{0x00, 0xFF, 0x03, 0x01, 'A',    // track name
                         0x00, 0xFF, 0x01, 0x01, 'a'},   // text
                        eot()})),
              mtrk(cat({{0x00, 0xFF, 0x03, 0x01, 'B',                  // dropped
                         0x00, 0xFF, 0x01, 0x01, 'b',                  //
                         0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,     // tempo
                         0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, // time signature
                         0x00, 0xFF, 0x59, 0x02, 0x00, 0x00,           // key signature
                         0x00, 0xFF, 0x7F, 0x02, 0x01, 0x02,           // sequencer specific
                         0x00, 0xFF, 0x04, 0x01, 'i'},                 // instrument
                        eot()}))}), 0,
         formatzero(cat({{0x00, 0xFF, 0x03, 0x01, 'A', 0x00, 0xFF, 0x01, 0x01, 'a', 0x00, 0xFF, 0x01, 0x01, 'b',
                          0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,
                          0x00, 0xFF, 0x59, 0x02, 0x00, 0x00, 0x00, 0xFF, 0x7F, 0x02, 0x01, 0x02,
                          0x00, 0xFF, 0x04, 0x01, 'i'},
                         eot()}))},
        {"a note on with velocity 0 becomes a note off",
         cat({mthd(1, 1, 96), mtrk(cat({noteon, {0x10, 0x90, 0x3C, 0x00, 0x00, 0x91, 0x3C, 0x40,
                                                 0x10, 0x90, 0x3C, 0x00}, eot()}))}), 0,
         formatzero(cat({noteon, {0x10, 0x3C, 0x00,               // running status
                                  0x00, 0x91, 0x3C, 0x40, 0x10, 0x90, 0x3C, 0x00}, eot()}))},
        {"note messages with data bytes of 0x80 or more keep their status bytes",
         cat({mthd(1, 1, 96), mtrk(cat({noteon, {0x01, 0x3E, 0x40, 0x01, 0x3C, 0x80, 0x01, 0x40, 0x40, 0x01, 0x80,
                                                 0xBC, 0x00, 0x01, 0x3E, 0x00}, eot()}))}), 0,
         formatzero(cat({noteon, {0x01, 0x3E, 0x40, 0x01, 0x90, 0x3C, 0x80, 0x01, 0x40, 0x40,
                                  0x01, 0x90, 0xBC, 0x00,  // a note off after a note on, its status written
                                  0x01, 0x3E, 0x00}, eot()}))},
        {"channel and system messages are copied",
         cat({mthd(1, 1, 96), mtrk(cat({{0x00, 0xA0, 0x3C, 0x10, 0x00, 0xD0, 0x20, 0x00, 0xE0, 0x00, 0x40,
                                         0x00, 0xF2, 0x01, 0x02, 0x00, 0xF3, 0x05, 0x00, 0xF6, 0x00, 0xF8,
                                         0x00, 0xFA, 0x00, 0xFB, 0x00, 0xFC, 0x00, 0xFE,
                                         0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},  // not taken as a reset
                                        eot()}))}), 0,
         formatzero(cat({{0x00, 0xA0, 0x3C, 0x10, 0x00, 0xD0, 0x20, 0x00, 0xE0, 0x00, 0x40, 0x00, 0xF2, 0x01, 0x02,
                          0x00, 0xF3, 0x05, 0x00, 0xF6, 0x00, 0xF8, 0x00, 0xFA, 0x00, 0xFB, 0x00, 0xFC, 0x00, 0xFE,
                          0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                         eot()}))},
        {"a pitch bend and a song position with data bytes of 0x80 or more are copied, their fields cut to 7 bits",
         cat({mthd(1, 1, 96), mtrk(cat({{0x00, 0xE4, 0x20, 0x9C,   // value 20000 as read
                                         0x00, 0xF2, 0xFF, 0xE4},  // position 29439 as read
                                        eot()}))}), 0,
         formatzero(cat({{0x00, 0xE4, 0x20, 0x1C, 0x00, 0xF2, 0x7F, 0x65}, eot()}))},
        {"long meta events and system exclusive messages are copied from the file",
         cat({mthd(1, 1, 96), mtrk(cat({{0x00}, longsysex, {0x00}, longtext, eot()}))}), 0,
         formatzero(cat({{0x00}, longsysex, {0x00}, longtext, eot()}))},
        {"a long end of track is dropped",
         cat({mthd(1, 1, 96),
              mtrk(cat({noteon, {0x05, 0xFF, 0x2F}, vlq(2000), fill(2000, 0), {0x05, 0x80, 0x3C, 0x40}, eot()}))}),
         0, formatzero(cat({noteon, {0x0A, 0x80, 0x3C, 0x40}, eot()}))},
        {"a parse error ends the merge, keeping what came before",
         cat({mthd(1, 2, 96), mtrk(cat({noteon, {0x05, 0xF4}, eot()})),
              mtrk(cat({{0x01, 0x91, 0x40, 0x40}, eot(10)}))}), 1,
         formatzero({0x00, 0x90, 0x3C, 0x40, 0x01, 0x91, 0x40, 0x40, 0x04, 0xFF, 0x2F, 0x00})},

        // Tracks without a further event.
        {"an empty chunk before another",
         cat({mthd(1, 2, 96), mtrk({}), mtrk(cat({noteon, eot()}))}), 0, formatzero(cat({noteon, eot()}))},
        {"an empty chunk at the end of the file",
         cat({mthd(1, 2, 96), mtrk(cat({noteon, eot()})), mtrk({})}), 0, formatzero(cat({noteon, eot()}))},
        {"a chunk ending in a delta time before another",
         cat({mthd(1, 2, 96), mtrk(cat({noteon, {0x10}})), mtrk(cat({{0x05, 0x91, 0x40, 0x40}, eot()}))}), 0,
         formatzero(cat({noteon, {0x05, 0x91, 0x40, 0x40}, eot()}))},
        {"a chunk ending in a delta time at the end of the file",
         cat({mthd(1, 2, 96), mtrk(cat({noteon, eot()})), mtrk({0x05, 0x91, 0x40, 0x40, 0x10})}), 0,
         formatzero(cat({noteon, {0x05, 0x91, 0x40, 0x40}, eot()}))},
        {"a chunk too short for its delta time",
         cat({mthd(1, 2, 96), mtrk({0x81}), mtrk(cat({noteon, eot()}))}), 0, formatzero(cat({noteon, eot()}))},
    };
    // Rows are independent, each with its own conversion, so their order carries no meaning and a
    // new one can go anywhere.
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // False selects the plain conversion, so no controller refreshes get mixed into the
        // expected bytes.
        Converted result = convertbytes(c.source, false);
        // A wrong status does not stop the row, so the bytes are still compared and help to
        // explain it.
        EXPECT_EQ(result.status, c.status);
        // Without an output file there are no bytes to compare. The assertion leaves the whole
        // test, so rows after a failing one are not run.
        ASSERT_TRUE(result.written);
        EXPECT_EQ(hex(result.bytes), hex(c.expected));
    }
}

// Progress is a whole percentage, rounded down, and a total of 0 must give 0 instead of a division
// by zero.
TEST(SmflatMerge, PercentageDoesNotWrap)
{
    EXPECT_EQ(percentage(0, 0), 0);
    EXPECT_EQ(percentage(5, 0), 0);
    // 100 / 12 is 8.33, cut to 8.
    EXPECT_EQ(percentage(1, 12), 8);
    // 43,000,000 x 100 passes 2^32.
    EXPECT_EQ(percentage(43000000, 86000000), 50);
    // Both arguments lie just under 2^31 and the product is 2 x 10^11, far beyond 32 bits. The
    // exact quotient is 99.99999995, so rounding to nearest would report 100 with work still left.
    EXPECT_EQ(percentage(2000000000, 2000000001), 99);
}

} // namespace

// The converter's readers keep the option words the merge relies on, now
// spelt with the named bits: the scanner reads chunk framing only, the
// copiers pass meta events and control changes generically.
TEST(SmflatMerge, ReaderOptionWords)
{
    // Null arguments are enough here: the objects are only constructed and their option words
    // looked at, and no track is read through them.
    TrackScanner scanner(nullptr);
    TrackCopier copier(nullptr, nullptr);
    struct Case {
        const char* what;
        unsigned options;
        unsigned expected;
    };
    // The two words differ in a single bit, 0x0002, which the scanner sets and the copier leaves
    // clear. Changing an option in either constructor has to be matched here, after checking that
    // the merge table still holds.
    const Case cases[] = {
        {"scanner", scanner.options_, 0x000F},
        {"copier", copier.options_, 0x000D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The trace names the reader, since the two numbers alone would not tell which one
        // changed.
        EXPECT_EQ(c.options, c.expected);
    }
}
