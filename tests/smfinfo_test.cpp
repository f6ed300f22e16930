// The smfinfo program, run as a subprocess per case.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/flatbytes.h"
#include "tests/runprogram.h"

namespace {

// The facts of a file without tempo, signatures, lyrics or markers.
const std::string nofacts = "  tempo 120 bpm (none given); no time signature; no key signature\n"
                            "  0 lyric events, 0 markers\n";

// At 120 bpm and 96 ticks per quarter note, 768 ticks are 8 quarters of 0.5 s, or 4.000 s; 756
// ticks are 3.9375 s, shown rounded as 0:03.938. The text holds the name band.mid, so a test
// comparing with it must use that name.
const std::string bandinfo =
    "band.mid: format 1, 4 tracks, 96 ticks per quarter note, duration 0:04.000\n"
    "  title \"Band\"\n"
    "  tempo 120 bpm; time signature 4/4; no key signature\n"
    "  0 lyric events, 0 markers\n"
    "  track 1 \"Band\": 4 events, 0 notes, ends at tick 768 (0:04.000)\n"
    "  track 2 \"Piano\": 28 events, 12 notes, ends at tick 768 (0:04.000); channel 1: Acoustic Grand Piano\n"
    "  track 3 \"Bass\": 19 events, 8 notes, ends at tick 756 (0:03.938); channel 2: Electric Bass (finger)\n"
    "  track 4 \"Drums\": 50 events, 24 notes, ends at tick 768 (0:04.000); channel 10: Drums\n";

// A note on `channel` right away, its note off `length` ticks later.
Bytes note(unsigned char channel, std::uint32_t length)
{
    // The delta of the note off is a part of its own, since vlq gives one to five bytes: note(0,
    // 288) is 00 90 3C 40, 82 20, 80 3C 00. The channel is or-ed into the status byte and must be
    // 0 to 15. A track gains two events, one note and `length` ticks.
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

// A file that cannot be read to its end must give status 1 and an empty standard output, even when
// an earlier track was whole, as with 40000 tracks announced and one there. A warning leaves the
// status at 0 and the summary is still printed: after the large pause, track 1 keeps the 2 events
// before it and track 2 is still read.
TEST(Smfinfo, Files)
{
    // In the first case 96 ticks at 250000 microseconds per quarter take 0.25 s and the other 192
    // at 1000000 take 2 s, hence 2.250 for a track without a tempo of its own. In format 2 the
    // second track is back at 120 bpm, so 1.000 and 0.500 s add up to 1.500. With a time code, 25
    // * 40 is 1000 ticks per second, so 1234 ticks are 1.234 s; 30 frames at 29.97 per second are
    // 1.001 s. Violin, set twice, is listed once, and the first track name wins.
    const InfoCase cases[] = {
        {"tempo changes in the second track time every track",
         smf(1, 96, {mtrk(cat({note(0, 288), eot()})),
                     mtrk(cat({tempoevent(0, 250000), tempoevent(96, 1000000), eot()}))}),
         0,
         "f.mid: format 1, 2 tracks, 96 ticks per quarter note, duration 0:02.250\n"
         "  tempo 240 bpm, 60 to 240 bpm; no time signature; no key signature\n"
         "  0 lyric events, 0 markers\n"
         "  track 1: 3 events, 1 note, ends at tick 288 (0:02.250); channel 1\n"
         "  track 2: 3 events, 0 notes, ends at tick 96 (0:00.250)\n",
         ""},
        {"format 2: each track by its own tempo, the duration their sum",
         smf(2, 96, {mtrk(cat({tempoevent(0, 1000000), note(0, 96), eot()})), mtrk(cat({note(1, 96), eot()}))}),
         0,
         "f.mid: format 2, 2 tracks, 96 ticks per quarter note, duration 0:01.500\n"
         "  tempo 60 bpm; no time signature; no key signature\n"
         "  0 lyric events, 0 markers\n"
         "  track 1: 4 events, 1 note, ends at tick 96 (0:01.000); channel 1\n"
         "  track 2: 3 events, 1 note, ends at tick 96 (0:00.500); channel 2\n",
         ""},
        {"time code: 25 frames of 40 ticks, tempo does not matter",
         smf(0, smptedivision(25, 40), {mtrk(cat({tempoevent(0, 250000), note(0, 1000), eot(234)}))}),
         0,
         "f.mid: format 0, 1 track, 25 frames per second, 40 ticks per frame, duration 0:01.234\n"
         "  tempo 240 bpm; no time signature; no key signature\n"
         "  0 lyric events, 0 markers\n"
         "  track 1: 4 events, 1 note, ends at tick 1234 (0:01.234); channel 1\n",
         ""},
        {"time code: 30 drop-frame",
         smf(0, smptedivision(29, 1), {mtrk(cat({note(0, 30), eot()}))}),
         0,
         "f.mid: format 0, 1 track, 29.97 frames per second, 1 tick per frame, duration 0:01.001\n" +
             nofacts +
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
         "  title \"Solo.Part\"\n" +
             nofacts +
             "  track 1 \"Solo.Part\": 11 events, 1 note, ends at tick 96 (0:00.500); channel 1: Violin, Viola; "
         "channel 4; channel 10: Drums; channel 16: Gunshot\n",
         ""},
        {"no tracks", mthd(1, 0, 1), 0, "f.mid: format 1, 0 tracks, 1 tick per quarter note, duration 0:00.000\n" + nofacts, ""},
        {"65535 tracks announced, none there", mthd(1, 0xFFFF, 96), 1, "",
         "smfinfo: f.mid: track 1: unexpected end of file\n"},
        {"40000 tracks announced, one there", cat({mthd(1, 40000, 96), mtrk(eot())}), 1, "",
         "smfinfo: f.mid: track 2: unexpected end of file\n"},
        {"warnings go on",
         smf(0, 96, {mtrk(eot()), mtrk(eot())}),
         0,
         "f.mid: format 0, 2 tracks, 96 ticks per quarter note, duration 0:00.000\n" +
             nofacts +
         "  track 1: 1 event, 0 notes, ends at tick 0 (0:00.000)\n"
         "  track 2: 1 event, 0 notes, ends at tick 0 (0:00.000)\n",
         "smfinfo: f.mid: warning: wrong midi type\n"},
        {"a large pause stops its track",
         smf(1, 96, {mtrk(cat({note(0, 96), vlq(0x05000000), {0x90, 0x3C, 0x40}, eot()})), mtrk(eot())}),
         0,
         "f.mid: format 1, 2 tracks, 96 ticks per quarter note, duration 0:00.500\n" +
             nofacts +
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
    // A fresh directory per case lets each file be called f.mid, the name in the expected text. A
    // failed EXPECT does not end the loop, so later cases still run.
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

// Readable files stand first and last, so both summaries must appear although the three names
// between them fail. The streams are collected apart: the order within each is checked, not how
// they interleave.
TEST(Smfinfo, GoesOnAfterAFileItCannotRead)
{
    TempDir dir;
    writefile(dir / "band.mid", readfile(EXAMPLE_FILE));
    Bytes band = readfile(EXAMPLE_FILE);
    // Ten bytes off the end reach into the last track alone, so the message names track 4. The
    // three whole tracks before it must not lead to a partial summary.
    writefile(dir / "cut.mid", Bytes(band.begin(), band.end() - 10));
    writefile(dir / "one.mid", smf(0, 96, {mtrk(cat({note(0, 192), eot()}))}));
    std::filesystem::create_directory(dir / "folder");
    RunResult run = runprogram(SMFINFO_PROGRAM, {"band.mid", "missing.mid", "cut.mid", "folder", "one.mid"},
                               dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, bandinfo +
                           "one.mid: format 0, 1 track, 96 ticks per quarter note, duration 0:01.000\n" +
                           nofacts +
                           "  track 1: 3 events, 1 note, ends at tick 192 (0:01.000); channel 1\n");
    EXPECT_EQ(run.err, "smfinfo: missing.mid: No such file or directory\n"
                       "smfinfo: cut.mid: track 4: unexpected end of file\n"
                       "smfinfo: folder: Is a directory\n");
}

// Without arguments the usage goes to standard output, though the status is 1. This text lacks the
// [--json] that -h prints, as the Options test expects.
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
    // For N bytes this makes N files, from the empty one to the one lacking its last byte. The
    // whole file is not among them, as the last check needs each of these to fail.
    for (std::size_t size = 0; size < band.size(); ++size)
        add(Bytes(band.begin(), band.begin() + static_cast<std::ptrdiff_t>(size)));
    // Three more files per byte, so one run gets 4N names. Where the byte already has the value,
    // the copy equals the example and must get its normal summary.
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
    // A summary's first line starts with the file name, so a leading d counts one file; its other
    // lines are indented by two spaces. This relies on line breaks inside names being printed as
    // dots, since a raw one would start a new line.
    for (std::string line; std::getline(out, line);)
        if (line.compare(0, 1, "d") == 0)
            ++summaries;
        else
            ASSERT_EQ(line.compare(0, 2, "  "), 0) << line;
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);) {
        ASSERT_EQ(line.compare(0, 10, "smfinfo: d"), 0) << line;
        // A file with a warning also gets a summary, so counting the warning would count that file
        // twice.
        if (line.find(": warning: ") == std::string::npos)
            ++failures;
    }
    EXPECT_EQ(summaries + failures, names.size());
    EXPECT_GT(summaries, 0u);
    // With N truncated files, more than N - 1 means at least N. The subtraction is unsigned, so
    // the example must not be empty.
    EXPECT_GT(failures, band.size() - 1); // every truncation at least
}

namespace {

// A meta event at `delta` with the text `text` (below 128 bytes).
Bytes meta(std::uint32_t delta, unsigned char type, const std::string& text)
{
    // The length is a single byte, which equals a variable-length quantity up to 127 only: 128
    // would be 0x80, whose top bit announces another byte. The text is appended raw, in whatever
    // encoding it has.
    Bytes event = cat({vlq(delta), {0xFF, type, static_cast<unsigned char>(text.size())}});
    event.insert(event.end(), text.begin(), text.end());
    return event;
}

// Two tempo changes, a time-signature and a key change, markers, lyrics and a copyright.
const Bytes factsfile =
    smf(1, 96,
        {mtrk(cat({meta(0, 0x03, "Song"), meta(0, 0x02, "(c) 2026 Me"),
                   {0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8},  // 4/4
                   tempoevent(0, 500000),
                   {0x00, 0xFF, 0x59, 0x02, 0x02, 0x00},  // D major
                   meta(0, 0x06, "Verse"), tempoevent(384, 400000),
                   {0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8},  // 3/4
                   {0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01},   // C minor
                   meta(0, 0x06, "Chorus"), tempoevent(96, 600000), eot()})),
         mtrk(cat({meta(0, 0x03, "Vocals"), meta(0, 0x05, "Hel"), note(0, 192), meta(0, 0x05, "lo "),
                   meta(0, 0x05, "world"), note(0, 384), eot()}))});

// Track 1 runs 384 ticks at 500000 microseconds per quarter, 2.0 s, then 96 at 400000, 0.4 s, and
// ends at 2.400. Track 2 lasts 96 ticks more at 600000, 0.6 s, which makes 3.000, the duration of
// the file. These tempos are 120, 150 and 100 bpm; the first is shown, then slowest and fastest.
// The key bytes 0x02 and 0xFD are 2 sharps and, as a signed number, 3 flats; the byte after them
// selects major or minor.
const std::string factsinfo =
    "f.mid: format 1, 2 tracks, 96 ticks per quarter note, duration 0:03.000\n"
    "  title \"Song\", copyright \"(c) 2026 Me\"\n"
    "  tempo 120 bpm, 100 to 150 bpm; time signature 4/4, 3/4; key signature D major, C minor\n"
    "  3 lyric events, 2 markers\n"
    "  track 1 \"Song\": 12 events, 0 notes, ends at tick 480 (0:02.400)\n"
    "  track 2 \"Vocals\": 9 events, 2 notes, ends at tick 576 (0:03.000); channel 1\n";

// A file of one track holding only its name, the bytes `name`.
Bytes namedfile(const std::string& name)
{
    return smf(0, 96, {mtrk(cat({meta(0, 0x03, name), eot()}))});
}

// What smfinfo prints for namedfile(): the name as `shown`.
std::string namedinfo(const std::string& file, const std::string& shown)
{
    // The track name serves as the title too, so `shown` appears twice. `file` is the printed form
    // as well: for a file name that is not UTF-8 the caller passes the converted one.
    return file + ": format 0, 1 track, 96 ticks per quarter note, duration 0:00.000\n  title \"" + shown + "\"\n" +
           nofacts + "  track 1 \"" + shown + "\": 2 events, 0 notes, ends at tick 0 (0:00.000)\n";
}

// Each leaf of the JSON values on the lines of `json`, as python3's json
// module reads them: "line.path=value", the value in JSON with every
// character beyond ASCII escaped. A line that is not JSON, or output that is
// not UTF-8, fails the reading: "invalid: ..." lines.
std::vector<std::string> readjson(const std::filesystem::path& dir, const std::string& json)
{
    writefile(dir / "out.json", Bytes(json.begin(), json.end()));
    // Each path starts with the index of its line, so the second file's name becomes 1.file. Keys
    // are walked in the order they were written, which makes that order part of the comparison. An
    // empty list or object has no leaves and prints nothing, just like a missing key. Errors are
    // caught and printed, so bad JSON shows in the returned lines and not in the exit status.
    const std::string script = "import json, sys\n"
                               "def leaves(path, value):\n"
                               "    if isinstance(value, dict):\n"
                               "        for key, item in value.items(): leaves(path + '.' + key, item)\n"
                               "    elif isinstance(value, list):\n"
                               "        for index, item in enumerate(value): leaves(path + '.' + str(index), item)\n"
                               "    else: print(path + '=' + json.dumps(value))\n"
                               "try:\n"
                               "    text = open('out.json', 'rb').read().decode('utf-8')\n"
                               "    for number, line in enumerate(text.splitlines()):\n"
                               "        leaves(str(number), json.loads(line))\n"
                               "except Exception as error:\n"
                               "    print('invalid: ' + str(error))\n";
    writefile(dir / "read.py", Bytes(script.begin(), script.end()));
    RunResult run = runprogram(PYTHON3_PROGRAM, {"read.py"}, dir);
    // Fails when Python could not start or crashed; bad JSON still ends with status 0.
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(Smfinfo, Options)
{
    const std::string usage = "usage: smfinfo [--json] file.mid ...\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string out;  // its start
    };
    // The version is spelled out and must change along with the program's. Options are also taken
    // after a file name, until -- ends them. An unknown word with a leading dash, -x.mid, counts
    // as a file name. --json alone gets the same usage as no arguments, not the one -h prints.
    const Case cases[] = {
        {"-h", {"-h"}, 0, usage},
        {"--help before a file", {"--help", "f.mid"}, 0, usage},
        {"--version", {"--version"}, 0, "smfinfo (smfkit 1.8.0)\n"},
        {"-- makes -h a file name", {"--", "-h"}, 0, "-h: format 1"},
        {"a name like an option is a file name", {"-x.mid"}, 0, "-x.mid: format 1"},
        {"--json alone names no file", {"--json"}, 1, "usage: smfinfo file.mid ...\n"},
        {"--json after the file", {"f.mid", "--json"}, 0, "{\"file\":\"f.mid\","},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writefile(dir / "f.mid", factsfile);
        // Files with these names must exist, or the cases that take -h and -x.mid as names would
        // end in an error instead of a summary.
        writefile(dir / "-h", factsfile);
        writefile(dir / "-x.mid", factsfile);
        RunResult run = runprogram(SMFINFO_PROGRAM, c.args, dir.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
        EXPECT_EQ(run.err, "");
    }
}

TEST(Smfinfo, Facts)
{
    TempDir dir;
    writefile(dir / "f.mid", factsfile);
    RunResult run = runprogram(SMFINFO_PROGRAM, {"f.mid"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, factsinfo);
    EXPECT_EQ(run.err, "");
}

// The words of a karaoke file are text events; its tags, beginning with @, are not words.
TEST(Smfinfo, KaraokeWords)
{
    // The mark stands in the first track and the words in the second, so it must hold for the
    // whole file. The 2 events counted are \Hel and lo; both @ events and the track name are left
    // out.
    TempDir dir;
    const Bytes karaoke = smf(1, 96,
                              {mtrk(cat({meta(0, 0x01, "@KMIDI KARAOKE FILE"), meta(0, 0x01, "@TSong"), eot()})),
                               mtrk(cat({meta(0, 0x03, "Words"), meta(0, 0x01, "\\Hel"), meta(0, 0x01, "lo"), eot()}))});
    // Text events in a file without the karaoke mark are no lyrics.
    const Bytes plain = smf(0, 96, {mtrk(cat({meta(0, 0x01, "a remark"), eot()}))});
    writefile(dir / "k.kar", karaoke);
    writefile(dir / "p.mid", plain);
    // With the karaoke file first in the same run, the 0 for p.mid also shows that the mark does
    // not carry over to the next file.
    RunResult run = runprogram(SMFINFO_PROGRAM, {"k.kar", "p.mid"}, dir.path());
    EXPECT_EQ(run.status, 0);
    std::istringstream out(run.out);
    std::vector<std::string> counts;
    for (std::string line; std::getline(out, line);)
        if (line.find("lyric") != std::string::npos)
            counts.push_back(line);
    EXPECT_EQ(counts, (std::vector<std::string>{"  2 lyric events, 0 markers", "  0 lyric events, 0 markers"}));
}

// Names are shown as UTF-8 whatever the file holds: valid UTF-8 as it is,
// anything else as Latin-1 (its bytes 80 to 9F as Windows-1252).
TEST(Smfinfo, TextAsUtf8)
{
    struct Case {
        const char* what;
        std::string name;   // in the file
        std::string shown;  // UTF-8
    };
    // The encoding is chosen for the whole name: in C3 A9 E9 the last byte starts a sequence that
    // never ends, so C3 and A9 are read as Latin-1 too and become two characters, C3 83 and C2 A9.
    // Byte 92 is the Windows-1252 quote U+2019, E2 80 99, and 80 is the euro sign, E2 82 AC. In
    // the last case the bytes C2 85 are one control character, U+0085, and give one dot.
    const Case cases[] = {
        {"ASCII", "Song", "Song"},
        {"UTF-8", "Caf\xC3\xA9 \xF0\x9F\x8E\xB5", "Caf\xC3\xA9 \xF0\x9F\x8E\xB5"},
        {"Latin-1", "Caf\xE9 cr\xE8me", "Caf\xC3\xA9 cr\xC3\xA8me"},
        {"Windows-1252 quotes", "Don\x92t", "Don\xE2\x80\x99t"},
        {"valid and invalid mixed: all Latin-1", "\xC3\xA9\xE9", "\xC3\x83\xC2\xA9\xC3\xA9"},
        {"an overlong form is no UTF-8", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"a surrogate is no UTF-8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"cut in a sequence", "ab\xE2\x82", "ab\xC3\xA2\xE2\x80\x9A"},
        {"control characters as dots", "a\tb\x7F\xC2\x85", "a.b.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writefile(dir / "f.mid", namedfile(c.name));
        RunResult run = runprogram(SMFINFO_PROGRAM, {"f.mid"}, dir.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, namedinfo("f.mid", c.shown));
    }
    // File names that are not UTF-8 exist on POSIX alone: Windows names are
    // Unicode and reach the program as UTF-8.
    if (!posixsystem)
        return;
    // The byte E9 makes both names invalid as UTF-8. The file must still be found by its raw
    // bytes, while the summary and the message for the missing one show the converted name.
    TempDir dir;
    writefile(dir / "caf\xE9.mid", namedfile("x"));
    RunResult run = runprogram(SMFINFO_PROGRAM, {"caf\xE9.mid", "n\xE9.mid"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, namedinfo("caf\xC3\xA9.mid", "x"));
    EXPECT_EQ(run.err, "smfinfo: n\xC3\xA9.mid: No such file or directory\n");
}

// With --json each file gives one object on a line of its own, in command line order. A file that
// cannot be read gets an object with its name and error, besides the message on standard error.
TEST(Smfinfo, Json)
{
    if (std::string(PYTHON3_PROGRAM).empty())
        GTEST_SKIP() << "no python3 to read the JSON with";
    TempDir dir;
    writefile(dir / "f.mid", factsfile);
    // Holds a quote, a backslash and control characters, which JSON must escape, and E9, which is
    // not UTF-8. Control characters survive here, where the plain summary shows dots.
    writefile(dir / "n.mid", namedfile("\"q\" \\ \x01\n\xE9"));
    // 29.97 frames of 40 ticks are 1198.8 ticks per second, so 30 ticks last 25.03 ms, given as
    // 25. Channel 9 is reported as 10, with Drums although no program is set.
    writefile(dir / "t.mid", smf(0, smptedivision(29, 40), {mtrk(cat({note(9, 30), eot()}))}));
    RunResult run = runprogram(SMFINFO_PROGRAM, {"--json", "f.mid", "missing.mid", "n.mid", "t.mid"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "smfinfo: missing.mid: No such file or directory\n");
    const std::vector<std::string> expected{
        "0.file=\"f.mid\"",
        "0.format=1",
        "0.tracks=2",
        "0.ticksperquarter=96",
        "0.durationms=3000",
        "0.title=\"Song\"",
        "0.copyright=\"(c) 2026 Me\"",
        "0.tempo.firstbpm=120",
        "0.tempo.slowestbpm=100",
        "0.tempo.fastestbpm=150",
        "0.tempo.changes=3",
        "0.timesignatures.0=\"4/4\"",
        "0.timesignatures.1=\"3/4\"",
        "0.keysignatures.0=\"D major\"",
        "0.keysignatures.1=\"C minor\"",
        "0.lyrics=3",
        "0.markers=2",
        "0.tracklist.0.number=1",
        "0.tracklist.0.name=\"Song\"",
        "0.tracklist.0.events=12",
        "0.tracklist.0.notes=0",
        "0.tracklist.0.endtick=480",
        "0.tracklist.0.endms=2400",
        "0.tracklist.1.number=2",
        "0.tracklist.1.name=\"Vocals\"",
        "0.tracklist.1.events=9",
        "0.tracklist.1.notes=2",
        "0.tracklist.1.endtick=576",
        "0.tracklist.1.endms=3000",
        "0.tracklist.1.channels.0.channel=1",
        "1.file=\"missing.mid\"",
        "1.error=\"No such file or directory\"",
        "2.file=\"n.mid\"",
        "2.format=0",
        "2.tracks=1",
        "2.ticksperquarter=96",
        "2.durationms=0",
        "2.title=\"\\\"q\\\" \\\\ \\u0001\\n\\u00e9\"",
        "2.copyright=null",
        "2.tempo.firstbpm=120",
        "2.tempo.slowestbpm=120",
        "2.tempo.fastestbpm=120",
        "2.tempo.changes=0",
        "2.lyrics=0",
        "2.markers=0",
        "2.tracklist.0.number=1",
        "2.tracklist.0.name=\"\\\"q\\\" \\\\ \\u0001\\n\\u00e9\"",
        "2.tracklist.0.events=2",
        "2.tracklist.0.notes=0",
        "2.tracklist.0.endtick=0",
        "2.tracklist.0.endms=0",
        "3.file=\"t.mid\"",
        "3.format=0",
        "3.tracks=1",
        "3.framespersecond=29.97",
        "3.ticksperframe=40",
        "3.durationms=25",
        "3.title=null",
        "3.copyright=null",
        "3.tempo.firstbpm=120",
        "3.tempo.slowestbpm=120",
        "3.tempo.fastestbpm=120",
        "3.tempo.changes=0",
        "3.lyrics=0",
        "3.markers=0",
        "3.tracklist.0.number=1",
        "3.tracklist.0.name=null",
        "3.tracklist.0.events=3",
        "3.tracklist.0.notes=1",
        "3.tracklist.0.endtick=30",
        "3.tracklist.0.endms=25",
        "3.tracklist.0.channels.0.channel=10",
        "3.tracklist.0.channels.0.instruments.0=\"Drums\"",
    };
    EXPECT_EQ(readjson(dir.path(), run.out), expected);
}
