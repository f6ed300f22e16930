// The example that ships with the project: makeband writes exactly the
// committed file, and smflat turns it into one track.

#include <gtest/gtest.h>

#include <string>

#include "tests/flatbytes.h"
#include "tests/runprogram.h"

namespace {

// The program runs inside a fresh temporary folder, so the relative name band.mid lands there and
// the committed file is only read. An empty error stream is part of the expectation.
TEST(SmflatExample, MakebandWritesTheCommittedFile)
{
    TempDir dir;
    RunResult run = runprogram(MAKEBAND_PROGRAM, {"band.mid"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Comparing as hex makes a mismatch print readable bytes.
    EXPECT_EQ(hex(readfile(dir / "band.mid")), hex(readfile(EXAMPLE_FILE)));
}

// The smfinfo listing before the conversion pins the input that the figures after it derive from.
TEST(SmflatExample, ConvertsIntoOneTrack)
{
    TempDir dir;
    Bytes source = readfile(EXAMPLE_FILE);
    // The copy gives the programs the short name band.mid, which both listings print.
    writefile(dir / "band.mid", source);
    RunResult info = runprogram(SMFINFO_PROGRAM, {"band.mid"}, dir.path());
    // At 120 bpm a quarter note of 96 ticks lasts half a second: 768 ticks are 8 quarters or 4 s,
    // and 756 ticks are 7.875 quarters or 3.9375 s, shown as 3.938.
    EXPECT_EQ(info.out,
              "band.mid: format 1, 4 tracks, 96 ticks per quarter note, duration 0:04.000\n"
              "  title \"Band\"\n"
              "  tempo 120 bpm; time signature 4/4; no key signature\n"
              "  0 lyric events, 0 markers\n"
              "  track 1 \"Band\": 4 events, 0 notes, ends at tick 768 (0:04.000)\n"
              "  track 2 \"Piano\": 28 events, 12 notes, ends at tick 768 (0:04.000); channel 1: Acoustic Grand Piano\n"
              "  track 3 \"Bass\": 19 events, 8 notes, ends at tick 756 (0:03.938); channel 2: Electric Bass (finger)\n"
              "  track 4 \"Drums\": 50 events, 24 notes, ends at tick 768 (0:04.000); channel 10: Drums\n");

    RunResult run = runprogram(SMFLAT_PROGRAM, {"-quiet", "band.mid", "band0.mid"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // The conversion must leave its source byte for byte as it was.
    EXPECT_EQ(readfile(dir / "band.mid"), source);

    // All events but the three later names and three of the four ends of track.
    info = runprogram(SMFINFO_PROGRAM, {"band0.mid"}, dir.path());
    EXPECT_EQ(info.status, 0);
    // The four tracks hold 4 + 28 + 19 + 50 = 101 events; less three names and three ends that
    // leaves 95. Their notes add up, 12 + 8 + 24 = 44.
    EXPECT_EQ(info.out, "band0.mid: format 0, 1 track, 96 ticks per quarter note, duration 0:04.000\n"
                        "  title \"Band\"\n"
                        "  tempo 120 bpm; time signature 4/4; no key signature\n"
                        "  0 lyric events, 0 markers\n"
                        "  track 1 \"Band\": 95 events, 44 notes, ends at tick 768 (0:04.000); channel 1: Acoustic "
                        "Grand Piano; channel 2: Electric Bass (finger); channel 10: Drums\n");
    EXPECT_EQ(info.err, "");
}

} // namespace
