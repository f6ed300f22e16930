// What the program does in Windows' own terms: names arrive as UTF-16 and
// are shown in UTF-8, wildcards are expanded by the program, the same-file
// guard goes by the file's identity, and the output replaces a file only
// when complete. Each case is a fresh process.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/flatbytes.h"
#include "tests/flatsamples.h"
#include "tests/runprogram.h"

namespace {

// A path made from a plain std::string would be read in the system's narrow code page on Windows,
// which would garble these names; u8path takes them as UTF-8.
std::filesystem::path named(const TempDir& dir, const std::string& utf8)
{
    return dir.path() / std::filesystem::u8path(utf8);
}

// The names of the files in `dir`, UTF-8, sorted.
std::vector<std::string> listing(const std::filesystem::path& dir)
{
    // The order of directory iteration is unspecified, so the names are sorted to be comparable.
    // The sort goes by bytes, which puts "B.MID" before "a.mid". Subfolders are not entered.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Every run starts with both source files in place, so a case that names only one also shows that
// the other is left unconverted. The expected outputs follow the byte order of listing(): "F"
// sorts before the lead byte of the Japanese name.
TEST(SmflatWindows, WideNamesConvertAndShow)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string err;
        std::vector<std::string> outputs;  // in the folder "out", each `sampleplain`
    };
    const Case cases[] = {
        {"Japanese name", {"さくら.mid", "out/さくら.mid"}, sampleprogress + "output written to out/さくら.mid\n",
         {"さくら.mid"}},
        {"Latin name with a blank", {"Für Elise.mid", "out/Für Elise.mid"},
         sampleprogress + "output written to out/Für Elise.mid\n", {"Für Elise.mid"}},
        {"both in a batch", {"-o", "out", "さくら.mid", "Für Elise.mid"},
         "さくら.mid: converted into out/さくら.mid\nFür Elise.mid: converted into out/Für Elise.mid\n"
         "2 converted, 0 copied, 0 skipped, 0 failed\n",
         {"Für Elise.mid", "さくら.mid"}},
        {"a missing one is named", {"-o", "out", "ない.mid"},
         "ない.mid: No such file or directory\nない.mid: not converted\n0 converted, 0 copied, 0 skipped, 1 failed\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writefile(named(dir, "さくら.mid"), sample);
        writefile(named(dir, "Für Elise.mid"), sample);
        // Needed even by the case that writes nothing, because listing() throws when the folder
        // does not exist.
        std::filesystem::create_directory(dir / "out");
        RunResult run = runprogram(SMFLAT_PROGRAM, c.args, dir.path());
        // The status is derived from the outputs: a case that expects no file expects failure.
        EXPECT_EQ(run.status, c.outputs.empty() ? 1 : 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(listing(dir / "out"), c.outputs);
        for (const std::string& name : c.outputs)
            EXPECT_EQ(hex(readfile(dir / "out" / std::filesystem::u8path(name))), hex(sampleplain)) << name;
    }
}

// A pattern without a match is only reported in a batch, which goes on and ends with 0, but it is
// fatal as the source of a two-name run. Messages come in an order that ignores case (a, B, c),
// whereas the outputs are listed in byte order (B, a, c).
TEST(SmflatWindows, WildcardsAreExpanded)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string err;
        std::vector<std::string> outputs;
    };
    const Case cases[] = {
        {"any case, sorted", {"-o", "out", "*.mid"}, 0,
         "a.mid: converted into out/a.mid\nB.MID: converted into out/B.MID\nc.mid: converted into out/c.mid\n"
         "3 converted, 0 copied, 0 skipped, 0 failed\n",
         {"B.MID", "a.mid", "c.mid"}},
        {"question mark, in a folder given with a backslash", {"-q", "-o", "out", "sub\\?.mid"}, 0,
         "1 converted, 0 copied, 0 skipped, 0 failed\n", {"d.mid"}},
        {"no match", {"-o", "out", "*.kar", "a.mid"}, 0,
         "no file matches *.kar\na.mid: converted into out/a.mid\n1 converted, 0 copied, 0 skipped, 0 failed\n", {"a.mid"}},
        {"the source of a two-name run", {"-q", "c.*", "out/one.mid"}, 0, "", {"one.mid"}},
        {"a pattern matching a folder", {"-q", "-o", "out", "su*"}, 0, "1 converted, 0 copied, 0 skipped, 0 failed\n",
         {"d.mid"}},
        {"a two-name source matching several", {"*.mid", "out/one.mid"}, 1,
         "too many file names (use -o DIR to convert several files)\n", {}},
        {"a two-name source matching nothing", {"*.kar", "out/one.mid"}, 1, "no file matches *.kar\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // notes.txt holds a valid song too, so only its name can keep it out of the *.mid runs.
        for (const char* name : {"a.mid", "B.MID", "c.mid", "notes.txt"})
            writefile(dir / name, sample);
        std::filesystem::create_directory(dir / "sub");
        // The only file in the subfolder, reached through sub\?.mid and through su*, which matches
        // the folder itself.
        writefile(dir / "sub" / "d.mid", sample);
        std::filesystem::create_directory(dir / "out");
        RunResult run = runprogram(SMFLAT_PROGRAM, c.args, dir.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(listing(dir / "out"), c.outputs);
        for (const std::string& name : c.outputs)
            EXPECT_EQ(hex(readfile(dir / "out" / name)), hex(sampleplain)) << name;
    }
}

// All spellings run in the same folder, one after another, so each run relies on the earlier ones
// having left the files alone.
TEST(SmflatWindows, SameFileByIdentity)
{
    TempDir dir;
    writefile(dir / "a.mid", sample);
    std::filesystem::create_directory(dir / "dir");
    writefile(dir / "dir" / "a.mid", sample);
    writefile(dir / "Long Song Name.mid", sample);
    std::wstring shortname(MAX_PATH, L'\0');
    std::wstring longname = (dir / "Long Song Name.mid").wstring();
    // On success the length returned excludes the terminating null, so the resize cuts the buffer
    // to the name itself.
    DWORD length = GetShortPathNameW(longname.c_str(), &shortname[0], MAX_PATH);
    shortname.resize(length);
    // A volume that keeps no short names hands back the long one, and the two spellings built from
    // it would then show nothing.
    ASSERT_NE(std::filesystem::path(shortname).filename().u8string(), "Long Song Name.mid") << "no short names here";
    // The pairs differ in case, in a leading .\, in the kind of slash, and in short against long
    // name, the last one also with a full path against a relative one.
    const std::vector<std::vector<std::string>> spellings = {
        {"a.mid", "A.MID"},
        {"a.mid", ".\\a.mid"},
        {"dir/a.mid", "dir\\a.mid"},
        {"dir\\a.mid", "dir/A.mid"},
        {std::filesystem::path(shortname).filename().u8string(), "Long Song Name.mid"},
        {"long song name.mid", std::filesystem::path(shortname).u8string()},
    };
    for (const auto& args : spellings) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        RunResult run = runprogram(SMFLAT_PROGRAM, args, dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "cannot convert midi to same file\n");
        // Checked after the refusal because opening the destination for writing too early would
        // have emptied the source.
        EXPECT_EQ(hex(readfile(dir / "a.mid")), hex(sample));
        EXPECT_EQ(hex(readfile(dir / "dir" / "a.mid")), hex(sample));
        EXPECT_EQ(hex(readfile(dir / "Long Song Name.mid")), hex(sample));
    }
}

TEST(SmflatWindows, OutputReplacesOnlyWhenComplete)
{
    const Bytes old = formatzero({0x00, 0xFF, 0x2F, 0x00});
    struct Case {
        const char* what;
        // written as in.mid; null stands for the format 2 file built below
        const Bytes* source;
        bool readonly;
        int status;
        std::string err;
        const Bytes* result;  // what out.mid holds afterwards
    };
    const Case cases[] = {
        {"replaced when complete", &sample, false, 0, "", &sampleplain},
        {"format 2 refused: the old file stays", nullptr, false, 1,
         "in.mid is format 2. This program does not convert it to 0.\n", &old},
        {"read-only destination stays", &sample, true, 1, "cannot create out.mid: Permission denied\n", &old},
    };
    const Bytes format2 = cat({mthd(2, 1, 96), mtrk({0x00, 0xFF, 0x2F, 0x00})});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writefile(dir / "in.mid", c.source ? *c.source : format2);
        writefile(dir / "out.mid", old);
        // Leaving only the owner's read permission sets the read-only attribute on Windows.
        if (c.readonly)
            std::filesystem::permissions(dir / "out.mid", std::filesystem::perms::owner_read);
        RunResult run = runprogram(SMFLAT_PROGRAM, {"-quiet", "in.mid", "out.mid"}, dir.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(hex(readfile(dir / "out.mid")), hex(*c.result));
        // Temporary files would appear beside out.mid, so the exact listing is checked after
        // successes and failures alike.
        EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"in.mid", "out.mid"})) << "a temporary file is left";
        // Windows refuses to delete a read-only file, so the permission is given back before `dir`
        // goes out of scope. For the other cases this changes nothing that matters.
        std::filesystem::permissions(dir / "out.mid", std::filesystem::perms::owner_all);
    }
}

