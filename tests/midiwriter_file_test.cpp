#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "smfkit/midiwriter.h"
#include "tests/runprogram.h"
#include "tests/writerbytes.h"

using writertest::Bytes;
using writertest::hex;
using writertest::TempFile;

namespace {

const char* const emptyfile = "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00 04 00 FF 2F 00";
const char* const writeerror = "error: write error (maybe disk full)\n";
const char* const fulldevice = "/dev/full";

// A format-0 file with one track of `notes` note messages.
void writesong(MidiWriter& writer, int notes)
{
    writer.writeheader(0, 1, 96);
    writer.begintrack();
    for (int i = 0; i < notes; ++i) {
        writer.deltatime(10);
        writer.noteon(0, 60, 100);
    }
}

Bytes readall(std::FILE* file)
{
    Bytes bytes;
    std::rewind(file);
    int c;
    while ((c = std::fgetc(file)) != EOF)
        bytes.push_back(static_cast<unsigned char>(c));
    return bytes;
}

bool canwritefull()
{
    // Elsewhere the name may lead to the device of a POSIX host (under wine)
    // whose failures the system does not hand on as POSIX does.
    if (!posixsystem)
        return false;
    std::FILE* file = std::fopen(fulldevice, "wb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

// A writer on a file its owner opened, as a subclass sets it up.
class FileWriter : public MidiWriter {
public:
    explicit FileWriter(std::FILE* file)
        : MidiWriter(nullptr)
    {
        open(nullptr, file, 0);
    }
};

} // namespace

TEST(MidiWriterFile, FileThatCannotBeCreated)
{
    TempFile notadirectory;
    std::string name = std::string(notadirectory.name()) + "/song.mid";
    testing::internal::CaptureStderr();
    {
        MidiWriter writer(name.c_str());
        EXPECT_EQ(writer.filehandle(), nullptr);
        writesong(writer, 100); // written into the inline buffer and dropped
        writer.close();
        EXPECT_EQ(writer.writefailed(), 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(std::fopen(name.c_str(), "rb"), nullptr);
}

TEST(MidiWriterFile, NoName)
{
    MidiWriter writer(nullptr);
    EXPECT_EQ(writer.filehandle(), nullptr);
    writesong(writer, 3);
}

TEST(MidiWriterFile, FullDeviceReportsOnce)
{
    if (!canwritefull())
        GTEST_SKIP() << fulldevice << " cannot be opened";
    struct Case {
        const char* what;
        int notes;        // small files fail only when closed, large ones already while writing
        bool closefirst;  // the owner closes and asks, or leaves it to the destructor
    };
    const Case cases[] = {
        {"empty file, closed by the owner", 0, true},
        {"empty file, closed by the destructor", 0, false},
        {"many windows, closed by the owner", 5000, true},
        {"many windows, closed by the destructor", 5000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        {
            MidiWriter writer(fulldevice);
            ASSERT_NE(writer.filehandle(), nullptr);
            writesong(writer, c.notes);
            if (c.closefirst) {
                writer.close();
                EXPECT_EQ(writer.writefailed(), 1);
            }
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), writeerror);
    }
}

TEST(MidiWriterFile, CompleteFileIsNoFailure)
{
    TempFile out;
    MidiWriter writer(out.name());
    writesong(writer, 0);
    writer.close();
    EXPECT_EQ(writer.writefailed(), 0);
    EXPECT_EQ(hex(out.contents()), emptyfile);
    writer.noteon(0, 60, 100); // after close nothing is written any more
    writer.close();
    EXPECT_EQ(hex(out.contents()), emptyfile);
}

TEST(MidiWriterFile, FilePassedInIsWrittenAndLeftOpen)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        FileWriter writer(file);
        EXPECT_EQ(writer.filehandle(), file);
        writesong(writer, 0);
        writer.close();
        EXPECT_EQ(writer.writefailed(), 0);
        EXPECT_EQ(writer.filehandle(), file);
    }
    EXPECT_EQ(hex(readall(file)), emptyfile);
    EXPECT_EQ(std::fputc('x', file), 'x'); // still open
    std::fclose(file);
}

TEST(MidiWriterFile, FilePassedInLongerThanTheWindow)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        MidiWriter writer(nullptr);
        EXPECT_EQ(writer.open(nullptr, file, 0), 1);
        writesong(writer, 1000);
    }
    Bytes bytes = readall(file);
    ASSERT_EQ(bytes.size(), 14 + 8 + 4 + 999 * 3 + 4u);
    EXPECT_EQ(hex(Bytes(bytes.begin() + 14, bytes.begin() + 22)), "4D 54 72 6B 00 00 0B BD");
    std::fclose(file);
}

TEST(MidiWriterFile, OpenAgainCompletesTheFirstFile)
{
    TempFile first;
    std::FILE* second = std::tmpfile();
    ASSERT_NE(second, nullptr);
    {
        MidiWriter writer(first.name());
        writesong(writer, 0);
        EXPECT_EQ(writer.open(nullptr, second, 0), 1);
        EXPECT_EQ(hex(first.contents()), emptyfile);
        writesong(writer, 0);
    }
    EXPECT_EQ(hex(readall(second)), emptyfile);
    std::fclose(second);
}

TEST(MidiWriterFile, FullDevicePassedIn)
{
    std::FILE* file = std::fopen(fulldevice, "wb");
    if (!file)
        GTEST_SKIP() << fulldevice << " cannot be opened";
    testing::internal::CaptureStderr();
    {
        FileWriter writer(file);
        writesong(writer, 0);
        writer.close();
        EXPECT_EQ(writer.writefailed(), 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), writeerror);
    std::fclose(file);
}
