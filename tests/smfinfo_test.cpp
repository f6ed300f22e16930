// The smfinfo program, run as a subprocess per case.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/flatbytes.h"
#include "tests/runprogram.h"

namespace {

const std::string bandinfo =
    "band.mid: format 1, 4 tracks, 96 ticks per quarter note, duration 0:04.000\n"
    "  track 1 \"Band\": 4 events, 0 notes, ends at tick 768 (0:04.000)\n"
    "  track 2 \"Piano\": 28 events, 12 notes, ends at tick 768 (0:04.000); channel 1: Acoustic Grand Piano\n"
    "  track 3 \"Bass\": 19 events, 8 notes, ends at tick 756 (0:03.937); channel 2: Electric Bass (finger)\n"
    "  track 4 \"Drums\": 50 events, 24 notes, ends at tick 768 (0:04.000); channel 10: Drums\n";

// A note on `channel` right away, its note off `length` ticks later.
Bytes note(unsigned char channel, std::uint32_t length)
{
    return cat({{0x00, static_cast<unsigned char>(0x90 | channel), 0x3C, 0x40}, vlq(length),
                {static_cast<unsigned char>(0x80 | channel), 0x3C, 0x00}});
}

struct InfoCase {
    const char* what;
    Bytes file;        // written as f.mid
    int status;
    std::string out;
    std::string err;
};

} // namespace

