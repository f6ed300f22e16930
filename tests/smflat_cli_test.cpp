// The command line of the smflat program, run as a subprocess per case.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/flatbytes.h"
#include "tests/flatsamples.h"
#include "tests/runprogram.h"

namespace {

// Each table row runs the program in a folder holding only in.mid and checks exit status, both
// output streams and the files left behind. The usage text goes to standard output whether it was
// asked for or follows a mistake; the status and any message on standard error tell the two apart.
// Listing the whole folder afterwards proves that refused command lines create nothing and that
// successful ones create just the named file.
const std::string usage =
    "This program is a DOS commandline utility and not a Windows software.\n"
    "It turns a multi-track midi file (format 1) into a single-track one (format 0)\n"
    "for players that accept only format 0. Run it from a command prompt.\n"
    "To convert several files into the folder DIR, each under its own name:\n"
    "  smflat [-quiet] [-exact] -o DIR srcfile.mid ...\n"
    "-h or --help shows this text, --version the version.\n"
    "\n"
    "usage: smflat [-quiet] [-exact] srcfile.mid dstfile.mid\n"
    "-quiet\tbe quiet, don't tell percentage\n"
    "-exact\tsolve merging tracks with conflicting channel by \n"
    "\trefreshing all track parameters before playing notes\n"
    "smflat merges channels into one track\n"
    "This program only converts format 1 midi files.\n";

// The stream depends on the spelling: -version writes this to standard error and goes on to the
// file names, while --version writes it to standard output and ends the run.
const std::string version = "smflat v1.8 (Jan 25 2002)\n";

// Rows are plain data, and the two pointers at the end go together: both are null when the run
// must create nothing, both are set when it converts.
struct CliCase {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    const char* written;   // the file the run creates, or null
    // Points at a sample that outlives the table, and is dereferenced whenever `written` is set,
    // so a row that names a file must supply this too.
    const Bytes* bytes;    // its expected content
};

TEST(SmflatCommandLine, Table)
{
    // Options are read up to the first file name or --, which is why {"in.mid", "-quiet"} writes a
    // file called -quiet and still prints progress. Single-dash words may be loose, as -quit acts
    // as -quiet, but case counts and --helpme is refused. With -version twice the text appears
    // twice and the status stays 0; followed by -quiet alone, the names are missing and the status
    // is 1.
    const CliCase cases[] = {
        {"no arguments", {}, 1, usage, "", nullptr, nullptr},
        {"-version alone", {"-version"}, 0, "", version, nullptr, nullptr},
        {"-v is -version", {"-v"}, 0, "", version, nullptr, nullptr},
        {"-verbose is -version", {"-verbose"}, 0, "", version, nullptr, nullptr},
        {"-version twice", {"-version", "-version"}, 0, "", version + version, nullptr, nullptr},
        {"-version before the names converts", {"-version", "in.mid", "out.mid"}, 0, "",
         version + sampleprogress + "output written to out.mid\n", "out.mid", &sampleplain},
        {"-version -quiet lacks names", {"-version", "-quiet"}, 1, usage, version, nullptr, nullptr},
        {"-q -e", {"-q", "-e", "in.mid", "out.mid"}, 0, "", "", "out.mid", &sampleexact},
        {"-quit -exact", {"-quit", "-exact", "in.mid", "out.mid"}, 0, "", "", "out.mid", &sampleexact},
        {"without options", {"in.mid", "out.mid"}, 0, "", sampleprogress + "output written to out.mid\n", "out.mid",
         &sampleplain},
        {"-x", {"-x", "in.mid", "out.mid"}, 1, usage, "invalid option -x\n", nullptr, nullptr},
        {"lone -", {"-", "in.mid", "out.mid"}, 1, usage, "invalid option -\n", nullptr, nullptr},
        {"options are case-sensitive", {"-Quiet", "in.mid", "out.mid"}, 1, usage, "invalid option -Quiet\n",
         nullptr, nullptr},
        {"one name", {"in.mid"}, 1, usage, "", nullptr, nullptr},
        {"-quiet and one name", {"-quiet", "in.mid"}, 1, usage, "", nullptr, nullptr},
        {"equal names", {"in.mid", "in.mid"}, 1, "", "cannot convert midi to same file\n", nullptr, nullptr},
        {"a third name is refused", {"-quiet", "in.mid", "out.mid", "extra"}, 1, "",
         "too many file names (use -o DIR to convert several files)\n", nullptr, nullptr},
        {"a glob of three files is refused", {"-quiet", "in.mid", "in.mid", "in.mid"}, 1, "",
         "too many file names (use -o DIR to convert several files)\n", nullptr, nullptr},
        {"--help", {"--help"}, 0, usage, "", nullptr, nullptr},
        {"-h", {"-h"}, 0, usage, "", nullptr, nullptr},
        {"-help after an option, before names", {"-quiet", "-help", "in.mid", "out.mid"}, 0, usage, "", nullptr,
         nullptr},
        {"--version", {"--version"}, 0, version, "", nullptr, nullptr},
        {"--version ends the run", {"--version", "in.mid", "out.mid"}, 0, version, "", nullptr, nullptr},
        {"--helpme is no option", {"--helpme"}, 1, usage, "invalid option --helpme\n", nullptr, nullptr},
        {"-o without a folder", {"-o"}, 1, usage, "option -o needs the output folder\n", nullptr, nullptr},
        {"-o without sources", {"-o", "."}, 1, usage, "", nullptr, nullptr},
        {"-o under a file", {"-o", "in.mid/sub", "in.mid"}, 1, "",
         "cannot write into folder in.mid/sub: Not a directory\n", nullptr, nullptr},
        {"-r without -o stays unknown", {"-r", "in.mid", "out.mid"}, 1, usage, "invalid option -r\n", nullptr,
         nullptr},
        {"-- ends the options", {"--", "in.mid", "-out.mid"}, 0, "", sampleprogress + "output written to -out.mid\n",
         "-out.mid", &sampleplain},
        {"options before --", {"-q", "-e", "--", "in.mid", "out.mid"}, 0, "", "", "out.mid", &sampleexact},
        {"-o into a file", {"-o", "in.mid", "in.mid"}, 1, "", "cannot write into folder in.mid: Not a directory\n",
         nullptr, nullptr},
        {"an option after the source is a name", {"in.mid", "-quiet"}, 0, "",
         sampleprogress + "output written to -quiet\n", "-quiet", &sampleplain},
    };
    for (const CliCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The only file present before the run, so everything else found later was made by the
        // program.
        writefile(dir / "in.mid", sample);
        RunResult run = runprogram(SMFLAT_PROGRAM, c.args, dir.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        // Guards the source in every row, above all the ones where in.mid is also given as the
        // destination or as the output folder.
        EXPECT_EQ(readfile(dir / "in.mid"), sample);
        // Takes in every entry, folders and leftover temporary files included, so an unexpected
        // one fails the row.
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            files.push_back(entry.path().filename().string());
        std::vector<std::string> expected{"in.mid"};
        if (c.written)
            expected.push_back(c.written);
        // Needed for both lists: directory order is undefined, and names such as -out.mid are
        // appended after in.mid but sort before it.
        std::sort(files.begin(), files.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files, expected);
        // Rows without an output file have a null `bytes`, so the content check must stay behind
        // this test.
        if (c.written) {
            EXPECT_EQ(hex(readfile(dir / c.written)), hex(*c.bytes));
        }
    }
}

} // namespace
