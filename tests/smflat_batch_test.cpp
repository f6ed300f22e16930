// Batch mode (-o DIR): one process converts a folder of sources, each output
// byte for byte what the two-name command line writes. One subprocess per case.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/flatbytes.h"
#include "tests/flatsamples.h"
#include "tests/runprogram.h"

namespace {

namespace fs = std::filesystem;

// Small MIDI inputs are built in memory, written into a fresh folder per case, and the program is
// run there on relative paths. Exit status, standard output and standard error are compared in
// full, so the wording and order of messages are part of what is tested. The files left in the
// output folder are then listed and their bytes compared with a reference run, with the source, or
// with known sample bytes. Reference results go into a separate folder made after the tested run,
// so they cannot influence it.
const Bytes formatzero = cat({mthd(0, 1, 96), mtrk({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})});
const Bytes formattwo = cat({mthd(2, 1, 96), mtrk(eot())});
// One track whose second event has the undefined status F4: the output holds what came before.
const Bytes badstatus = cat({mthd(1, 1, 96), mtrk({0x00, 0x90, 0x3C, 0x40, 0x05, 0xF4, 0x00, 0xFF, 0x2F, 0x00})});
// Ends two bytes into the four-byte length field, so the reader reports both the early end and the
// illegal header, and no output file may appear.
const Bytes cutheader{'M', 'T', 'h', 'd', 0, 0};
// A note after 0x05000000 ticks: the writer warns of the pause.
const Bytes longpause = cat({mthd(1, 1, 96), mtrk(cat({vlq(0x05000000), {0x90, 0x3C, 0x40}, eot()}))});

// The files of `dir`, sorted; temporary files of the program included.
std::vector<std::string> filesin(const fs::path& dir)
{
    std::vector<std::string> names;
    // A run that is refused early leaves no output folder, and directory_iterator would throw on a
    // missing one; the empty list lets such cases expect {}.
    if (fs::is_directory(dir)) {
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so expected lists must be written in this byte
    // order: '-' before capitals, capitals before small letters.
    std::sort(names.begin(), names.end());
    return names;
}

// One run in a folder where src, sub and out already exist. The two streams are kept apart because
// the reader's errors arrive on standard output while progress, refusals and totals arrive on
// standard error.
struct BatchCase {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    std::vector<std::string> written;  // the files in out/ afterwards
};

TEST(SmflatBatch, Table)
{
    // The order here is the order of the expected messages. Of the nine, three convert, one is
    // copied and five fail: fmt2, damaged, cut, missing and sub/one.mid, whose name is already
    // taken by src/one.mid.
    const std::vector<std::string> sources{"src/one.mid",     "src/band.mid",   "src/pause.mid", "src/zero.mid",
                                           "src/fmt2.mid",    "src/damaged.mid", "src/cut.mid",
                                           "src/missing.mid", "sub/one.mid"};
    // Takes its arguments by value, so each row gets its own list with the sources placed after
    // the options.
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), sources.begin(), sources.end());
        return args;
    };
    // These lines are expected in the quiet row as well: -q does not silence errors found while
    // reading a file.
    const std::string errors = "src/damaged.mid: error: unexpected command byte F4\n"
                               "src/cut.mid: error: unexpected end of file\n"
                               "src/cut.mid: error: illegal midi header\n";
    // The path appears twice because the message names the file itself and batch mode puts the
    // source in front. Quiet mode keeps this line too.
    const std::string refusals = "src/fmt2.mid: src/fmt2.mid is format 2. This program does not convert it to 0.\n";
    // damaged.mid is listed although it counts as failed, since what was merged before the bad
    // byte stays in the folder. The names are sorted to match filesin.
    const std::vector<std::string> written{"band.mid", "damaged.mid", "one.mid", "pause.mid", "zero.mid"};
    // In the quiet row the plain "converted" and "not converted" lines vanish, while warnings,
    // reasons for refusal and the totals stay. The last row writes into src, so out/ must remain
    // empty.
    const BatchCase cases[] = {
        {"every kind of source", with({"-o", "out"}), 1, errors,
         "src/one.mid: converted into out/one.mid\n"
         "src/band.mid: converted into out/band.mid\n"
         "src/pause.mid: warning: generating unrealistic large pause\n"
         "src/pause.mid: converted into out/pause.mid\n"
         "src/zero.mid: already format 0, copied into out/zero.mid\n" +
             refusals +
             "src/fmt2.mid: not converted\n"
             "src/damaged.mid: not converted completely, out/damaged.mid holds what was merged\n"
             "src/cut.mid: not converted\n"
             "src/missing.mid: No such file or directory\n"
             "src/missing.mid: not converted\n"
             "sub/one.mid: same file name as src/one.mid: out/one.mid is not replaced\n"
             "sub/one.mid: not converted\n"
             "3 converted, 1 copied, 0 skipped, 5 failed\n",
         written},
        {"quiet and exact, options in any order", with({"-e", "-o", "out", "-q"}), 1, errors,
         "src/pause.mid: warning: generating unrealistic large pause\n" + refusals +
             "src/missing.mid: No such file or directory\n"
             "sub/one.mid: same file name as src/one.mid: out/one.mid is not replaced\n"
             "3 converted, 1 copied, 0 skipped, 5 failed\n",
         written},
        {"all converted or copied", {"-o", "out/", "src/zero.mid", "src/one.mid"}, 0, "",
         "src/zero.mid: already format 0, copied into out/zero.mid\n"
         "src/one.mid: converted into out/one.mid\n"
         "1 converted, 1 copied, 0 skipped, 0 failed\n",
         {"one.mid", "zero.mid"}},
        {"a source is not replaced by its own output", {"-quiet", "-o", "src", "src/one.mid", "src/zero.mid"}, 1, "",
         "src/one.mid: cannot convert midi to same file\n"
         "src/zero.mid: cannot convert midi to same file\n"
         "0 converted, 0 copied, 0 skipped, 2 failed\n",
         {}},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Constructed inside the loop so that no output of one case can satisfy or disturb the
        // next.
        TempDir dir;
        fs::create_directory(dir / "src");
        fs::create_directory(dir / "sub");
        // Made beforehand, so no message about creating the output folder belongs in the expected
        // text.
        fs::create_directory(dir / "out");
        writefile(dir / "src/one.mid", sample);
        writefile(dir / "src/band.mid", readfile(EXAMPLE_FILE));
        writefile(dir / "src/pause.mid", longpause);
        writefile(dir / "src/zero.mid", formatzero);
        writefile(dir / "src/fmt2.mid", formattwo);
        writefile(dir / "src/damaged.mid", badstatus);
        writefile(dir / "src/cut.mid", cutheader);
        // The content is format 2 on purpose: the expected message is about the clashing name and
        // not the format, which shows that the name is settled first.
        writefile(dir / "sub/one.mid", formattwo);
        RunResult run = runprogram(SMFLAT_PROGRAM, c.args, dir.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(filesin(dir / "out"), c.written);
        // Matters most for the row with -o src, where the output path is the source itself.
        // Comparing as hex keeps a failure readable.
        EXPECT_EQ(hex(readfile(dir / "src/one.mid")), hex(sample));
        EXPECT_EQ(hex(readfile(dir / "src/zero.mid")), hex(formatzero));

        // Each output against the two-name command line with the same options.
        std::vector<std::string> options;
        // Only the exact option is carried over to the reference run, as it changes the converted
        // bytes; -q changes messages and -o has no place in the two-name form.
        for (const std::string& arg : c.args) {
            if (arg == "-e" || arg == "-exact")
                options.push_back(arg);
        }
        fs::create_directory(dir / "ref");
        for (const std::string& name : c.written) {
            SCOPED_TRACE(name);
            // A copied format 0 file has no converted reference to be held against, so it is
            // compared with the bytes that went in.
            if (name == "zero.mid") {
                EXPECT_EQ(hex(readfile(dir / "out" / name)), hex(formatzero));
                continue;
            }
            std::vector<std::string> args = options;
            args.insert(args.end(), {"-quiet", "src/" + name, "ref/" + name});
            // The exit status is not checked because damaged.mid is among the names, and its
            // conversion is incomplete by design; what counts is the partial file it leaves.
            runprogram(SMFLAT_PROGRAM, args, dir.path());
            // ASSERT ends the whole test here, as the comparison below needs a reference file to
            // read.
            ASSERT_TRUE(fs::exists(dir / "ref" / name));
            EXPECT_EQ(hex(readfile(dir / "out" / name)), hex(readfile(dir / "ref" / name)));
        }
    }
}

