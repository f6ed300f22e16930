// MergedFilter: the merged stream written as one format-0 track through the
// channel map, with the converter's drops.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "smfkit/mergedfilter.h"
#include "tests/filterrun.h"
#include "tests/flatbytes.h"
#include "tests/recorder.h"
#include "tests/smfbytes.h"

namespace {

// Channels 0 and 9 in track 1, channel 1 in track 2, meta events in both.
const Bytes twotracks = smf(1, 96,
                            {mtrk(cat({{0x00, 0xFF, 0x03, 0x01, 'A',       // track name, kept
                                        0x00, 0x90, 0x3C, 0x40,            // note on, channel 0
                                        0x00, 0x99, 0x24, 0x64,            // note on, channel 9
                                        0x10, 0x80, 0x3C, 0x40,            // tick 16: note off, channel 0
                                        0x00, 0x89, 0x24, 0x00},           // note off, channel 9
                                       eot(20)})),                         // ends at tick 36
                             mtrk(cat({{0x00, 0xFF, 0x03, 0x01, 'B',       // dropped
                                        0x00, 0xFF, 0x21, 0x01, 0x01,      // port, dropped
                                        0x00, 0xC1, 0x05,                  // program, channel 1
                                        0x05, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, // tick 5: tempo
                                        0x05, 0xB1, 0x07, 0x64},           // tick 10: volume
                                       eot(100)}))});                      // ends at tick 110

} // namespace

