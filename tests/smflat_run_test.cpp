// Conversions and their failure paths, the program run as a subprocess per case.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/flatbytes.h"
#include "tests/flatsamples.h"
#include "tests/runprogram.h"

namespace {

// A format-1 file with `count` tracks; track i sets program i on channel i % 16.
Bytes programtracks(int count)
{
    Bytes file = mthd(1, static_cast<std::uint16_t>(count), 96);
    for (int i = 0; i < count; ++i) {
        Bytes track{0x00, static_cast<unsigned char>(0xC0 | (i % 16)), static_cast<unsigned char>(i % 128)};
        file = cat({file, mtrk(cat({track, eot()}))});
    }
    return file;
}

// Their conversion: the program changes in track order at tick 0.
Bytes programmerged(int count)
{
    Bytes data;
    for (int i = 0; i < count; ++i)
        data = cat({data, {0x00, static_cast<unsigned char>(0xC0 | (i % 16)), static_cast<unsigned char>(i % 128)}});
    return cat({mthd(0, 1, 96), mtrk(cat({data, eot()}))});
}

const Bytes formatzero = cat({mthd(0, 1, 96), mtrk(eot())});
const Bytes formattwo = cat({mthd(2, 1, 96), mtrk(eot())});

// One track whose second event has the undefined status F4.
const Bytes badstatus = cat({mthd(1, 1, 96), mtrk({0x00, 0x90, 0x3C, 0x40, 0x05, 0xF4, 0x00, 0xFF, 0x2F, 0x00})});
// The events merged before it; the delta time already handed over ends up on the end of track.
const Bytes badstatussalvage = cat({mthd(0, 1, 96), mtrk({0x00, 0x90, 0x3C, 0x40, 0x05, 0xFF, 0x2F, 0x00})});

// A track chunk that announces 10 data bytes where the file holds 5.
const Bytes cutshort = cat({mthd(1, 1, 96), {'M', 'T', 'r', 'k', 0, 0, 0, 10, 0x00, 0x90, 0x3C, 0x40, 0x00}});
const Bytes cutshortsalvage = cat({mthd(0, 1, 96), mtrk({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})});

enum class Extra { none, hardlink, symlink };

struct RunCase {
    const char* what;
    const Bytes* source;   // written as in.mid, or null
    Extra extra;           // a second name of in.mid, made as other.mid
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    const Bytes* written;  // expected content of out.mid, null when it must not exist
};

TEST(SmflatRun, Table)
{
    const Bytes tracks255 = programtracks(255);
    const Bytes merged255 = programmerged(255);
    const Bytes tracks256 = programtracks(256);
    const Bytes threeannounced = cat({mthd(1, 3, 96), mtrk(eot()), mtrk(eot())});
    const Bytes notracks = mthd(1, 0, 96);
    const Bytes negativetracks = cat({mthd(1, 0x8000, 96), mtrk(eot())});
    // 9 data bytes: an empty chunk, a bare delta time, a note and its end of track.
    const Bytes finishedatsetup =
        cat({mthd(1, 3, 96), mtrk({}), mtrk({0x10}), mtrk({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})});
    const Bytes finishedatsetupmerged = cat({mthd(0, 1, 96), mtrk({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})});
    const Bytes onlyempty = cat({mthd(1, 1, 96), mtrk({})});
    const Bytes onlyemptymerged = cat({mthd(0, 1, 96), mtrk(eot())});
    const RunCase cases[] = {
        {"converts", &sample, Extra::none, {"in.mid", "out.mid"}, 0, "",
         sampleprogress + "output written to out.mid\n", &sampleplain},
        // The bare delta time counts 1 byte at set-up, the first delta of the note 1 more: 2 of 9,
        // then the note and the delta before its end of track: 6 of 9.
        {"tracks finished at set-up", &finishedatsetup, Extra::none, {"in.mid", "out.mid"}, 0, "",
         "22%\r66%\routput written to out.mid\n", &finishedatsetupmerged},
        {"the first percentage is shown even when nothing was read", &onlyempty, Extra::none,
         {"in.mid", "out.mid"}, 0, "", "0%\routput written to out.mid\n", &onlyemptymerged},
        {"-quiet prints nothing", &sample, Extra::none, {"-quiet", "in.mid", "out.mid"}, 0, "", "", &sampleplain},
        {"255 tracks", &tracks255, Extra::none, {"-quiet", "in.mid", "out.mid"}, 0, "", "", &merged255},
        {"missing source", nullptr, Extra::none, {"in.mid", "out.mid"}, 1, "",
         "in.mid: No such file or directory\n", nullptr},
        {"format 0", &formatzero, Extra::none, {"in.mid", "out.mid"}, 1, "", "in.mid is already format 0\n", nullptr},
        {"format 0, quiet", &formatzero, Extra::none, {"-quiet", "in.mid", "out.mid"}, 1, "", "", nullptr},
        {"format 2, quiet", &formattwo, Extra::none, {"-quiet", "in.mid", "out.mid"}, 1, "",
         "in.mid is format 2. This program does not convert it to 0.\n", nullptr},
        {"missing track chunk", &threeannounced, Extra::none, {"in.mid", "out.mid"}, 1,
         "error: unexpected end of file\nerror: missing midi track MTrk\n", "", nullptr},
        {"no tracks", &notracks, Extra::none, {"in.mid", "out.mid"}, 1, "", "in.mid has no tracks to convert\n",
         nullptr},
        {"negative track count", &negativetracks, Extra::none, {"-quiet", "in.mid", "out.mid"}, 1, "",
         "in.mid has no tracks to convert\n", nullptr},
        {"256 tracks", &tracks256, Extra::none, {"in.mid", "out.mid"}, 1, "", "too many tracks\n", nullptr},
        {"unwritable destination", &sample, Extra::none, {"-quiet", "in.mid", "nodir/out.mid"}, 1, "",
         "cannot create nodir/out.mid: No such file or directory\n", nullptr},
        {"full disk", &sample, Extra::none, {"in.mid", "/dev/full"}, 1, "",
         sampleprogress + "error: write error (maybe disk full)\n", nullptr},
        {"same file as ./in.mid", &sample, Extra::none, {"in.mid", "./in.mid"}, 1, "",
         "cannot convert midi to same file\n", nullptr},
        {"same file through a hard link", &sample, Extra::hardlink, {"in.mid", "other.mid"}, 1, "",
         "cannot convert midi to same file\n", nullptr},
        {"same file through a symbolic link", &sample, Extra::symlink, {"in.mid", "other.mid"}, 1, "",
         "cannot convert midi to same file\n", nullptr},
        {"source through a symbolic link", &sample, Extra::symlink, {"other.mid", "in.mid"}, 1, "",
         "cannot convert midi to same file\n", nullptr},
        {"parse error keeps what was merged", &badstatus, Extra::none, {"in.mid", "out.mid"}, 1,
         "error: unexpected command byte F4\n", "10%\r50%\routput written to out.mid\n", &badstatussalvage},
        {"chunk longer than the file", &cutshort, Extra::none, {"-quiet", "in.mid", "out.mid"}, 1,
         "error: unexpected end of file\n", "", &cutshortsalvage},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (!posixsystem && (c.extra == Extra::symlink || usesfulldevice(c.args)))
            continue;
        TempDir dir;
        if (c.source)
            writefile(dir / "in.mid", *c.source);
        if (c.extra == Extra::hardlink)
            std::filesystem::create_hard_link(dir / "in.mid", dir / "other.mid");
        if (c.extra == Extra::symlink)
            std::filesystem::create_symlink("in.mid", dir / "other.mid");
        RunResult run = runprogram(SMFLAT_PROGRAM, c.args, dir.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        if (c.source) {
            EXPECT_EQ(hex(readfile(dir / "in.mid")), hex(*c.source)) << "the source changed";
        }
        if (c.written) {
            EXPECT_EQ(hex(readfile(dir / "out.mid")), hex(*c.written));
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir / "out.mid"));
        }
    }
}

} // namespace