// A source inside the output folder is never replaced by another source's
// output, whichever comes first.
TEST(SmflatBatch, OutputNeverReplacesAnotherSource)
{
    TempDir dir;
    fs::create_directory(dir / "out");
    writefile(dir / "one.mid", sample);
    // Format 2 bytes differ from anything converted from sample, so an overwrite would show in the
    // comparison at the end.
    writefile(dir / "out/one.mid", formattwo);
    RunResult run = runprogram(SMFLAT_PROGRAM, {"-o", "out", "one.mid", "out/one.mid"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // Each source is refused for its own reason: the first because its target is itself a source,
    // the second because the first has already claimed the name, even though nothing was written
    // for it.
    EXPECT_EQ(run.err, "one.mid: out/one.mid is another source of this run: not replaced\n"
                       "one.mid: not converted\n"
                       "out/one.mid: same file name as one.mid: out/one.mid is not replaced\n"
                       "out/one.mid: not converted\n"
                       "0 converted, 0 copied, 0 skipped, 2 failed\n");
    EXPECT_EQ(hex(readfile(dir / "out/one.mid")), hex(formattwo));
    EXPECT_EQ(filesin(dir / "out"), std::vector<std::string>{"one.mid"});
}

// An output below out/ and the source it comes from, below the run's directory.
using Made = std::pair<std::string, std::string>;

// The files below `dir`/out are exactly `written` and `copied`; each
// converted one is what the two-name command line writes for its source
// (with -exact when `exactmode`), each copied one its source unchanged.
void expectoutputs(const fs::path& dir, const std::vector<Made>& written, const std::vector<Made>& copied,
                   bool exactmode)
{
    std::vector<std::string> found;
    if (fs::is_directory(dir / "out")) {
        // Folders are left out and paths are taken relative to out with forward slashes, so
        // out/sub/deeper/b.Rmi is found as sub/deeper/b.Rmi. Any stray file, at whatever depth,
        // makes the lists differ.
        for (const auto& entry : fs::recursive_directory_iterator(dir / "out")) {
            if (!entry.is_directory())
                found.push_back(fs::relative(entry.path(), dir / "out").generic_string());
        }
    }
    std::vector<std::string> expected;
    for (const auto& made : {written, copied}) {
        for (const auto& [output, source] : made)
            expected.push_back(output);
    }
    // Both lists need sorting: the walk has no defined order, and the expected names come with all
    // converted files before the copied ones.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    // Created only after out has been listed, and beside it, so reference files never count as
    // outputs.
    fs::create_directory(dir / "ref");
    for (const auto& [output, source] : written) {
        SCOPED_TRACE(output);
        // Without exactmode -quiet is simply given twice, which keeps the argument list the same
        // length. Each pass overwrites the same result.mid.
        RunResult run = runprogram(SMFLAT_PROGRAM, {exactmode ? "-exact" : "-quiet", "-quiet", "--", source, "ref/result.mid"},
                                   dir);
        // A failed run could leave the previous pass's result.mid in place, so the status must be
        // 0 for the comparison below to mean anything.
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(hex(readfile(dir / "out" / output)), hex(readfile(dir / "ref/result.mid")));
    }
    for (const auto& [output, source] : copied) {
        SCOPED_TRACE(output);
        EXPECT_EQ(hex(readfile(dir / "out" / output)), hex(readfile(dir / source)));
    }
}

// A format-0 file cut short in its track: the header alone looks sound.
const Bytes cutzero = cat({mthd(0, 1, 96), {'M', 'T', 'r', 'k', 0, 0, 0, 0x10, 0x00, 0x90, 0x3C, 0x40}});

// A music folder as found on a disk: letter cases, the MIDI extensions, a
// subfolder, a file that is no MIDI file, a damaged format-0 file, a name
// that looks like an option.
void makemusic(const fs::path& dir)
{
    // The folder out is deliberately not made here; the program has to create it, and the expected
    // messages begin with that.
    fs::create_directories(dir / "music/sub/deeper");
    writefile(dir / "music/a.mid", sample);
    writefile(dir / "music/Band Sixteen.MID", readfile(EXAMPLE_FILE));
    writefile(dir / "music/Fan Fare.MIDI", sample);
    writefile(dir / "music/song.kar", readfile(EXAMPLE_FILE));
    writefile(dir / "music/-x.mid", sample);
    writefile(dir / "music/zero.smf", formatzero);
    // The track length says 16 bytes but only 4 follow. Copying on the strength of the header
    // would let it through; the cases expect a failure and no out/cut0.mid.
    writefile(dir / "music/cut0.mid", cutzero);
    writefile(dir / "music/readme.txt", Bytes{'h', 'i', '\n'});
    writefile(dir / "music/sub/a.mid", readfile(EXAMPLE_FILE));
    // Two levels down, so -r has to create sub and sub/deeper under the output folder before it
    // can write this one.
    writefile(dir / "music/sub/deeper/b.Rmi", sample);
}

// Converted and copied files are listed apart because they are checked differently: the first
// against a reference conversion, the second against the source bytes.
struct FolderCase {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    std::vector<Made> written;  // converted
    std::vector<Made> copied;   // format-0 files copied
};

TEST(SmflatBatch, Folders)
{
    const std::string cut = "music/cut0.mid: error: unexpected end of file\n";
    // Entries of a folder are reported in byte order, hence -x, Band, Fan, a, cut0. The text stops
    // after song.kar because the next entry, sub, is where runs with and without -r part.
    const std::string top = "created the output folder out\n"
                            "music/-x.mid: converted into out/-x.mid\n"
                            "music/Band Sixteen.MID: converted into out/Band Sixteen.MID\n"
                            "music/Fan Fare.MIDI: converted into out/Fan Fare.MIDI\n"
                            "music/a.mid: converted into out/a.mid\n"
                            "music/cut0.mid: not converted\n"
                            "music/readme.txt: not a MIDI file name, skipped\n"
                            "music/song.kar: converted into out/song.kar\n";
    std::vector<Made> topfiles;
    for (const char* name : {"-x.mid", "Band Sixteen.MID", "Fan Fare.MIDI", "a.mid", "song.kar"})
        topfiles.emplace_back(name, std::string("music/") + name);
    // With -r the same five top files are expected plus two from the subfolders, which gives the 7
    // converted in the totals.
    std::vector<Made> tree = topfiles;
    tree.insert(tree.end(), {{"sub/a.mid", "music/sub/a.mid"}, {"sub/deeper/b.Rmi", "music/sub/deeper/b.Rmi"}});
    const std::vector<Made> zero{{"zero.smf", "music/zero.smf"}};
    // Totals follow from the folder: readme.txt and sub are the 2 skipped without -r, and cut0.mid
    // the 1 failed. Naming music and music/sub together adds sub/deeper as a third skip and the
    // clashing a.mid as a second failure. A pattern without a match enters no total and leaves the
    // status at 0, while a plain missing name fails.
    const FolderCase cases[] = {
        {"the files directly in the folder", {"-o", "out", "music"}, 1, cut,
         top + "music/sub: folder, skipped (-r converts subfolders)\n"
               "music/zero.smf: already format 0, copied into out/zero.smf\n"
               "5 converted, 1 copied, 2 skipped, 1 failed\n",
         topfiles, zero},
        {"-r mirrors the subfolders", {"-r", "-o", "out", "music/"}, 1, cut,
         top + "music/sub/a.mid: converted into out/sub/a.mid\n"
               "music/sub/deeper/b.Rmi: converted into out/sub/deeper/b.Rmi\n"
               "music/zero.smf: already format 0, copied into out/zero.smf\n"
               "7 converted, 1 copied, 1 skipped, 1 failed\n",
         tree, zero},
        {"-quiet: refusals and the closing line", {"-q", "-r", "-o", "out", "music"}, 1, cut,
         "created the output folder out\n"
         "7 converted, 1 copied, 1 skipped, 1 failed\n",
         tree, zero},
        {"-exact, an output folder with parents", {"-e", "-o", "out/flat", "music/sub/deeper"}, 0, "",
         "created the output folder out/flat\n"
         "music/sub/deeper/b.Rmi: converted into out/flat/b.Rmi\n"
         "1 converted, 0 copied, 0 skipped, 0 failed\n",
         {{"flat/b.Rmi", "music/sub/deeper/b.Rmi"}}, {}},
        {"files and folders mixed, a pattern the shell left", {"-o", "out", "--", "music/-x.mid", "*.kar", "music/sub"},
         0, "",
         "created the output folder out\n"
         "music/-x.mid: converted into out/-x.mid\n"
         "no file matches *.kar\n"
         "music/sub/a.mid: converted into out/a.mid\n"
         "music/sub/deeper: folder, skipped (-r converts subfolders)\n"
         "2 converted, 0 copied, 1 skipped, 0 failed\n",
         {{"-x.mid", "music/-x.mid"}, {"a.mid", "music/sub/a.mid"}}, {}},
        {"names in two folders clash without -r", {"-q", "-o", "out", "music", "music/sub"}, 1, cut,
         "created the output folder out\n"
         "music/sub/a.mid: same file name as music/a.mid: out/a.mid is not replaced\n"
         "5 converted, 1 copied, 3 skipped, 2 failed\n",
         topfiles, zero},
        {"only a pattern that matches nothing", {"-o", "out", "music/*.mp3"}, 0, "",
         "created the output folder out\n"
         "no file matches music/*.mp3\n"
         "0 converted, 0 copied, 0 skipped, 0 failed\n",
         {}, {}},
        {"a missing file is still a failure", {"-o", "out", "music/nothing?.mid", "music/none.mid"}, 1, "",
         "created the output folder out\n"
         "no file matches music/nothing?.mid\n"
         "music/none.mid: No such file or directory\n"
         "music/none.mid: not converted\n"
         "0 converted, 0 copied, 0 skipped, 1 failed\n",
         {}, {}},
        {"the damaged format-0 file alone", {"-o", "out", "music/cut0.mid"}, 1, cut,
         "created the output folder out\n"
         "music/cut0.mid: not converted\n"
         "0 converted, 0 copied, 0 skipped, 1 failed\n",
         {}, {}},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        makemusic(dir.path());
        RunResult run = runprogram(SMFLAT_PROGRAM, c.args, dir.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        // Rows must spell the option -e, since only that form is looked for; the reference
        // conversions depend on it.
        const bool exactmode = std::find(c.args.begin(), c.args.end(), "-e") != c.args.end();
        expectoutputs(dir.path(), c.written, c.copied, exactmode);
    }
}

// An output folder inside the folder converted with -r is not walked: a
// second run does not convert the first run's outputs.
TEST(SmflatBatch, OutputFolderInsideTheSource)
{
    TempDir dir;
    fs::create_directories(dir / "music");
    writefile(dir / "music/a.mid", sample);
    // Shared by both runs: the output folder is created before music is walked, so even the first
    // run meets music/flat and skips it.
    const std::string closing = "music/flat: the output folder, skipped\n"
                                "1 converted, 0 copied, 1 skipped, 0 failed\n";
    RunResult first = runprogram(SMFLAT_PROGRAM, {"-r", "-o", "music/flat", "music"}, dir.path());
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.err, "created the output folder music/flat\n"
                         "music/a.mid: converted into music/flat/a.mid\n" +
                             closing);
    // Same arguments again. The creation message is gone, and a.mid is converted anew over the
    // earlier output, which is not a clash because no source of this run claimed that name before.
    RunResult second = runprogram(SMFLAT_PROGRAM, {"-r", "-o", "music/flat", "music"}, dir.path());
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, "music/a.mid: converted into music/flat/a.mid\n" + closing);
    // filesin lists folders as well as files, so a nested flat/flat would show up here.
    EXPECT_EQ(filesin(dir / "music/flat"), std::vector<std::string>{"a.mid"});
    EXPECT_EQ(hex(readfile(dir / "music/flat/a.mid")), hex(sampleplain));
}

// A file where -r needs a subfolder of the output: that source fails, the others go on.
TEST(SmflatBatch, OutputSubfolderInTheWay)
{
    TempDir dir;
    fs::create_directories(dir / "music/sub");
    fs::create_directories(dir / "out");
    writefile(dir / "music/sub/a.mid", sample);
    writefile(dir / "music/z.mid", sample);
    // A regular file named sub stands where -r needs a folder, so creating out/sub must fail.
    writefile(dir / "out/sub", formattwo);
    RunResult run = runprogram(SMFLAT_PROGRAM, {"-r", "-o", "out", "music"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // music/sub/a.mid comes before music/z.mid, so the success of z.mid shows that the run
    // continues after the failure.
    EXPECT_EQ(run.err, "music/sub/a.mid: cannot create folder out/sub: Not a directory\n"
                       "music/sub/a.mid: not converted\n"
                       "music/z.mid: converted into out/z.mid\n"
                       "1 converted, 0 copied, 0 skipped, 1 failed\n");
    // The file in the way must keep its bytes; it may not be removed to make room for the folder.
    EXPECT_EQ(hex(readfile(dir / "out/sub")), hex(formattwo));
    EXPECT_EQ(hex(readfile(dir / "out/z.mid")), hex(sampleplain));
}

// A pattern can put file names where the options go. In batch mode an
// option that is also a file name stops the run before anything is
// converted; after -- every argument is a file name.
TEST(SmflatBatch, FileNamesAmongTheOptions)
{
    const std::string refusal = " is also the name of a file: put -- before the file names\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string err;
        std::vector<std::string> written;
    };
    // Sorted as a shell would expand a pattern and as filesin returns names, so one list serves as
    // arguments and as expected output.
    const std::vector<std::string> all{"-exact.mid", "-quiet.mid", "a.mid", "b.mid", "c.mid"};
    auto after = [&](std::vector<std::string> args) {
        args.insert(args.end(), all.begin(), all.end());
        return args;
    };
    // The refused rows expect no message about creating a folder, so the check has to come before
    // the output folder is made. The first offending argument is the one named.
    const Case cases[] = {
        {"the pattern after -o", after({"-o", "out"}), 1, "option -exact.mid" + refusal, {}},
        {"the pattern before -o", {"-quiet.mid", "-o", "out", "a.mid"}, 1, "option -quiet.mid" + refusal, {}},
        {"a name no option matches", {"-o", "out", "-x.mid", "a.mid"}, 1, "option -x.mid" + refusal, {}},
        {"a name like -help", {"-o", "out", "-h.mid", "a.mid"}, 1, "option -h.mid" + refusal, {}},
        {"after -- every argument is a name", after({"-q", "-o", "out", "--"}), 0,
         "created the output folder out\n"
         "5 converted, 0 copied, 0 skipped, 0 failed\n",
         all},
        {"a real option still counts", {"-q", "-o", "out", "-exact", "a.mid"}, 0,
         "created the output folder out\n"
         "1 converted, 0 copied, 0 skipped, 0 failed\n",
         {"a.mid"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const std::string& name : all)
            writefile(dir / name, sample);
        // These two must exist on disk, because the refusal applies to options that are also file
        // names. They stay out of `all`, which keeps the row after -- at 5 converted.
        writefile(dir / "-h.mid", sample);
        writefile(dir / "-x.mid", sample);
        RunResult run = runprogram(SMFLAT_PROGRAM, c.args, dir.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(filesin(dir / "out"), c.written);
        // Compares whole arguments, so the file name -exact.mid in the row with -- does not switch
        // the expected bytes to the exact ones.
        const bool exact = std::find(c.args.begin(), c.args.end(), "-exact") != c.args.end();
        const Bytes& expected = exact ? sampleexact : sampleplain;
        for (const std::string& name : c.written)
            EXPECT_EQ(hex(readfile(dir / "out" / name)), hex(expected)) << name;
    }
}

} // namespace
