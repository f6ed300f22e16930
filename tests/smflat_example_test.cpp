// The example that ships with the project: makeband writes exactly the
// committed file, and smflat turns it into one track.

#include <gtest/gtest.h>

#include <string>

#include "tests/flatbytes.h"
#include "tests/runprogram.h"

namespace {

TEST(SmflatExample, MakebandWritesTheCommittedFile)
{
    TempDir dir;
    RunResult run = runprogram(MAKEBAND_PROGRAM, {"band.mid"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(hex(readfile(dir / "band.mid")), hex(readfile(EXAMPLE_FILE)));
}

TEST(SmflatExample, ConvertsIntoOneTrack)
{
    TempDir dir;
    Bytes source = readfile(EXAMPLE_FILE);
    writefile(dir / "band.mid", source);
    RunResult info = runprogram(SMFINFO_PROGRAM, {"band.mid"}, dir.path());
    EXPECT_EQ(info.out, "format 1, 4 tracks, 96 ticks per quarter note\n"
                        "track 1: 4 events, 0 notes, ends at tick 768, named \"Band\"\n"
                        "track 2: 28 events, 12 notes, ends at tick 768, named \"Piano\"\n"
                        "track 3: 19 events, 8 notes, ends at tick 756, named \"Bass\"\n"
                        "track 4: 50 events, 24 notes, ends at tick 768, named \"Drums\"\n");

    RunResult run = runprogram(SMFLAT_PROGRAM, {"-quiet", "band.mid", "band0.mid"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readfile(dir / "band.mid"), source);

    // All events but the three later names and three of the four ends of track.
    info = runprogram(SMFINFO_PROGRAM, {"band0.mid"}, dir.path());
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out, "format 0, 1 track, 96 ticks per quarter note\n"
                        "track 1: 95 events, 44 notes, ends at tick 768, named \"Band\"\n");
    EXPECT_EQ(info.err, "");
}

} // namespace
