// How the program creates its output: nothing is lost on failure or signal,
// links, permissions and devices are respected, and what the program is
// handed (closed descriptors, a FIFO) does not mislead it. One subprocess per case.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/flatbytes.h"
#include "tests/flatsamples.h"
#include "tests/runprogram.h"

namespace {

namespace fs = std::filesystem;

const Bytes olddata{'o', 'l', 'd'};
const Bytes formattwo = cat({mthd(2, 1, 96), mtrk(eot())});
// One track whose second event has the undefined status F4.
const Bytes badstatus = cat({mthd(1, 1, 96), mtrk({0x00, 0x90, 0x3C, 0x40, 0x05, 0xF4, 0x00, 0xFF, 0x2F, 0x00})});
const Bytes badstatussalvage = cat({mthd(0, 1, 96), mtrk({0x00, 0x90, 0x3C, 0x40, 0x05, 0xFF, 0x2F, 0x00})});

// The temporary files the program left in `dir` and its subfolders.
std::vector<std::string> leftovers(const fs::path& dir)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(".smflat-", 0) == 0)
            found.push_back(name);
    }
    return found;
}

mode_t modeof(const fs::path& path)
{
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

enum class Source { sample, badstatus, formattwo, fifo, folder };

enum class Dest {
    none,      // out.mid does not exist
    old,       // out.mid holds "old", mode 0640
    link,      // out.mid is a link to real/target.mid, which holds "old", mode 0600
    dangling,  // out.mid is a link to new.mid, which does not exist
    fifo,      // out.mid is a FIFO
};

struct OutputCase {
    const char* what;
    Source source;
    Dest dest;
    std::vector<std::string> args;
    Streams streams;
    int status;
    std::string out;
    std::string err;
    const Bytes* content;  // what the destination's file holds afterwards, null for no file
    mode_t mode;           // its permissions, 0 for no check
};

TEST(SmflatOutput, Table)
{
    const std::vector<std::string> quietrun{"-quiet", "in.mid", "out.mid"};
    const OutputCase cases[] = {
        {"a new file gets the permissions the umask leaves", Source::sample, Dest::none, quietrun, Streams::files, 0,
         "", "", &sampleplain, 0640},
        {"a replaced file keeps its mode", Source::sample, Dest::old, quietrun, Streams::files, 0, "", "",
         &sampleplain, 0640},
        {"a refused source leaves the old destination", Source::formattwo, Dest::old, quietrun, Streams::files, 1,
         "", "in.mid is format 2. This program does not convert it to 0.\n", &olddata, 0640},
        {"a parse error in mid-merge still puts the salvaged file in place", Source::badstatus, Dest::old, quietrun,
         Streams::files, 1, "error: unexpected command byte F4\n", "", &badstatussalvage, 0640},
        {"a link stays a link and its target gets the content", Source::sample, Dest::link, quietrun,
         Streams::files, 0, "", "", &sampleplain, 0600},
        {"a dangling link gets its target created", Source::sample, Dest::dangling, quietrun, Streams::files, 0, "",
         "", &sampleplain, 0640},
        {"a FIFO destination is refused before anything is written", Source::sample, Dest::fifo, quietrun,
         Streams::files, 1, "", "cannot write out.mid: it is a pipe or a terminal; give a file name\n", nullptr, 0},
        {"three names, as from a glob, leave the second as it was", Source::sample, Dest::old,
         {"-quiet", "in.mid", "out.mid", "in.mid"}, Streams::files, 1, "",
         "too many file names (use -o DIR to convert several files)\n", &olddata, 0640},
        {"a FIFO source is refused without waiting for a writer", Source::fifo, Dest::old, quietrun, Streams::files,
         1, "", "in.mid is not a regular file\n", &olddata, 0640},
        {"a folder as source is refused", Source::folder, Dest::none, quietrun, Streams::files, 1, "",
         "in.mid is not a regular file\n", nullptr, 0},
        {"closed standard output and error do not reach the file", Source::sample, Dest::none,
         {"in.mid", "out.mid"}, Streams::closed, 0, "", "", &sampleplain, 0640},
        {"a combined log keeps the order of the messages", Source::badstatus, Dest::old, {"in.mid", "out.mid"},
         Streams::combined, 1, "10%\r50%\rerror: unexpected command byte F4\noutput written to out.mid\n", "",
         &badstatussalvage, 0640},
    };
    mode_t savedmask = umask(027);
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        switch (c.source) {
        case Source::sample: writefile(dir / "in.mid", sample); break;
        case Source::badstatus: writefile(dir / "in.mid", badstatus); break;
        case Source::formattwo: writefile(dir / "in.mid", formattwo); break;
        case Source::fifo: ASSERT_EQ(mkfifo((dir / "in.mid").c_str(), 0644), 0); break;
        case Source::folder: fs::create_directory(dir / "in.mid"); break;
        }
        fs::path file = dir / "out.mid";
        switch (c.dest) {
        case Dest::none: break;
        case Dest::old:
            writefile(file, olddata);
            fs::permissions(file, fs::perms(0640));
            break;
        case Dest::link:
            fs::create_directory(dir / "real");
            file = dir / "real" / "target.mid";
            writefile(file, olddata);
            fs::permissions(file, fs::perms(0600));
            fs::create_symlink("real/target.mid", dir / "out.mid");
            break;
        case Dest::dangling:
            file = dir / "new.mid";
            fs::create_symlink("new.mid", dir / "out.mid");
            break;
        case Dest::fifo: ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); break;
        }
        RunResult run = runprogram(SMFLAT_PROGRAM, c.args, dir.path(), c.streams);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        if (c.dest == Dest::link || c.dest == Dest::dangling) {
            EXPECT_TRUE(fs::is_symlink(dir / "out.mid"));
        }
        if (c.dest == Dest::fifo) {
            EXPECT_TRUE(fs::is_fifo(file));
        }
        if (c.content) {
            EXPECT_EQ(hex(readfile(file)), hex(*c.content));
            EXPECT_EQ(modeof(file), c.mode);
        } else if (c.dest != Dest::fifo) {
            EXPECT_FALSE(fs::exists(file));
        }
        EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
    }
    umask(savedmask);
}

