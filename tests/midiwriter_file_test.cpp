/*
 * Checks what a MidiWriter leaves in its destination and prints to stderr, for names that cannot
 * be created, files replaced at the end, a full device and FILE* handles the test owns.
 * writesong() supplies the events; then the test calls close() or leaves the end to the
 * destructor, since the output is complete only after that. Finished files are compared as hex
 * text, often with emptyfile. A FILE* passed in has to survive the writer, so the tests read it
 * back and close it themselves.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "smfkit/midiwriter.h"
#include "tests/runprogram.h"
#include "tests/writerbytes.h"

using writertest::Bytes;
using writertest::emptyfile;
using writertest::hex;
using writertest::TempFile;
using writertest::writesong;

namespace {

const char* const writeerror = "error: write error (maybe disk full)\n";
const char* const fulldevice = "/dev/full";

Bytes readall(std::FILE* file)
{
    Bytes bytes;
    std::rewind(file);
    // An int, so that a byte FF stays different from EOF.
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
    // The device can be opened and refuses data only when they are written, so a successful open
    // is all that is asked here.
    std::FILE* file = std::fopen(fulldevice, "wb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

// A writer on a file its owner opened, as a subclass sets it up.
class FileWriter : public MidiWriter {
public:
    // The base gets no name and attaches nothing; open() then attaches the FILE*, which the caller
    // still has to close.
    explicit FileWriter(std::FILE* file)
        : MidiWriter(nullptr)
    {
        open(nullptr, file, 0);
    }
};

} // namespace

TEST(MidiWriterFile, FileThatCannotBeCreatedIsReported)
{
    TempFile notadirectory;
    const std::string folder = std::filesystem::temp_directory_path().string();
    struct Case {
        const char* what;
        std::string name;
        std::string reason;
        bool closefirst; // the owner closes and asks, or leaves it to the destructor
    };
    const Case cases[] = {
        {"below a file", std::string(notadirectory.name()) + "/song.mid", "Not a directory", true},
        {"in a missing folder", folder + "/smfkit-no-such-folder/song.mid", "No such file or directory", true},
        {"a folder", folder, "Is a directory", true},
        {"a folder, closed by the destructor", folder, "Is a directory", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Capturing starts before the constructor and ends after the destructor. The text must
        // equal a single line, so the failed creation is reported once and the dropped song,
        // close() and the destructor add nothing.
        testing::internal::CaptureStderr();
        {
            MidiWriter writer(c.name.c_str());
            EXPECT_EQ(writer.filehandle(), nullptr);
            EXPECT_EQ(writer.writefailed(), 1);
            EXPECT_EQ(writer.createfailed(), 1);
            writesong(writer, 100); // goes nowhere
            if (c.closefirst) {
                writer.close();
                EXPECT_EQ(writer.writefailed(), 1);
            }
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: cannot create " + c.name + ": " + c.reason + "\n");
    }
    EXPECT_EQ(std::fopen((std::string(notadirectory.name()) + "/song.mid").c_str(), "rb"), nullptr);
}

TEST(MidiWriterFile, EmptyNameFailsWhenClosed)
{
    testing::internal::CaptureStderr();
    MidiWriter writer("");
    writesong(writer, 3);
    writer.close();
    EXPECT_EQ(writer.writefailed(), 1);
    EXPECT_EQ(writer.createfailed(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: cannot create : No such file or directory\n");
}

// The destination keeps its old content (or its absence) until a complete
// file replaces it.
TEST(MidiWriterFile, DestinationReplacedOnlyByACompleteFile)
{
    const Bytes old{'o', 'l', 'd'};
    enum class End { close, discard, nothingwritten, destructor, discardthenclose };
    struct Case {
        const char* what;
        bool exists;
        End end;
        bool replaced;
    };
    const Case cases[] = {
        {"closed", true, End::close, true},
        {"closed, new file", false, End::close, true},
        {"left to the destructor", true, End::destructor, true},
        {"discarded", true, End::discard, false},
        {"discarded, new file", false, End::discard, false},
        {"discarded, then closed", true, End::discardthenclose, false},
        {"nothing written", true, End::nothingwritten, false},
        {"nothing written, new file", false, End::nothingwritten, false},
    };
    // A folder of its own, so that no other test's temporary files count.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("smfkit-destination-" + std::to_string(getpid()));
    // The process id in the name keeps test runs at the same time apart.
    std::filesystem::create_directory(folder);
    const std::string name = (folder / "out.mid").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(name.c_str());
        if (c.exists) {
            std::FILE* file = std::fopen(name.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fwrite(old.data(), 1, old.size(), file);
            std::fclose(file);
        }
        {
            MidiWriter writer(name.c_str());
            if (c.end != End::nothingwritten)
                writesong(writer, 0);
            // Nothing reaches the destination before the end.
            EXPECT_EQ(std::filesystem::exists(name), c.exists);
            if (c.exists) {
                EXPECT_EQ(std::filesystem::file_size(name), old.size());
            }
            // The two conditions sort the endings: discard calls only discard(), discardthenclose
            // calls both, close and nothingwritten call only close(), and destructor calls
            // neither. A close() after discard() must not bring the file back.
            if (c.end == End::discard || c.end == End::discardthenclose)
                writer.discard();
            if (c.end != End::destructor && c.end != End::discard)
                writer.close();
            if (c.end != End::destructor) {
                EXPECT_EQ(writer.writefailed(), 0);
            }
        }
        EXPECT_EQ(std::filesystem::exists(name), c.replaced || c.exists);
        std::string content;
        if (std::filesystem::exists(name)) {
            std::FILE* file = std::fopen(name.c_str(), "rb");
            Bytes bytes;
            int b;
            while ((b = std::fgetc(file)) != EOF)
                bytes.push_back(static_cast<unsigned char>(b));
            std::fclose(file);
            content = hex(bytes);
        }
        // Three outcomes: the finished song if the file was replaced, the old bytes \"6F 6C 64\"
        // if it existed and was kept, and an empty text if there is no file, as after discarding a
        // new one.
        EXPECT_EQ(content, c.replaced ? emptyfile : c.exists ? hex(old) : "");
        // Any other name in the folder would be a working file the writer failed to remove.
        // Without a destination the folder is empty and the loop has nothing to check.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_EQ(entry.path().string(), name) << "left behind";
    }
    std::filesystem::remove_all(folder);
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
    std::FILE* file = anonymousfile();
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
    // readall() stopped at end of file, where C allows output to follow input without a seek in
    // between.
    EXPECT_EQ(std::fputc('x', file), 'x'); // still open
    std::fclose(file);
}

TEST(MidiWriterFile, FilePassedInLongerThanTheWindow)
{
    std::FILE* file = anonymousfile();
    ASSERT_NE(file, nullptr);
    {
        MidiWriter writer(nullptr);
        EXPECT_EQ(writer.open(nullptr, file, 0), 1);
        writesong(writer, 1000);
    }
    Bytes bytes = readall(file);
    // Header 14, chunk head 8, first note 4 for delta, status and two data bytes, then 3 for each
    // of the other 999, which leave out the repeated status, and 4 for the end of track: 3027
    // bytes.
    ASSERT_EQ(bytes.size(), 14 + 8 + 4 + 999 * 3 + 4u);
    // The length 0BBD is 3005 = 4 + 2997 + 4. It is known only when the track ends, so the writer
    // has to go back to a window it left long before and patch it there.
    EXPECT_EQ(hex(Bytes(bytes.begin() + 14, bytes.begin() + 22)), "4D 54 72 6B 00 00 0B BD");
    std::fclose(file);
}

TEST(MidiWriterFile, OpenAgainCompletesTheFirstFile)
{
    TempFile first;
    std::FILE* second = anonymousfile();
    ASSERT_NE(second, nullptr);
    {
        MidiWriter writer(first.name());
        writesong(writer, 0);
        EXPECT_EQ(writer.open(nullptr, second, 0), 1);
        // open() completes the file in use before it attaches the next one, so the first is whole
        // while the writer still lives.
        EXPECT_EQ(hex(first.contents()), emptyfile);
        writesong(writer, 0);
    }
    // The second song gives the same bytes as a first one, so no track or header state may carry
    // over through open().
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
        // So few bytes fit into stdio's buffer, and the device refuses them only when they are
        // handed over. close() therefore has to flush a file it does not own, or writefailed()
        // would still be 0.
        writer.close();
        EXPECT_EQ(writer.writefailed(), 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), writeerror);
    std::fclose(file);
}
