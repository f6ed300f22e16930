/*
 * Checks how single meta and system exclusive events are decoded, passed on undecoded, or left in
 * the file when they are too large for the window. Tables of EventCase hold the event bytes, the
 * options and the expected log; check() runs them through recordevents() and compares. In a log,
 * an entry such as "=6" gives the number of bytes an event took, status byte included, and "=0" an
 * event that failed. Tests that look at the reader's fields or position drive a Recorder directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recorder.h"
#include "tests/smfbytes.h"

namespace {

// Bytes after the events, so that data ending with the events still fit the
// window that follows them (as inside a real file).
const Bytes tail{0x00, 0xFF, 0x2F, 0x00};

// The bytes in after follow the events in the file but lie outside the track. Pass an empty list
// to make the file end together with the events, as the cut-off cases need.
void check(const EventCase* begin, const EventCase* end, const Bytes& after = tail)
{
    for (const EventCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->what);
        EXPECT_EQ(recordevents(c->events, c->options, after), c->expected);
    }
}

Bytes text(const char* s)
{
    return Bytes(s, s + std::char_traits<char>::length(s));
}

} // namespace

TEST(MidiReaderMeta, DecodedTypes)
{
    // Data that do not suit their type are not an error: the event falls back to metaevent with
    // its bytes. A tempo needs at least three bytes and ignores more, while a channel prefix of
    // two bytes falls back. Worked values: 07 A1 20 is 500000; time signature 06 03 is 6 over 2^3
    // = 8; key byte FD is -3 as a signed byte, with -7 to 7 accepted; SMPTE byte 61 splits into
    // rate 61 >> 5 = 3 and hour 61 & 1F = 1.
    const EventCase cases[] = {
        {"end of track", {0xFF, 0x2F, 0x00}, 0, {"endoftrack", "=3"}},
        {"tempo", {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, 0, {"tempo 500000", "=6"}},
        {"tempo with four bytes", {0xFF, 0x51, 0x04, 0x07, 0xA1, 0x20, 0x00}, 0, {"tempo 500000", "=7"}},
        {"tempo with two bytes", {0xFF, 0x51, 0x02, 0x07, 0xA1}, 0, {"metaevent 51 2 07 a1", "=5"}},
        {"tempo without data", {0xFF, 0x51, 0x00}, 0, {"metaevent 51 0", "=3"}},
        {"time signature", {0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08}, 0, {"timesignature 6 8 24 8", "=7"}},
        {"time signature, denominator 2^16",
         {0xFF, 0x58, 0x04, 0x04, 0x10, 0x18, 0x08},
         0,
         {"metaevent 58 4 04 10 18 08", "=7"}},
        {"time signature, three bytes", {0xFF, 0x58, 0x03, 0x04, 0x02, 0x18}, 0, {"metaevent 58 3 04 02 18", "=6"}},
        {"key signature", {0xFF, 0x59, 0x02, 0xFD, 0x01}, 0, {"keysignature -3 1", "=5"}},
        {"key signature extremes",
         {0xFF, 0x59, 0x02, 0xF9, 0x00, 0xFF, 0x59, 0x02, 0x07, 0x01},
         0,
         {"keysignature -7 0", "=5", "keysignature 7 1", "=5"}},
        {"key signature, 8 sharps", {0xFF, 0x59, 0x02, 0x08, 0x00}, 0, {"metaevent 59 2 08 00", "=5"}},
        {"key signature, mode 2", {0xFF, 0x59, 0x02, 0x00, 0x02}, 0, {"metaevent 59 2 00 02", "=5"}},
        {"SMPTE offset",
         {0xFF, 0x54, 0x05, 0x61, 0x02, 0x03, 0x04, 0x05},
         0,
         {"smpteoffset 3 1 2 3 4 5", "=8"}},
        {"sequence number", {0xFF, 0x00, 0x02, 0x00, 0x07}, 0, {"sequencenumber 7", "=5"}},
        {"sequence number without data", {0xFF, 0x00, 0x00}, 0, {"metaevent 00 0", "=3"}},
        {"channel prefix", {0xFF, 0x20, 0x01, 0x05}, 0, {"channelprefix 5", "=4"}},
        {"channel prefix, two bytes", {0xFF, 0x20, 0x02, 0x05, 0x06}, 0, {"metaevent 20 2 05 06", "=5"}},
        {"MIDI port", {0xFF, 0x21, 0x01, 0x02}, 0, {"midiport 2", "=4"}},
        {"sequencer specific", {0xFF, 0x7F, 0x03, 0x01, 0x02, 0x03}, 0, {"metaevent 7f 3 01 02 03", "=6"}},
        {"unknown type", {0xFF, 0x60, 0x01, 0x09}, 0, {"metaevent 60 1 09", "=4"}},
        {"two-byte length", cat({{0xFF, 0x01}, vlq(200), fill(200, 'a')}), 0,
         {"textevent 01 200 text" + [] {
              // Builds the 200 data bytes as the log prints them. The event takes 2 + 2 + 200 =
              // 204 bytes, as 200 needs a two-byte length.
              std::string s;
              for (int i = 0; i < 200; ++i)
                  s += " 61";
              return s;
          }(),
          "=204"}},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(MidiReaderMeta, TextKinds)
{
    // The order matters: type 1 is at index 0. Types 8 to 15 are still text events but have no
    // kind, which the log shows as "-".
    const char* kinds[] = {"text", "copyright", "trackname", "instrument", "lyric", "marker", "cuepoint"};
    for (int type = 1; type <= 15; ++type) {
        SCOPED_TRACE(type);
        // The longest line, for "instrument", has 31 characters and fills the array exactly with
        // its terminating zero. A longer kind name needs a larger array, or snprintf cuts the
        // expected text.
        char head[32];
        std::snprintf(head, sizeof head, "textevent %02x 2 %s 48 69", type, type < 8 ? kinds[type - 1] : "-");
        Bytes events = cat({{0xFF, static_cast<unsigned char>(type), 0x02}, text("Hi")});
        EXPECT_EQ(recordevents(events, 0, tail), (Calls{head, "=5"}));
    }
    EXPECT_EQ(recordevents(cat({{0xFF, 0x03, 0x05}, text("Piano")}), 0, tail),
              (Calls{"textevent 03 5 trackname 50 69 61 6e 6f", "=8"}));
}

TEST(MidiReaderMeta, TempoUpdatesTheReader)
{
    struct Case {
        const char* what;
        Bytes events;
        std::uint16_t options;
        std::int32_t msperbeat;
    };
    // 0F 42 40 is 1000000. The short cases declare two bytes but keep the 40 behind them, so a
    // reader that took three bytes regardless would show 1000000 instead of 0. With the padded
    // length 80 02 the raw event is 5 bytes long, just like that of a real tempo, so the raw
    // length alone cannot tell them apart.
    const Case cases[] = {
        {"decoded", {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}, 0, 1000000},
        {"generic: unchanged", {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}, MidiReader::optgenericmeta, 0},
        {"raw mode", {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}, MidiReader::optraw, 1000000},
        {"too short: unchanged", {0xFF, 0x51, 0x02, 0x0F, 0x42, 0x40}, 0, 0},
        {"too short, raw mode: unchanged", {0xFF, 0x51, 0x02, 0x0F, 0x42, 0x40}, MidiReader::optraw, 0},
        {"too short behind a padded length, raw mode: unchanged", {0xFF, 0x51, 0x80, 0x02, 0x0F, 0x42, 0x40},
         MidiReader::optraw, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(cat({c.events, tail}));
        Recorder reader(file.name());
        reader.options_ = c.options;
        // The track end is passed as the size of the events, which in the short cases leaves a
        // byte over; the test therefore asks for success and not for an exact count.
        EXPECT_GT(reader.readevent(static_cast<std::int32_t>(c.events.size())), 0);
        // No header has been read, so an unchanged tempo is the 0 set at opening, not 500000.
        EXPECT_EQ(reader.msperbeat_, c.msperbeat);
    }
}

TEST(MidiReaderMeta, GenericAndRaw)
{
    // A raw event counts what follows the status byte, type and length field included: the tempo
    // has 1 + 1 + 3 = 5 bytes, and 130 data bytes give 1 + 2 + 130 = 133. Generic mode still
    // reports the end of track through endoftrack, whereas raw mode passes even that on raw.
    const EventCase cases[] = {
        {"generic tempo", {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, MidiReader::optgenericmeta,
         {"metaevent 51 3 07 a1 20", "=6"}},
        {"generic time signature",
         {0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08},
         MidiReader::optgenericmeta,
         {"metaevent 58 4 06 03 18 08", "=7"}},
        {"generic text", {0xFF, 0x03, 0x01, 0x41}, MidiReader::optgenericmeta, {"metaevent 03 1 41", "=4"}},
        {"generic: end of track stays", {0xFF, 0x2F, 0x00}, MidiReader::optgenericmeta, {"endoftrack", "=3"}},
        {"raw tempo", {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, MidiReader::optraw, {"rawevent ff 5 51 03 07 a1 20", "=6"}},
        {"raw end of track", {0xFF, 0x2F, 0x00}, MidiReader::optraw, {"rawevent ff 2 2f 00", "=3"}},
        {"raw comes before generic", {0xFF, 0x01, 0x01, 0x41}, MidiReader::optgenericmeta | MidiReader::optraw,
         {"rawevent ff 3 01 01 41", "=4"}},
        {"raw with a two-byte length", cat({{0xFF, 0x7F}, vlq(130), fill(130, 0)}), MidiReader::optraw,
         {"rawevent ff 133 7f 81 02" + [] {
              std::string s;
              for (int i = 0; i < 130; ++i)
                  s += " 00";
              return s;
          }(),
          "=134"}},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(MidiReaderMeta, DataLeftInTheFile)
{
    // With the 1024-byte window, 2000 data bytes cannot be handed over in memory.
    const Bytes big = cat({{0xFF, 0x7F}, vlq(2000), fill(2000, 0x11)});
    // A tempo needs just its first three bytes, 11 11 11 = 1118481, so it is decoded even though
    // the rest stays in the file.
    const Bytes bigtempo = cat({{0xFF, 0x51}, vlq(2000), fill(2000, 0x11)});
    // The numbers after the type or status are the position and the length of what was left
    // unread. The data start at 4, behind FF, the type and a two-byte length; in raw mode the
    // start is 1 and the length 1 + 2 + 2000 = 2003.
    const EventCase cases[] = {
        {"decoded", big, 0, {"metaeventfile 7f 4 2000", "=2004"}},
        {"but a tempo, which is its first three bytes", bigtempo, 0, {"tempo 1118481", "=2004"}},
        {"generic", big, MidiReader::optgenericmeta, {"metaeventfile 7f 4 2000", "=2004"}},
        {"raw", big, MidiReader::optraw, {"raweventfile ff 1 2003", "=2004"}},
        // Declared data running past the end of the file: the position goes to
        // the declared end, where the caller's checks take over.
        {"past the end of the file", {0xFF, 0x7F, 0x64, 0x01}, 0, {"metaeventfile 7f 3 100", "=103"}},
    };
    check(std::begin(cases), std::end(cases), {});
}

TEST(MidiReaderMeta, GarbageAfterEndOfTrack)
{
    const Bytes events{0xFF, 0x2F, 0x00, 0x00, 0xC0, 0x05};
    TempFile file(events);
    Recorder reader(file.name());
    // Set by hand, as readevent() is called without the track loop; the warning quotes it.
    reader.tracknumber_ = 4;
    // The track ends at 6 but the event at 3. The leftover bytes are counted for the warning and
    // not read: the result and the position stop right behind the event, and the warning comes
    // before endoftrack.
    EXPECT_EQ(reader.readevent(6), 3);
    EXPECT_EQ(reader.calls, (Calls{"warning: 3 bytes garbage at end of track 4", "endoftrack"}));
    EXPECT_EQ(reader.midipos(), 3);
}

TEST(MidiReaderMeta, CutOff)
{
    // A missing type gives one message, a missing or unfinished length two, as in the ReadVarLen
    // test. The raw tempo declares three bytes and has one; it logs an error but is still handed
    // over by position, with the declared 1 + 1 + 3 = 5 bytes.
    const EventCase cases[] = {
        {"no type", {0xFF}, 0, {"error: unexpected end of file", "=0"}},
        {"no length",
         {0xFF, 0x01},
         0,
         {"error: unexpected end of file", "error: unexpected end of file", "=0"}},
        {"length cut off",
         {0xFF, 0x01, 0x81},
         0,
         {"error: unexpected end of file", "error: unexpected end of file", "=0"}},
        {"raw tempo cut off",
         {0xFF, 0x51, 0x03, 0x07},
         MidiReader::optraw,
         {"error: unexpected end of file", "raweventfile ff 1 5", "=6"}},
    };
    check(std::begin(cases), std::end(cases), {});
}

TEST(MidiReaderSysex, InMemory)
{
    // The length field is believed when the data it declares end in F7 inside the track; otherwise
    // the event is scanned for the first F7 and the supposed length counts as data. So F0 00 F7 is
    // a sysex of the two bytes 00 F7. A reset must match in full, except that the GS and XG device
    // byte may be anything from 10 to 1F. Raw mode without optnoresets still recognises resets and
    // reports other short events through sysex; with both options they arrive as rawevent, under
    // status F0 even if the file has F7.
    const EventCase cases[] = {
        {"GM system on", {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 0, {"gmreset", "=7"}},
        {"GM device byte must be 7F",
         {0xF0, 0x05, 0x7E, 0x00, 0x09, 0x01, 0xF7},
         0,
         {"sysex 5 7e 00 09 01 f7", "=7"}},
        {"GS reset, device 13",
         {0xF0, 0x0A, 0x41, 0x13, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
         0,
         {"gsreset", "=12"}},
        {"GS reset, device 20",
         {0xF0, 0x0A, 0x41, 0x20, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
         0,
         {"sysex 10 41 20 42 12 40 00 7f 00 41 f7", "=12"}},
        {"GS exit",
         {0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x42, 0xF7},
         0,
         {"gsexit", "=12"}},
        {"XG system on", {0xF0, 0x08, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, 0, {"xgreset", "=10"}},
        {"XG, device 1F", {0xF0, 0x08, 0x43, 0x1F, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, 0, {"xgreset", "=10"}},
        {"XG with one more byte",
         {0xF0, 0x09, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0x00, 0xF7},
         0,
         {"sysex 9 43 10 4c 00 00 7e 00 00 f7", "=11"}},
        {"F7 status", {0xF7, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 0, {"gmreset", "=7"}},
        {"without a length field", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 0, {"gmreset", "=6"}},
        {"declared length 0 is refused", {0xF0, 0x00, 0xF7}, 0, {"sysex 2 00 f7", "=3"}},
        {"four-byte field without end: scanned",
         {0xF0, 0x81, 0x80, 0x80, 0x80, 0xF7},
         0,
         {"sysex 5 81 80 80 80 f7", "=6"}},
        {"no F7 in the track", {0xF7, 0x03, 0x01, 0x02, 0x03}, 0, {"error: end of sysex not found", "=0"}},
        {"F7 only after the track end", {0xF0, 0x01, 0x02}, 0, {"error: end of sysex not found", "=0"}},
        {"optnoresets: no reset recognised",
         {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
         MidiReader::optnoresets,
         {"sysex 5 7e 7f 09 01 f7", "=7"}},
        {"raw mode alone: reset still recognised",
         {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0xF0, 0x02, 0x01, 0xF7},
         MidiReader::optraw,
         {"gmreset", "=7", "sysex 2 01 f7", "=4"}},
        {"raw mode with optnoresets", {0xF7, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
         MidiReader::optnoresets | MidiReader::optraw, {"rawevent f0 5 7e 7f 09 01 f7", "=7"}},
        {"running status survives",
         {0x90, 0x3C, 0x40, 0xF0, 0x02, 0x01, 0xF7, 0x3E, 0x40},
         0,
         {"noteon 0 60 64", "=3", "sysex 2 01 f7", "=4", "noteon 0 62 64", "=2"}},
    };
    // The tail holds an F7, which the track end must hide.
    check(std::begin(cases), std::end(cases), {0x00, 0xF7, 0x00, 0x00});
}

TEST(MidiReaderSysex, LeftInTheFile)
{
    const Bytes big = cat({{0xF0}, vlq(2000), fill(1999, 0x11), {0xF7}});
    // These events cannot be a reset, so raw mode alone is enough to get raweventfile here, unlike
    // for short ones. Without a length field the first byte, 11, would declare 17 bytes that do
    // not end in F7; the scan then has to go on past the first window to find the F7 at 2000.
    const EventCase cases[] = {
        {"declared length", big, 0, {"sysexfile 3 2000", "=2003"}},
        {"raw mode", big, MidiReader::optraw, {"raweventfile f0 3 2000", "=2003"}},
        {"raw mode with optnoresets", big, MidiReader::optnoresets | MidiReader::optraw,
         {"raweventfile f0 3 2000", "=2003"}},
        {"without a length field", cat({{0xF0}, fill(1999, 0x11), {0xF7}}), 0, {"sysexfile 1 2000", "=2001"}},
        {"longer than 32767 bytes", cat({{0xF0}, vlq(40000), fill(39999, 0x11), {0xF7}}), 0,
         {"sysexfile 4 40000", "=40004"}},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(MidiReaderSysex, CutOffByTheEndOfTheFile)
{
    // The scan meets the end of the file before the track end.
    TempFile file({0xF0, 0x01, 0x02});
    Recorder reader(file.name());
    // The track end of 100 lies beyond the three bytes of the file. That adds the end of file
    // error and sets failed_, in contrast to a scan stopped by the track end, which logs the
    // second message alone.
    EXPECT_EQ(reader.readevent(100), 0);
    EXPECT_EQ(reader.calls, (Calls{"error: unexpected end of file", "error: end of sysex not found"}));
    EXPECT_EQ(reader.failed_, 1);
}

TEST(MidiReaderSysex, Match)
{
    const unsigned char gs[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    // The last byte is there for the call with length 11, which must fail because the data are
    // then longer than the pattern.
    const unsigned char data[] = {0x41, 0x1A, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7, 0x00};
    EXPECT_EQ(sysexmatch(gs, data, 10), 1);
    // A leading F0 in the pattern is skipped, so the pattern with and without it matches the same
    // data, which never include the status byte.
    EXPECT_EQ(sysexmatch(gs + 1, data, 10), 1);
    const unsigned char shorter[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0xF7};
    // The F7 arrives where the pattern still has 41, so a shortened message is no match although
    // the bytes before it agree.
    EXPECT_EQ(sysexmatch(gs, shorter, 9), 0);
    EXPECT_EQ(sysexmatch(gs, data, 11), 0);
    // The second byte is compared by its upper four bits: 1A above matches the pattern's 10, but
    // 2A does not.
    const unsigned char other[] = {0x41, 0x2A, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    EXPECT_EQ(sysexmatch(gs, other, 10), 0);
}

TEST(MidiReaderSysex, FindSysexLength)
{
    struct Case {
        const char* what;
        Bytes data; // after the status byte
        std::int32_t maxlength;
        std::int32_t length;
        std::int32_t pos; // position afterwards
    };
    // Here maxlength counts the length field as well: a two-byte field and 200 bytes of data need
    // 202. A believed field moves the position behind it, to 2 or 3, while a scan leaves it at 1
    // and counts from there: 05 01 F7 has length 3. With a maxlength of 0 or less the result is 0
    // even if an F7 comes next.
    const Case cases[] = {
        {"one-byte field", {0x02, 0x01, 0xF7}, 3, 2, 2},
        {"two-byte field", cat({vlq(200), fill(199, 0), {0xF7}}), 202, 200, 3},
        {"declared length beyond maxlength: scanned", {0x05, 0x01, 0xF7, 0x00}, 4, 3, 1},
        {"no length field", {0x01, 0x02, 0x03, 0xF7}, 10, 4, 1},
        {"not found within maxlength", {0x01, 0x02, 0x03, 0xF7}, 3, 0, 1},
        {"maxlength 0", {0xF7}, 0, 0, 1},
        {"negative maxlength", {0xF7}, -5, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(cat({{0xF0}, c.data}));
        Recorder reader(file.name());
        // The search starts behind the status byte, where readevent() would be after taking it.
        reader.seek(1);
        EXPECT_EQ(reader.findsysexlength(c.maxlength), c.length);
        EXPECT_EQ(reader.midipos(), c.pos);
        // Finding nothing is reported by the 0 alone; the message about the missing end appears
        // when readevent() handles the event.
        EXPECT_TRUE(reader.calls.empty());
    }
}
