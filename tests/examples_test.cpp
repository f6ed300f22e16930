// The example programs under examples/, run as their users run them: the
// writer's file byte for byte, the counter's report, and the copier's output
// with every note moved and every other event as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/flatbytes.h"
#include "tests/runprogram.h"

namespace {

Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// FF 03: the track's name, after a delta time of 0.
Bytes named(const std::string& name)
{
    return cat({{0x00, 0xFF, 0x03, static_cast<unsigned char>(name.size())}, text(name)});
}

// The melody track of compose's file with its seven notes as given.
Bytes melody(const std::vector<unsigned char>& notes)
{
    Bytes events = cat({named("Melody"), {0x00, 0xC0, 0x49, 0x00, 0xB0, 0x07, 0x64}});
    for (std::size_t i = 0; i < notes.size(); ++i) {
        // A full status byte after the control change, then running status;
        // the note offs are note ons with velocity 0.
        Bytes on = i == 0 ? Bytes{0x00, 0x90, notes[i], 0x5A} : Bytes{0x00, notes[i], 0x5A};
        events = cat({events, on, vlq(i + 1 == notes.size() ? 1440 : 480), {notes[i], 0x00}});
    }
    return mtrk(cat({events, eot()}));
}

// What compose writes, with the melody's notes as given.
Bytes composed(const std::vector<unsigned char>& notes)
{
    const Bytes conductor = cat({named("Waltz"),
                                 {0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,  // tempo 600000
                                  0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08,  // 3/4
                                  0x00, 0xFF, 0x59, 0x02, 0x01, 0x00}, // G major
                                 eot()});
    // A bass drum on each downbeat, under running status after the first.
    Bytes drums = cat({named("Drums"), {0x00, 0x99, 0x24, 0x64, 0x81, 0x70, 0x24, 0x00}});
    for (int bar = 1; bar < 3; ++bar)
        drums = cat({drums, vlq(1200), {0x24, 0x64, 0x81, 0x70, 0x24, 0x00}});
    return smf(1, 480, {mtrk(conductor), melody(notes), mtrk(cat({drums, eot(1200)}))});
}

const std::vector<unsigned char> tune = {67, 71, 74, 72, 71, 69, 67};

// The data length of the first track chunk of a file.
std::size_t conductorlength(const Bytes& file)
{
    return static_cast<std::size_t>(file[18]) << 24 | file[19] << 16 | file[20] << 8 | file[21];
}

TEST(Examples, ComposeWritesThePiece)
{
    TempDir dir;
    RunResult run = runprogram(COMPOSE_PROGRAM, {"waltz.mid"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(hex(readfile(dir / "waltz.mid")), hex(composed(tune)));
}

TEST(Examples, NoteCount)
{
    struct Case {
        const char* what;
        bool source; // waltz.mid exists
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"the piece", true, 0, "channel 0: 7 notes\nchannel 9: 3 notes\n10 notes in 3 tracks\n", ""},
        {"a missing file is reported by the library", false, 1, "",
         "error: cannot open waltz.mid: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.source)
            writefile(dir / "waltz.mid", composed(tune));
        RunResult run = runprogram(NOTECOUNT_PROGRAM, {"waltz.mid"}, dir.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(Examples, TransposeMovesTheNotesButNotTheDrums)
{
    struct Case {
        const char* what;
        const char* semitones;
        std::vector<unsigned char> notes;
    };
    const Case cases[] = {
        {"up an octave", "12", {79, 83, 86, 84, 83, 81, 79}},
        {"down a fourth", "-5", {62, 66, 69, 67, 66, 64, 62}},
        {"folded back by octaves", "70", {125, 117, 120, 118, 117, 127, 125}},
        {"unchanged", "0", tune},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writefile(dir / "waltz.mid", composed(tune));
        RunResult run = runprogram(TRANSPOSE_PROGRAM, {c.semitones, "waltz.mid", "moved.mid"}, dir.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(hex(readfile(dir / "moved.mid")), hex(composed(c.notes)));
        EXPECT_EQ(readfile(dir / "waltz.mid"), composed(tune));
    }
}

TEST(Examples, EditChangesTheFileInMemory)
{
    TempDir dir;
    writefile(dir / "waltz.mid", composed(tune));
    // Up an octave, no program changes on channel 0, 100 beats a minute from bar 5.
    RunResult run = runprogram(EDIT_PROGRAM, {"waltz.mid", "edited.mid", "12", "0", "100"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const Bytes conductor = cat({named("Waltz"),
                                 {0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0, 0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18,
                                  0x08, 0x00, 0xFF, 0x59, 0x02, 0x01, 0x00},
                                 vlq(4 * 3 * 480), {0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}, // bar 5 of 3/4
                                 eot()});
    const Bytes source = composed(tune);
    const Bytes moved = composed({79, 83, 86, 84, 83, 81, 79});
    // The melody without its program change (00 C0 49), the drums as they were.
    Bytes melodyanddrums(moved.begin() + static_cast<std::ptrdiff_t>(14 + 8 + conductorlength(source)), moved.end());
    const Bytes programchange = {0x00, 0xC0, 0x49};
    const auto at = std::search(melodyanddrums.begin(), melodyanddrums.end(), programchange.begin(), programchange.end());
    ASSERT_NE(at, melodyanddrums.end());
    melodyanddrums.erase(at, at + 3);
    melodyanddrums[7] = static_cast<unsigned char>(melodyanddrums[7] - 3); // the chunk length
    EXPECT_EQ(hex(readfile(dir / "edited.mid")), hex(cat({mthd(1, 3, 480), mtrk(conductor), melodyanddrums})));
}

TEST(Examples, TransposeCopiesEveryOtherEvent)
{
    // clang-format off
    const auto track = [](unsigned char note) {
        return mtrk(cat({
            {0x00, 0x90, note, 0x40, 0x00, note, 0x00,    // note on and off, running status
             0x00, 0xA0, note, 0x10,                      // key pressure: moved too
             0x00, 0xB0, 0x07, 0x64, 0x00, 0xC0, 0x05, 0x00, 0xD0, 0x20, 0x00, 0xE0, 0x00, 0x40,
             0x00, 0x99, 0x24, 0x64, 0x00, 0x24, 0x00,    // drums stay
             0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, // General MIDI on, copied as it is
            vlq(0), {0xF0}, vlq(1500), fill(1499, 0x01), {0xF7}, // too long for the window: copied from the file
            vlq(0), {0xFF, 0x01}, vlq(1100), fill(1100, 'a'),
            {0x00, 0xF2, 0x01, 0x02, 0x00, 0xF3, 0x05, 0x00, 0xF6, 0x00, 0xF8, 0x00, 0xFA, 0x00, 0xFB, 0x00, 0xFC,
             0x00, 0xFE},
            eot()}));
    };
    // clang-format on
    TempDir dir;
    writefile(dir / "in.mid", smf(0, 96, {track(0x3C)}));
    RunResult run = runprogram(TRANSPOSE_PROGRAM, {"2", "in.mid", "out.mid"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(hex(readfile(dir / "out.mid")), hex(smf(0, 96, {track(0x3E)})));
}

TEST(Examples, TransposeRefusals)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {"missing source", {"1", "nothere.mid", "out.mid"},
         "error: cannot open nothere.mid: No such file or directory\n"},
        {"same file", {"1", "in.mid", "./in.mid"}, "transpose: in.mid and ./in.mid are the same file\n"},
        {"no number", {"up", "in.mid", "out.mid"}, "usage: transpose semitones song.mid out.mid\n"},
        {"too far", {"128", "in.mid", "out.mid"}, "usage: transpose semitones song.mid out.mid\n"},
        {"too few arguments", {"1", "in.mid"}, "usage: transpose semitones song.mid out.mid\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writefile(dir / "in.mid", composed(tune));
        RunResult run = runprogram(TRANSPOSE_PROGRAM, c.args, dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.mid"));
        EXPECT_EQ(readfile(dir / "in.mid"), composed(tune));
    }
}

// Every tempo halved, and a file without a tempo at its start given 240
// quarter notes a minute; the rest as it was. The output may be the source.
TEST(Examples, TempoPlaysTwiceAsFast)
{
    const auto settempo = [](std::uint32_t delta, std::uint32_t msperbeat) {
        return cat({vlq(delta), {0xFF, 0x51, 0x03, static_cast<unsigned char>(msperbeat >> 16),
                                 static_cast<unsigned char>(msperbeat >> 8), static_cast<unsigned char>(msperbeat)}});
    };
    const Bytes notes{0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40};
    const Bytes volume{0x00, 0xB0, 0x07, 0x64};
    struct Case {
        const char* what;
        Bytes source;
        Bytes expected;
        bool samefile;
    };
    const Case cases[] = {
        {"no tempo event", smf(0, 96, {mtrk(cat({notes, eot()}))}),
         smf(0, 96, {mtrk(cat({settempo(0, 250000), notes, eot()}))}), false},
        {"tempo changes in the first track of two",
         smf(1, 96, {mtrk(cat({settempo(0, 600000), settempo(96, 400000), eot()})), mtrk(cat({volume, notes, eot()}))}),
         smf(1, 96, {mtrk(cat({settempo(0, 250000), settempo(0, 300000), settempo(96, 200000), eot()})),
                     mtrk(cat({volume, notes, eot()}))}),
         false},
        {"written over its source", smf(0, 96, {mtrk(cat({settempo(0, 500000), notes, eot()}))}),
         smf(0, 96, {mtrk(cat({settempo(0, 250000), settempo(0, 250000), notes, eot()}))}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writefile(dir / "in.mid", c.source);
        const char* out = c.samefile ? "in.mid" : "fast.mid";
        RunResult run = runprogram(TEMPO_PROGRAM, {"in.mid", out}, dir.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(hex(readfile(dir / out)), hex(c.expected));
    }

    // A missing source leaves the destination as it was.
    TempDir dir;
    writefile(dir / "fast.mid", text("old"));
    RunResult run = runprogram(TEMPO_PROGRAM, {"nothere.mid", "fast.mid"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "error: cannot open nothere.mid: No such file or directory\n");
    EXPECT_EQ(readfile(dir / "fast.mid"), text("old"));
}

} // namespace