// Devices are written in place: /dev/null takes the output, /dev/full fails;
// a terminal is refused.
TEST(SmflatOutput, Devices)
{
    TempDir dir;
    writefile(dir / "in.mid", sample);
    RunResult null = runprogram(SMFLAT_PROGRAM, {"-quiet", "in.mid", "/dev/null"}, dir.path());
    EXPECT_EQ(null.status, 0);
    EXPECT_EQ(null.err, "");
    RunResult full = runprogram(SMFLAT_PROGRAM, {"-quiet", "in.mid", "/dev/full"}, dir.path());
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "error: write error (maybe disk full)\n");
    // A terminal cannot be written back into: refused before anything is written.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string terminal = ptsname(master);
    RunResult tty = runprogram(SMFLAT_PROGRAM, {"-quiet", "in.mid", terminal}, dir.path());
    EXPECT_EQ(tty.status, 1);
    EXPECT_EQ(tty.err, "cannot write " + terminal + ": it is a pipe or a terminal; give a file name\n");
    int pending = 0;
    EXPECT_EQ(ioctl(master, FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 0) << "bytes reached the terminal";
    close(master);
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

// Two tracks on channel 0 that set every controller and key pressure to
// values of their own, with notes taking turns: under -exact every note
// brings a refresh of about 260 messages, so the output grows about 250
// times the source and the run lasts.
Bytes expandingsource(int notes)
{
    Bytes tracks[2];
    for (int t = 0; t < 2; ++t) {
        Bytes& data = tracks[t];
        unsigned char value = static_cast<unsigned char>(t + 1);
        for (unsigned char n = 0; n < 128; ++n)
            data.insert(data.end(), {0x00, 0xB0, n, value, 0x00, 0xA0, n, value});
        data.insert(data.end(), {0x00, 0xD0, value, 0x00, 0xE0, value, value, 0x00, 0xC0, value});
        data.insert(data.end(), {static_cast<unsigned char>(t + 1), 0x90, 0x3C, 0x40});
        for (int i = 1; i < notes; ++i)
            data.insert(data.end(), {0x02, 0x90, 0x3C, 0x40});
        data = cat({data, eot()});
    }
    return cat({mthd(1, 2, 96), mtrk(tracks[0]), mtrk(tracks[1])});
}

// The size of the temporary file in `dir`, -1 while there is none.
long long tempsize(const fs::path& dir)
{
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind(".smflat-", 0) == 0) {
            std::error_code ignored;
            return static_cast<long long>(fs::file_size(entry.path(), ignored));
        }
    }
    return -1;
}

struct SignalCase {
    const char* what;
    int signal;
    bool cleaned;  // no temporary file is left
};

TEST(SmflatOutput, SignalInMidRun)
{
    // About 500 MB of output: no machine finishes it before the signal.
    const Bytes source = expandingsource(1000000);
    const SignalCase cases[] = {
        {"SIGTERM removes the temporary file", SIGTERM, true},
        {"SIGINT removes the temporary file", SIGINT, true},
        {"SIGHUP removes the temporary file", SIGHUP, true},
        {"SIGKILL leaves the destination as it was", SIGKILL, false},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writefile(dir / "in.mid", source);
        writefile(dir / "out.mid", olddata);
        pid_t pid = startprogram(SMFLAT_PROGRAM, {"-quiet", "-exact", "in.mid", "out.mid"}, dir.path());
        ASSERT_GT(pid, 0);
        // The signal comes once the output is well under way; the bound only
        // keeps a broken program from hanging the suite.
        for (int i = 0; i < 6000 && tempsize(dir.path()) < 1000000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(tempsize(dir.path()), 1000000);
        kill(pid, c.signal);
        RunResult run = waitprogram(pid, dir.path());
        EXPECT_EQ(run.signal, c.signal);
        EXPECT_EQ(hex(readfile(dir / "out.mid")), hex(olddata));
        if (c.cleaned) {
            EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
        }
    }
}

// An output that would pass 2 GiB says so. It goes to the null device, which
// spares the suite writing 2 GiB; a regular destination fails as in
// SmflatOutput.FailedWrite.
TEST(SmflatOutput, TooLarge)
{
    TempDir dir;
    // About 1040 bytes of output per note: 2.3 * 10^9 bytes in all.
    writefile(dir / "in.mid", expandingsource(1100000));
    RunResult run = runprogram(SMFLAT_PROGRAM, {"-quiet", "-exact", "in.mid", "/dev/null"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "output too large (over 2 GiB)\n");
}

// A write that fails in mid-run (here the file size limit, as a full disk
// would) leaves the old destination and no temporary file.
TEST(SmflatOutput, FailedWrite)
{
    TempDir dir;
    writefile(dir / "in.mid", expandingsource(10000));
    writefile(dir / "out.mid", olddata);
    RunResult run = runprogram(SMFLAT_PROGRAM, {"-quiet", "-exact", "in.mid", "out.mid"}, dir.path(),
                               Streams::files, 100000);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "error: write error (maybe disk full)\n");
    EXPECT_EQ(hex(readfile(dir / "out.mid")), hex(olddata));
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

} // namespace