// Ctrl-Break in the middle of a conversion: the program ends as the console
// ends it, the old destination stays and no temporary file is left.
TEST(SmflatWindows, ConsoleBreakLeavesNoTemporaryFile)
{
    // A large source, so that the conversion is still running when the event comes.
    Bytes notes;
    // Each event is 4 bytes, a delta of 1 and a note-on, so a track comes to about 6 MB and the
    // file to about 12 MB.
    for (int i = 0; i < 1500000; ++i) {
        const Bytes event = {0x01, 0x90, 0x3C, 0x40};
        notes.insert(notes.end(), event.begin(), event.end());
    }
    notes.insert(notes.end(), {0x00, 0xFF, 0x2F, 0x00});
    // The same track twice gives two events at every tick, so the merge has to alternate between
    // them throughout.
    const Bytes big = cat({mthd(1, 2, 96), mtrk(notes), mtrk(notes)});
    const Bytes old = formatzero({0x00, 0xFF, 0x2F, 0x00});
    TempDir dir;
    writefile(dir / "in.mid", big);
    writefile(dir / "out.mid", old);

    // Console events reach the processes of one console: the test makes
    // sure it has one, which the program shares.
    if (!GetConsoleWindow())
        AllocConsole();
    // The program's path is made absolute because the process starts in another folder, and quoted
    // because it may contain blanks. The two file names are relative to that folder.
    std::wstring command = L"\"" + std::filesystem::absolute(SMFLAT_PROGRAM).wstring() + L"\" in.mid out.mid";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer. The new
    // process group takes the process id as its group id, which lets the event below reach the
    // program without hitting the test. Ctrl-C is disabled in such a group, hence Ctrl-Break.
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr,
                               dir.path().wstring().c_str(), &start, &process));
    // Sent once the temporary file is there.
    bool sent = false;
    // At 5 ms or more a round, this waits at least 10 seconds for the temporary file unless the
    // program ends first.
    for (int i = 0; i < 2000 && !sent; ++i) {
        // The wait is both the pause between looks at the folder and the check that the program is
        // still running.
        if (WaitForSingleObject(process.hProcess, 5) == WAIT_OBJECT_0)
            break;
        for (const std::string& name : listing(dir.path())) {
            // rfind with position 0 matches only at the start of the name, so this is a prefix
            // test.
            if (name.rfind(".smflat-", 0) == 0)
                sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId) != 0;
        }
    }
    // The exit code and the folder are final only once the process has ended, whether the event
    // was sent or not.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The skip returns from the test, so it comes after the handles are closed.
    if (!sent)
        GTEST_SKIP() << "no console event could be sent here (wine does not deliver them)";
    // A conversion that had completed before the event took effect would return 0 and have
    // replaced out.mid.
    EXPECT_NE(code, 0u);
    EXPECT_EQ(hex(readfile(dir / "out.mid")), hex(old));
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"in.mid", "out.mid"}));
}
