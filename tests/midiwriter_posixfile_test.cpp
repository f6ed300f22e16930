// The writer's output on POSIX: pipes, file modes and symbolic links.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "smfkit/midiwriter.h"
#include "tests/writerbytes.h"

using writertest::emptyfile;
using writertest::hex;
using writertest::TempFile;
using writertest::writesong;

TEST(MidiWriterFile, PipeIsRefused)
{
    TempFile place;
    const std::string name = std::string(place.name()) + ".fifo";
    // TempFile supplies only a unique name here; the pipe gets its own name beside it, so it has
    // to be removed by hand at the end.
    ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    {
        MidiWriter writer(name.c_str());
        EXPECT_EQ(writer.createfailed(), 1);
        writesong(writer, 3);
        writer.close();
        EXPECT_EQ(writer.writefailed(), 1);
    }
    // The text is compared whole, so the refusal may be reported once only, although writing and
    // closing follow the failed creation.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: cannot write " + name + ": it is a pipe or a terminal; give a file name\n");
    std::remove(name.c_str());
}

TEST(MidiWriterFile, ReplacedFileKeepsModeAndLink)
{
    TempFile out(Bytes{'o', 'l', 'd'});
    ASSERT_EQ(chmod(out.name(), 0640), 0);
    const std::string link = std::string(out.name()) + ".link";
    ASSERT_EQ(symlink(out.name(), link.c_str()), 0);
    {
        MidiWriter writer(link.c_str());
        writesong(writer, 0);
    }
    struct stat info {};
    // lstat() looks at the link itself and stat() below at its target; a writer that put a new
    // file in place of the link would fail the S_ISLNK check.
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(out.name(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(hex(out.contents()), emptyfile);
    std::remove(link.c_str());
}