TEST(MergedFilter, ChannelMap)
{
    struct Case {
        const char* what;
        ChannelMapChanges map;                // entries changed
        Calls expected;                       // the output, read back
    };
    // clang-format off
    const Case cases[] = {
        {"identity", {},
         {"header 0 1 96", "trackstart 1 39 -2", "1@0 metaevent 03 1 41", "1@0 rawevent 90 2 3c 40",
          "1@0 rawevent 99 2 24 64", "1@0 programchange 1 5", "1@5 metaevent 51 3 07 a1 20",
          "1@10 controlchange 1 7 100", "1@16 rawevent 80 2 3c 40", "1@16 rawevent 89 2 24 00",
          "1@110 endoftrack", "trackdone 1", "endofmidi", "=1"}},
        {"remap 0 to 2 and 1 to 9", {{0, 2}, {1, 9}},
         {"header 0 1 96", "trackstart 1 39 -2", "1@0 metaevent 03 1 41", "1@0 rawevent 92 2 3c 40",
          "1@0 rawevent 99 2 24 64", "1@0 programchange 9 5", "1@5 metaevent 51 3 07 a1 20",
          "1@10 controlchange 9 7 100", "1@16 rawevent 82 2 3c 40", "1@16 rawevent 89 2 24 00",
          "1@110 endoftrack", "trackdone 1", "endofmidi", "=1"}},
        {"drop 9 and 1, times kept", {{9, -1}, {1, -1}},
         {"header 0 1 96", "trackstart 1 24 0", "1@0 metaevent 03 1 41", "1@0 rawevent 90 2 3c 40",
          "1@5 metaevent 51 3 07 a1 20", "1@16 rawevent 80 2 3c 40", "1@110 endoftrack", "trackdone 1", "endofmidi",
          "=1"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int result = 0;
        Bytes merged = mappedbytes<MergedFilter>(twotracks, copieroptions, c.map, &result); // the default options
        EXPECT_EQ(result, 1);
        // Notes raw, so that the calls show how they were written.
        Calls calls = recordplain(merged, copieroptions | MidiReader::optrawnotes);
        Calls events;
        for (const std::string& call : calls)
            if (call.find(" deltatime ") == std::string::npos)
                events.push_back(call);
        EXPECT_EQ(events, c.expected);
    }
}

TEST(MergedFilter, DropsWhateverTheOptions)
{
    // Names, ports, tempo and controllers through their own handlers, or raw:
    // the same bytes as with the default options.
    const Bytes expected = filterbytes<MergedFilter>(twotracks);
    for (std::uint16_t options : {0x0000, 0x0400, 0x0400 | 0x0040 | 0x0010}) {
        SCOPED_TRACE(options);
        int result = 0;
        EXPECT_EQ(hex(mappedbytes<MergedFilter>(twotracks, options, {}, &result)), hex(expected));
        EXPECT_EQ(result, 1);
    }
}

TEST(MergedFilter, EndsOfTrackWithDataNotWritten)
{
    // An end of track with a data byte, then one too long for the window:
    // left out on the raw route as on the default one.
    const Bytes source = smf(1, 96,
                             {mtrk(cat({{0x00, 0x90, 0x3C, 0x40, 0x0A, 0xFF, 0x2F, 0x01, 0x00, 0x05, 0xFF, 0x2F},
                                        vlq(2000), fill(2000, 't'), {0x05, 0x80, 0x3C, 0x40}, eot()}))});
    const Bytes expected = formatzero({0x00, 0x90, 0x3C, 0x40, 0x14, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00});
    const std::uint16_t raw = MidiReader::optraw;
    for (std::uint16_t options : {copieroptions, raw, static_cast<std::uint16_t>(copieroptions | raw)}) {
        SCOPED_TRACE(options);
        int result = 0;
        EXPECT_EQ(hex(mappedbytes<MergedFilter>(source, options, {}, &result)), hex(expected));
        EXPECT_EQ(result, 1);
    }
}

TEST(MergedFilter, Sources)
{
    struct Case {
        const char* what;
        Bytes source;
        int result;
        Bytes expected; // the whole output
    };
    // clang-format off
    const Case cases[] = {
        {"format 0", smf(0, 96, {mtrk(cat({{0x00, 0x90, 0x3C, 0x40, 0x30, 0x80, 0x3C, 0x40}, eot(5)}))}), 1,
         formatzero({0x00, 0x90, 0x3C, 0x40, 0x30, 0x80, 0x3C, 0x40, 0x05, 0xFF, 0x2F, 0x00})},
        {"format 2: the sequences one after another",
         smf(2, 96, {mtrk(cat({{0x0A, 0x90, 0x3C, 0x40}, eot(5)})), mtrk(cat({{0x20, 0x91, 0x3E, 0x40}, eot(7)}))}), 1,
         formatzero({0x0A, 0x90, 0x3C, 0x40, 0x25, 0x91, 0x3E, 0x40, 0x07, 0xFF, 0x2F, 0x00})},
        {"the division kept, SMPTE too", smf(1, 0xE728, {mtrk(cat({{0x00, 0x90, 0x3C, 0x40}, eot()}))}), 1,
         formatzero({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}, 0xE728)},
        {"an event that cannot be parsed: the events before it, one end of track",
         smf(1, 96, {mtrk(cat({{0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40}, eot()})), mtrk({0x08, 0xF1})}), 0,
         formatzero({0x00, 0x90, 0x3C, 0x40, 0x08, 0xFF, 0x2F, 0x00})},
        {"no tracks", mthd(1, 0, 96), 1, formatzero({0x00, 0xFF, 0x2F, 0x00})},
        {"no header: nothing written", mtrk(eot()), 0, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int result = -1;
        EXPECT_EQ(hex(filterbytes<MergedFilter>(c.source, &result)), hex(c.expected));
        EXPECT_EQ(result, c.result);
    }
}

TEST(MergedFilter, DataLeftInTheFile)
{
    // A system exclusive message of 300000 bytes in the second track, merged
    // between two notes of the first: copied from the source file.
    Bytes sysex(299999);
    for (std::size_t i = 0; i < sysex.size(); ++i)
        sysex[i] = static_cast<unsigned char>(i % 128);
    const Bytes message = cat({{0xF0}, vlq(300000), sysex, {0xF7}});
    const Bytes source = smf(1, 96,
                             {mtrk(cat({{0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40}, eot()})),
                              mtrk(cat({{0x08}, message, eot()}))});
    int result = 0;
    EXPECT_EQ(filterbytes<MergedFilter>(source, &result),
              formatzero(cat({{0x00, 0x90, 0x3C, 0x40, 0x08}, message, {0x08, 0x80, 0x3C, 0x40}, eot()})));
    EXPECT_EQ(result, 1);
}