TEST(Smfinfo, Example)
{
    TempDir dir;
    writefile(dir / "band.mid", readfile(EXAMPLE_FILE));
    RunResult run = runprogram(SMFINFO_PROGRAM, {"band.mid"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, bandinfo);
    EXPECT_EQ(run.err, "");
}

TEST(Smfinfo, Files)
{
    const InfoCase cases[] = {
        {"tempo changes in the second track time every track",
         smf(1, 96, {mtrk(cat({note(0, 288), eot()})),
                     mtrk(cat({tempoevent(0, 250000), tempoevent(96, 1000000), eot()}))}),
         0,
         "f.mid: format 1, 2 tracks, 96 ticks per quarter note, duration 0:02.250\n"
         "  track 1: 3 events, 1 note, ends at tick 288 (0:02.250); channel 1\n"
         "  track 2: 3 events, 0 notes, ends at tick 96 (0:00.250)\n",
         ""},
        {"format 2: each track by its own tempo, the duration their sum",
         smf(2, 96, {mtrk(cat({tempoevent(0, 1000000), note(0, 96), eot()})), mtrk(cat({note(1, 96), eot()}))}),
         0,
         "f.mid: format 2, 2 tracks, 96 ticks per quarter note, duration 0:01.500\n"
         "  track 1: 4 events, 1 note, ends at tick 96 (0:01.000); channel 1\n"
         "  track 2: 3 events, 1 note, ends at tick 96 (0:00.500); channel 2\n",
         ""},
        {"time code: 25 frames of 40 ticks, tempo does not matter",
         smf(0, smptedivision(25, 40), {mtrk(cat({tempoevent(0, 250000), note(0, 1000), eot(234)}))}),
         0,
         "f.mid: format 0, 1 track, 25 frames per second, 40 ticks per frame, duration 0:01.234\n"
         "  track 1: 4 events, 1 note, ends at tick 1234 (0:01.234); channel 1\n",
         ""},
        {"time code: 30 drop-frame",
         smf(0, smptedivision(29, 1), {mtrk(cat({note(0, 30), eot()}))}),
         0,
         "f.mid: format 0, 1 track, 29.97 frames per second, 1 tick per frame, duration 0:01.001\n"
         "  track 1: 3 events, 1 note, ends at tick 30 (0:01.001); channel 1\n",
         ""},
        {"channels, instruments, names",
         smf(1, 96, {mtrk({
             0x00, 0xFF, 0x03, 0x09, 'S', 'o', 'l', 'o', '\n', 'P', 'a', 'r', 't', // name with a line break
             0x00, 0xC0, 0x28,             // Violin on channel 0
             0x00, 0xC0, 0x29,             // Viola
             0x00, 0xC0, 0x28,             // Violin again
             0x00, 0xC9, 0x00,             // a program on the drum channel
             0x00, 0x99, 0x24, 0x64,       // bass drum
             0x60, 0x89, 0x24, 0x00,
             0x00, 0xB3, 0x07, 0x64,       // volume on channel 3, no program
             0x00, 0xCF, 0x7F,             // Gunshot on channel 15
             0x00, 0xFF, 0x03, 0x03, 'T', 'w', 'o', // a second name
             0x00, 0xFF, 0x2F, 0x00})}),
         0,
         "f.mid: format 1, 1 track, 96 ticks per quarter note, duration 0:00.500\n"
         "  track 1 \"Solo.Part\": 11 events, 1 note, ends at tick 96 (0:00.500); channel 1: Violin, Viola; "
         "channel 4; channel 10: Drums; channel 16: Gunshot\n",
         ""},
        {"no tracks", mthd(1, 0, 1), 0, "f.mid: format 1, 0 tracks, 1 tick per quarter note, duration 0:00.000\n", ""},
        {"65535 tracks announced, none there", mthd(1, 0xFFFF, 96), 1, "",
         "smfinfo: f.mid: track 1: unexpected end of file\n"},
        {"40000 tracks announced, one there", cat({mthd(1, 40000, 96), mtrk(eot())}), 1, "",
         "smfinfo: f.mid: track 2: unexpected end of file\n"},
        {"warnings go on",
         smf(0, 96, {mtrk(eot()), mtrk(eot())}),
         0,
         "f.mid: format 0, 2 tracks, 96 ticks per quarter note, duration 0:00.000\n"
         "  track 1: 1 event, 0 notes, ends at tick 0 (0:00.000)\n"
         "  track 2: 1 event, 0 notes, ends at tick 0 (0:00.000)\n",
         "smfinfo: f.mid: warning: wrong midi type\n"},
        {"a large pause stops its track",
         smf(1, 96, {mtrk(cat({note(0, 96), vlq(0x05000000), {0x90, 0x3C, 0x40}, eot()})), mtrk(eot())}),
         0,
         "f.mid: format 1, 2 tracks, 96 ticks per quarter note, duration 0:00.500\n"
         "  track 1: 2 events, 1 note, ends at tick 96 (0:00.500); channel 1\n"
         "  track 2: 1 event, 0 notes, ends at tick 0 (0:00.000)\n",
         "smfinfo: f.mid: warning: Unrealistic large pause found\n"},
        {"not a MIDI file", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, 1, "", "smfinfo: f.mid: missing midi header MThd\n"},
        {"empty", {}, 1, "", "smfinfo: f.mid: missing midi header MThd\n"},
        {"a track missing", cat({mthd(1, 2, 96), mtrk(eot())}), 1, "", "smfinfo: f.mid: track 2: unexpected end of file\n"},
        {"truncated in the header", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0}, 1, "",
         "smfinfo: f.mid: unexpected end of file\n"},
        {"unparsable", smf(1, 96, {mtrk({0x00, 0xF1, 0x00, 0xFF, 0x2F, 0x00})}), 1, "",
         "smfinfo: f.mid: track 1: unexpected command byte F1\n"},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writefile(dir / "f.mid", c.file);
        RunResult run = runprogram(SMFINFO_PROGRAM, {"f.mid"}, dir.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(Smfinfo, GoesOnAfterAFileItCannotRead)
{
    TempDir dir;
    writefile(dir / "band.mid", readfile(EXAMPLE_FILE));
    Bytes band = readfile(EXAMPLE_FILE);
    writefile(dir / "cut.mid", Bytes(band.begin(), band.end() - 10));
    writefile(dir / "one.mid", smf(0, 96, {mtrk(cat({note(0, 192), eot()}))}));
    std::filesystem::create_directory(dir / "folder");
    RunResult run = runprogram(SMFINFO_PROGRAM, {"band.mid", "missing.mid", "cut.mid", "folder", "one.mid"},
                               dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, bandinfo +
                           "one.mid: format 0, 1 track, 96 ticks per quarter note, duration 0:01.000\n"
                           "  track 1: 3 events, 1 note, ends at tick 192 (0:01.000); channel 1\n");
    EXPECT_EQ(run.err, "smfinfo: missing.mid: No such file or directory\n"
                       "smfinfo: cut.mid: track 4: unexpected end of file\n"
                       "smfinfo: folder: Is a directory\n");
}

TEST(Smfinfo, Usage)
{
    TempDir dir;
    RunResult run = runprogram(SMFINFO_PROGRAM, {}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "usage: smfinfo file.mid ...\n");
    EXPECT_EQ(run.err, "");
}

// Every truncation and many single-byte changes of the example, named on one
// command line: each file gets its summary or its message, nothing else.
TEST(Smfinfo, DamagedFiles)
{
    TempDir dir;
    const Bytes band = readfile(EXAMPLE_FILE);
    std::vector<std::string> names;
    auto add = [&](const Bytes& bytes) {
        names.push_back("d" + std::to_string(names.size()) + ".mid");
        writefile(dir / names.back(), bytes);
    };
    for (std::size_t size = 0; size < band.size(); ++size)
        add(Bytes(band.begin(), band.begin() + static_cast<std::ptrdiff_t>(size)));
    for (std::size_t at = 0; at < band.size(); ++at)
        for (unsigned char value : {0x00, 0x80, 0xFF}) {
            Bytes changed = band;
            changed[at] = value;
            add(changed);
        }
    RunResult run = runprogram(SMFINFO_PROGRAM, names, dir.path());
    EXPECT_EQ(run.status, 1);
    std::size_t summaries = 0;
    std::size_t failures = 0;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);)
        if (line.compare(0, 1, "d") == 0)
            ++summaries;
        else
            ASSERT_EQ(line.compare(0, 8, "  track "), 0) << line;
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);) {
        ASSERT_EQ(line.compare(0, 10, "smfinfo: d"), 0) << line;
        if (line.find(": warning: ") == std::string::npos)
            ++failures;
    }
    EXPECT_EQ(summaries + failures, names.size());
    EXPECT_GT(summaries, 0u);
    EXPECT_GT(failures, band.size() - 1); // every truncation at least
}
