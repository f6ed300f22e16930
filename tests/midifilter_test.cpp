// MidiFilter: the copy through the channel map, transforming subclasses,
// data left in the file, and the identity copy keeping the music.

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "smfkit/mergedfilter.h"
#include "smfkit/midifilter.h"
#include "tests/filterrun.h"
#include "tests/flatbytes.h"
#include "tests/recorder.h"
#include "tests/smfbytes.h"

namespace {

// Channels 0 and 9 in track 1, 1 and 0 in track 2.
const Bytes twotracks = smf(1, 96,
                            {mtrk(cat({{0x00, 0xFF, 0x03, 0x01, 'A', // track name
                                        0x00, 0x90, 0x3C, 0x40,      // note on, channel 0
                                        0x00, 0x99, 0x24, 0x64,      // note on, channel 9
                                        0x10, 0x80, 0x3C, 0x40,      // tick 16: note off, channel 0
                                        0x00, 0x89, 0x24, 0x00},     // note off, channel 9
                                       eot()})),
                             mtrk(cat({{0x00, 0xC1, 0x05,            // program, channel 1
                                        0x05, 0xB1, 0x07, 0x64,      // tick 5: volume
                                        0x05, 0xE1, 0x00, 0x40,      // tick 10: pitch bend
                                        0x05, 0xA0, 0x3C, 0x10,      // tick 15: key pressure, channel 0
                                        0x05, 0xD0, 0x20},           // tick 20: channel pressure
                                       eot()}))});

// The calls that make the music: without track lengths, delta times and warnings.
Calls music(const Calls& calls, bool withends = true)
{
    // Reduces a log to what must survive a copy. Delta time lines may go because the stamps hold
    // absolute ticks, and track lengths may differ without any event being different.
    Calls kept;
    for (const std::string& call : calls) {
        if (call.compare(0, 11, "trackstart ") == 0 || call.find(" deltatime ") != std::string::npos ||
            call.compare(0, 8, "warning:") == 0)
            continue;
        // For comparisons where the copy may hold an end of track that its source lacked.
        if (!withends && call.find(" endoftrack") != std::string::npos)
            continue;
        // Data left in the file lie elsewhere in the copy: their position goes.
        std::vector<std::string> words;
        // Splits at single spaces. At the last word next becomes the size, so at moves past it and
        // the loop ends.
        for (std::size_t at = 0, next; at <= call.size(); at = next + 1) {
            next = call.find(' ', at);
            if (next == std::string::npos)
                next = call.size();
            words.push_back(call.substr(at, next - at));
        }
        // Matches names ending in "file", the calls for data left in the file. The word after the
        // stamp is the name; the position follows it directly for sysexfile, but comes after the
        // type for a meta event, hence index 2 or 3.
        if (words.size() > 3 && words[1].size() > 4 && words[1].compare(words[1].size() - 4, 4, "file") == 0) {
            words.erase(words.begin() + (words[1] == "sysexfile" ? 2 : 3));
            std::string line = words[0];
            for (std::size_t i = 1; i < words.size(); ++i)
                line += " " + words[i];
            kept.push_back(line);
            continue;
        }
        kept.push_back(call);
    }
    return kept;
}

// Transposes the notes an octave up and drops every volume controller.
class Transposer : public MidiFilter {
public:
    using MidiFilter::MidiFilter;
    // Calling the base method is what writes the event, so a subclass changes an event by passing
    // on other arguments. The fixture's keys 60 and 36 become 72 and 48.
    void noteon(std::int16_t channel, std::int16_t note, std::int16_t velocity) override
    {
        MidiFilter::noteon(channel, static_cast<std::int16_t>(note + 12), velocity);
    }
    // Must shift by the same amount as noteon, or the copy's note offs would no longer match its
    // notes.
    void noteoff(std::int16_t channel, std::int16_t note, std::int16_t velocity) override
    {
        MidiFilter::noteoff(channel, static_cast<std::int16_t>(note + 12), velocity);
    }
    void controlchange(std::int16_t channel, std::int16_t controller, std::int16_t value) override
    {
        // Not calling the base drops the event. Its delta time still counts, so later events keep
        // their ticks.
        if (controller != 7)
            MidiFilter::controlchange(channel, controller, value);
    }
};

// Counts what the parser left in the file.
class FileCounter : public MidiFilter {
public:
    using MidiFilter::MidiFilter;
    // Called for a message too long for the reader's window, with its place in the source instead
    // of its bytes. The base method copies the data across, so the count must not replace that
    // call.
    void sysexfile(std::FILE* file, std::int32_t pos, std::int32_t length) override
    {
        ++infile;
        MidiFilter::sysexfile(file, pos, length);
    }
    void metaeventfile(std::int16_t type, std::FILE* file, std::int32_t pos, std::int32_t length) override
    {
        ++infile;
        MidiFilter::metaeventfile(type, file, pos, length);
    }
    int infile = 0;
};

} // namespace

// Runs the same two tracks through different maps and parser options. The copy must come out the
// same whether events arrive through general, raw or specific handlers, apart from what the map
// changes.
TEST(MidiFilter, ChannelMap)
{
    struct Case {
        const char* what;
        std::uint16_t options;
        // Entries not listed keep their own channel, so an empty list is the identity.
        ChannelMapChanges map;                // entries changed
        // A line such as "2@15 keypressure 0 60 16" starts with track and tick, and the closing
        // "=1" is the reader's result. With channel 1 dropped, key pressure must still be at tick
        // 15, although the three events before it are gone.
        Calls expected;                       // the copy, read back
    };
    // clang-format off
    const Case cases[] = {
        {"identity", copieroptions, {},
         {"header 1 2 96", "1@0 textevent 03 1 trackname 41", "1@0 noteon 0 60 64", "1@0 noteon 9 36 100",
          "1@16 noteoff 0 60 64", "1@16 noteoff 9 36 0", "1@16 endoftrack", "trackdone 1",
          "2@0 programchange 1 5", "2@5 controlchange 1 7 100", "2@10 pitchbend 1 8192", "2@15 keypressure 0 60 16",
          "2@20 channelpressure 0 32", "2@20 endoftrack", "trackdone 2", "endofmidi", "=1"}},
        {"remap 0 to 3 and 1 to 0", copieroptions, {{0, 3}, {1, 0}},
         {"header 1 2 96", "1@0 textevent 03 1 trackname 41", "1@0 noteon 3 60 64", "1@0 noteon 9 36 100",
          "1@16 noteoff 3 60 64", "1@16 noteoff 9 36 0", "1@16 endoftrack", "trackdone 1",
          "2@0 programchange 0 5", "2@5 controlchange 0 7 100", "2@10 pitchbend 0 8192", "2@15 keypressure 3 60 16",
          "2@20 channelpressure 3 32", "2@20 endoftrack", "trackdone 2", "endofmidi", "=1"}},
        {"drop 9 and 1, times kept", copieroptions, {{9, -1}, {1, -1}},
         {"header 1 2 96", "1@0 textevent 03 1 trackname 41", "1@0 noteon 0 60 64", "1@16 noteoff 0 60 64",
          "1@16 endoftrack", "trackdone 1",
          "2@15 keypressure 0 60 16", "2@20 channelpressure 0 32", "2@20 endoftrack", "trackdone 2", "endofmidi",
          "=1"}},
        {"entries of -1 drop", copieroptions, {{0, -1}, {9, -1}, {1, -1}},
         {"header 1 2 96", "1@0 textevent 03 1 trackname 41", "1@16 endoftrack", "trackdone 1", "2@20 endoftrack",
          "trackdone 2", "endofmidi", "=1"}},
        {"raw channel messages are mapped too", copieroptions | MidiReader::optrawnotes | MidiReader::optrawprogram, {{0, 2}, {9, -1}, {1, 4}},
         {"header 1 2 96", "1@0 textevent 03 1 trackname 41", "1@0 noteon 2 60 64", "1@16 noteoff 2 60 64",
          "1@16 endoftrack", "trackdone 1",
          "2@0 programchange 4 5", "2@5 controlchange 4 7 100", "2@10 pitchbend 4 8192", "2@15 keypressure 2 60 16",
          "2@20 channelpressure 2 32", "2@20 endoftrack", "trackdone 2", "endofmidi", "=1"}},
        {"specific handlers forward too", 0, {},
         {"header 1 2 96", "1@0 textevent 03 1 trackname 41", "1@0 noteon 0 60 64", "1@0 noteon 9 36 100",
          "1@16 noteoff 0 60 64", "1@16 noteoff 9 36 0", "1@16 endoftrack", "trackdone 1",
          "2@0 programchange 1 5", "2@5 controlchange 1 7 100", "2@10 pitchbend 1 8192", "2@15 keypressure 0 60 16",
          "2@20 channelpressure 0 32", "2@20 endoftrack", "trackdone 2", "endofmidi", "=1"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int result = 0;
        Bytes copy = mappedbytes<MidiFilter>(twotracks, c.options, c.map, &result);
        // The filter's own result; the "=1" in the expected calls is that of reading the copy
        // back.
        EXPECT_EQ(result, 1);
        EXPECT_EQ(music(recordplain(copy)), c.expected);
    }
}

TEST(MidiFilter, TransposingSubclass)
{
    // The volume change at tick 5 disappears while the pitch bend stays at tick 10. Channel 9 is
    // transposed as well, from 36 to 48, since the subclass does not look at the channel.
    Bytes copy = filterbytes<Transposer>(twotracks);
    EXPECT_EQ(music(recordplain(copy)),
              (Calls{"header 1 2 96", "1@0 textevent 03 1 trackname 41", "1@0 noteon 0 72 64", "1@0 noteon 9 48 100",
                     "1@16 noteoff 0 72 64", "1@16 noteoff 9 48 0", "1@16 endoftrack", "trackdone 1",
                     "2@0 programchange 1 5", "2@10 pitchbend 1 8192", "2@15 keypressure 0 60 16",
                     "2@20 channelpressure 0 32", "2@20 endoftrack", "trackdone 2", "endofmidi", "=1"}));
}

// Checks where tracks begin and end in a copy when the source's own framing is incomplete or has
// something behind its end.
TEST(MidiFilter, TrackFraming)
{
    struct Case {
        const char* what;
        Bytes source;
        // A bare delta time of 0x20 moves the added end of track to tick 32. After the failing
        // 0xF1 the second track is not reached, and the copy's header counts 1 track although the
        // source announced 2.
        Calls expected; // the copy, read back
    };
    // clang-format off
    const Case cases[] = {
        {"format 0 kept", smf(0, 480, {mtrk(cat({{0x00, 0x90, 0x3C, 0x40}, eot()}))}),
         {"header 0 1 480", "1@0 noteon 0 60 64", "1@0 endoftrack", "trackdone 1", "endofmidi", "=1"}},
        {"format 2 kept, each track its own",
         smf(2, 96, {mtrk(cat({{0x10, 0x90, 0x3C, 0x40}, eot()})), mtrk(cat({{0x20, 0x91, 0x3E, 0x40}, eot()}))}),
         {"header 2 2 96", "1@16 noteon 0 60 64", "1@16 endoftrack", "trackdone 1", "2@32 noteon 1 62 64",
          "2@32 endoftrack", "trackdone 2", "endofmidi", "=1"}},
        {"a track without its end of track gets one",
         smf(1, 96, {mtrk({0x00, 0x90, 0x3C, 0x40, 0x30, 0x80, 0x3C, 0x40})}),
         {"header 1 1 96", "1@0 noteon 0 60 64", "1@48 noteoff 0 60 64", "1@48 endoftrack", "trackdone 1",
          "endofmidi", "=1"}},
        {"a chunk ending in a bare delta time ends at it",
         smf(1, 96, {mtrk({0x00, 0x90, 0x3C, 0x40, 0x20}), mtrk(eot())}),
         {"header 1 2 96", "1@0 noteon 0 60 64", "1@32 endoftrack", "trackdone 1", "2@0 endoftrack", "trackdone 2",
          "endofmidi", "=1"}},
        {"bytes after an end of track are not copied",
         smf(1, 96, {mtrk({0x00, 0x90, 0x3C, 0x40, 0x0A, 0xFF, 0x2F, 0x00, 0x05, 0x80, 0x3C, 0x40})}),
         {"header 1 1 96", "1@0 noteon 0 60 64", "1@10 endoftrack", "trackdone 1", "endofmidi", "=1"}},
        {"an empty chunk stays a chunk", smf(1, 96, {mtrk({}), mtrk(cat({{0x00, 0x90, 0x3C, 0x40}, eot()}))}),
         {"header 1 2 96", "1@0 endoftrack", "trackdone 1", "2@0 noteon 0 60 64", "2@0 endoftrack", "trackdone 2",
          "endofmidi", "=1"}},
        {"a failing event: the track is still ended, nothing after it",
         smf(1, 96, {mtrk(cat({{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF1}, eot()})), mtrk(eot())}),
         {"header 1 1 96", "1@0 noteon 0 60 64", "1@0 endoftrack", "trackdone 1", "endofmidi", "=1"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(music(recordplain(filterbytes<MidiFilter>(c.source))), c.expected);
    }
}

// With raw events the end of track arrives as plain bytes, so the filter has to recognise it there
// too and keep the framing of the copy the same.
TEST(MidiFilter, RawEndOfTrack)
{
    struct Case {
        const char* what;
        Bytes source;
        Calls expected; // the copy, read back
    };
    // Long enough that the event does not fit the reader's window and is left in the file.
    const Bytes text(2000, 't');
    // clang-format off
    const Case cases[] = {
        {"bytes after an end of track are not copied",
         smf(1, 96, {mtrk({0x00, 0x90, 0x3C, 0x40, 0x0A, 0xFF, 0x2F, 0x00, 0x05, 0x80, 0x3C, 0x40})}),
         {"header 1 1 96", "1@0 noteon 0 60 64", "1@10 endoftrack", "trackdone 1", "endofmidi", "=1"}},
        {"an end of track with data is not written",
         smf(1, 96, {mtrk({0x00, 0x90, 0x3C, 0x40, 0x0A, 0xFF, 0x2F, 0x01, 0x00, 0x05, 0x80, 0x3C, 0x40})}),
         {"header 1 1 96", "1@0 noteon 0 60 64", "1@10 endoftrack", "trackdone 1", "endofmidi", "=1"}},
        {"an end of track too long for the window is not written",
         smf(1, 96, {mtrk(cat({{0x00, 0x90, 0x3C, 0x40, 0x0A, 0xFF, 0x2F}, vlq(2000), text,
                               {0x05, 0x80, 0x3C, 0x40}, eot()}))}),
         {"header 1 1 96", "1@0 noteon 0 60 64", "1@15 noteoff 0 60 64", "1@15 endoftrack", "trackdone 1",
          "endofmidi", "=1"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int result = 0;
        // An end of track with one data byte still ends the track at tick 10, and the copy gets a
        // plain one instead. The one with 2000 bytes is skipped and does not end it, so the note
        // off follows at tick 10 + 5 = 15.
        Bytes copy = mappedbytes<MidiFilter>(c.source, copieroptions | MidiReader::optraw, {}, &result);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(music(recordplain(copy)), c.expected);
    }
}

TEST(MidiFilter, DataLeftInTheFile)
{
    // A system exclusive message of 300000 bytes and a text of 5000, far
    // beyond the reader's window: copied from the source file.
    Bytes sysex(299999);
    // Values of 0 to 127 keep any F7 or other status byte out of the data, so the message ends at
    // the F7 appended below, which makes it 300000 bytes.
    for (std::size_t i = 0; i < sysex.size(); ++i)
        sysex[i] = static_cast<unsigned char>(i % 128);
    const Bytes source = smf(1, 96,
                             {mtrk(cat({{0x00, 0xF0}, vlq(300000), sysex, {0xF7},
                                        {0x10, 0xFF, 0x01}, vlq(5000), fill(5000, 't'),
                                        {0x10, 0x90, 0x3C, 0x40}, eot()}))});
    TempFile in(source);
    TempFile out;
    {
        // The filter is declared after the writer it points to, so it is destroyed first.
        MidiWriter writer(out.name());
        FileCounter filter(in.name(), &writer);
        EXPECT_EQ(filter.readmidi(), 1);
        // One call for the sysex and one for the text: each is handed over whole, not in pieces.
        EXPECT_EQ(filter.infile, 2);
        // Finishes the output before contents() compares it.
        writer.close();
    }
    // The same bytes: canonical input is written as it was read.
    EXPECT_EQ(out.contents(), source);
}

TEST(MidiFilter, IdentityCopyKeepsTheMusic)
{
    // Every file the suite ships: the copy holds the same events at the same
    // times, track by track.
    const std::filesystem::path root = SOURCE_DIR;
    std::vector<std::filesystem::path> files = {root / "examples" / "band.mid"};
    for (const char* dir : {"fuzz/seeds", "fuzz/regress"})
        for (const auto& entry : std::filesystem::directory_iterator(root / dir))
            files.push_back(entry.path());
    // An empty path stands for twotracks in the loop below.
    files.push_back({}); // the fixture above
    int compared = 0;
    for (const std::filesystem::path& path : files) {
        SCOPED_TRACE(path.string());
        const Bytes source = path.empty() ? twotracks : readfile(path);
        // Source and copy are read with the same options, so that the same event is logged by the
        // same call on both sides. Ends of track are left out because the copy adds missing ones.
        Calls original = music(recordplain(source, copieroptions), false);
        if (original.back() != "=1")
            continue; // not a readable file: nothing to keep
        EXPECT_EQ(music(recordplain(filterbytes<MidiFilter>(source), copieroptions), false), original);
        // Counts the files that were really compared; without it the test would pass even if each
        // one had been skipped as unreadable.
        ++compared;
    }
    EXPECT_GE(compared, 8);
}

// A filter's writer replaces its destination only with a complete copy: a
// missing source leaves it as it was, and a filter writing over its own
// source reads the source whole first.
TEST(MidiFilter, DestinationSurvivesAFailedCopy)
{
    // Put in the destination beforehand, so that an untouched file can be told from a replaced or
    // emptied one.
    const Bytes old{'o', 'l', 'd'};
    // Announces two tracks but holds one.
    const Bytes missingtrack = cat({mthd(1, 2, 96), mtrk(eot())});
    struct Case {
        const char* what;
        bool merged;     // MergedFilter, else MidiFilter
        bool samefile;   // the writer names the source
        bool hassource;  // the source exists
        Bytes source;
        int result;
        bool replaced;   // the destination holds the filter's copy
    };
    const Case cases[] = {
        {"missing source", false, false, false, {}, 0, false},
        {"missing source, merged", true, false, false, {}, 0, false},
        {"missing track, merged", true, false, true, missingtrack, 0, false},
        {"own source", false, true, true, twotracks, 1, true},
        {"own source, merged", true, true, true, twotracks, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The copy the filter makes into a file of its own.
        const Bytes expected = c.merged ? filterbytes<MergedFilter>(c.source) : filterbytes<MidiFilter>(c.source);
        // When source and destination are one file, it starts out holding the source rather than
        // the old text.
        TempFile destination(c.samefile ? c.source : old);
        TempFile other;
        // Three cases: the destination itself, a separate existing file, or a path that does not
        // exist.
        std::string source = c.samefile ? destination.name() : c.hassource ? other.name() : "/nonexistent/in.mid";
        if (c.hassource && !c.samefile) {
            std::FILE* file = std::fopen(other.name(), "wb");
            ASSERT_NE(file, nullptr);
            std::fwrite(c.source.data(), 1, c.source.size(), file);
            std::fclose(file);
        }
        int result;
        // Some rows are meant to fail, and their messages would clutter the test output. The text
        // is not checked here.
        testing::internal::CaptureStderr();
        {
            MidiWriter writer(destination.name());
            if (c.merged) {
                // The filter lives in an inner block and is gone before writer.close(), the step
                // after which the destination is checked.
                MergedFilter filter(source.c_str(), &writer);
                result = filter.readmidi();
            } else {
                MidiFilter filter(source.c_str(), &writer);
                result = filter.readmidi();
            }
            writer.close();
            // A copy that was not completed is not a write error: the writer keeps the old file
            // without reporting a failed write.
            EXPECT_EQ(writer.writefailed(), 0);
        }
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        // Replaced means the filter's copy. Otherwise the file must still hold what it started
        // with, the source or the old text.
        EXPECT_EQ(destination.contents(), c.replaced ? expected : c.samefile ? c.source : old);
    }
}

// A copy keeps every event, or fails: neither a long pause nor a track
// count read as negative makes a shorter copy that reports success.
TEST(MidiFilter, CopyKeepsEveryEventOrFails)
{
    // Format 0, division 480, tempo 400000, a pause of 20,000,000 ticks.
    const Bytes longpause = cat({mthd(0, 1, 480), mtrk(cat({tempoevent(0, 400000),
                                                            {0x00, 0x90, 0x3C, 0x40}, // note
                                                            vlq(20000000),
                                                            {0x90, 0x3E, 0x40}, // note after the pause
                                                            eot()}))});
    // The count 40000 is 0x9C40, which read as a signed 16-bit number is -25536. A loop up to that
    // would copy no track and could still report success.
    const Bytes manytracks = cat({mthd(1, 40000, 96), mtrk(cat({{0x00, 0x90, 0x3C, 0x40}, eot()}))});
    struct Case {
        const char* what;
        bool merged;
        Bytes source;
        int result;
        // With tracks missing, the plain filter has already copied the one that is there, while
        // the merged copy holds no note; both must return 0.
        int notes; // note ons in the copy
    };
    const Case cases[] = {
        {"long pause", false, longpause, 1, 2},
        {"long pause, merged", true, longpause, 1, 2},
        {"40000 tracks announced, 1 there", false, manytracks, 0, 1},
        {"40000 tracks announced, 1 there, merged", true, manytracks, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A value neither filter is expected to return, so a result that was never set shows up.
        int result = -1;
        testing::internal::CaptureStderr();
        const Bytes copy = c.merged ? filterbytes<MergedFilter>(c.source, &result)
                                    : filterbytes<MidiFilter>(c.source, &result);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        // The notes' data bytes, with or without their status byte.
        int notes = 0;
        // Looks for key 60 or 62 followed by velocity 0x40, because running status may leave out
        // the status byte. The bound i + 1 < size also holds for an empty copy, where size - 1
        // would wrap around.
        for (std::size_t i = 0; i + 1 < copy.size(); ++i)
            notes += (copy[i] == 0x3C || copy[i] == 0x3E) && copy[i + 1] == 0x40;
        EXPECT_EQ(notes, c.notes) << hex(copy);
    }
}

TEST(MidiFilter, CopyKeepsValuesAsRead)
{
    // Data bytes of 0x80 or more make values no 14-bit field holds; a copy
    // writes them as it always did rather than dropping the event.
    const Bytes source = cat({mthd(0, 1, 96), mtrk(cat({{0x00, 0xE4, 0x20, 0x9C,  // pitch bend 20000 as read
                                                        0x00, 0xF2, 0xFF, 0xE4}, // song position 29439
                                                       eot()}))});
    // Each value is cut to two seven-bit halves. For the bend, 0x9C * 128 + 0x20 = 20000 goes out
    // as 0x20 0x1C. For the song position, 0xE4 * 128 + 0xFF = 29439 = 229 * 128 + 127, so the low
    // half is 0x7F and the high half 229 - 128 = 0x65. The 0x00 between them is the delta time.
    const Bytes expected = {0xE4, 0x20, 0x1C, 0x00, 0xF2, 0x7F, 0x65};
    for (bool merged : {false, true}) {
        SCOPED_TRACE(merged ? "merged" : "plain");
        int result = -1;
        testing::internal::CaptureStderr();
        const Bytes copy =
            merged ? filterbytes<MergedFilter>(source, &result) : filterbytes<MidiFilter>(source, &result);
        // Writing such values must not cause a warning either.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(result, 1);
        // Searched for rather than compared at a fixed place, so the check does not depend on what
        // the plain or merged copy has in front of it.
        EXPECT_NE(std::search(copy.begin(), copy.end(), expected.begin(), expected.end()), copy.end()) << hex(copy);
    }
}

// With the filter's default options a subclass's specific handlers are
// called, and an unchanged copy still writes the bytes it read.
TEST(MidiFilter, SpecificHandlersOfASubclassAreCalled)
{
    // clang-format off
    const Bytes source = smf(0, 96, {mtrk(cat({{
        0x00, 0xFF, 0x03, 0x02, 'P', 'f',             // track name
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,     // tempo 500000
        0x00, 0xFF, 0x51, 0x04, 0x07, 0xA1, 0x20, 0x00, // tempo with a fourth byte: as it came
        0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00,     // tempo 0: as it came
        0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08, // 3/4
        0x00, 0xFF, 0x59, 0x02, 0xFE, 0x01,           // 2 flats, minor
        0x00, 0xFF, 0x54, 0x05, 0xE1, 0x02, 0x03, 0x04, 0x05, // SMPTE offset, rate 7
        0x00, 0xFF, 0x00, 0x02, 0x00, 0x07,           // sequence number
        0x00, 0xFF, 0x20, 0x01, 0x03,                 // channel prefix
        0x00, 0xFF, 0x21, 0x01, 0x01,                 // port
        0x00, 0xB0, 0x07, 0x64,                       // volume
        0x00, 0xB0, 0x0A, 0x40,                       // pan
        0x00, 0xB0, 0x10, 0x01,                       // controller 16: no handler of its own
        0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, // General MIDI on
        0x00, 0xF0, 0x0A, 0x41, 0x11, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7, // GS reset, device 11
        0x00, 0x90, 0x3C, 0x40}, eot()}))});
    // clang-format on
    class Calls : public MidiFilter {
    public:
        using MidiFilter::MidiFilter;
        // Inside this test the class name Calls hides the list type of the same name, so the
        // vector type is spelled out.
        std::vector<std::string> calls;
        // Like the handlers below, it records the call and then passes it on unchanged. Leaving
        // out the base call would lose the event from the copy, and the byte comparison at the end
        // would fail.
        void textevent(std::int16_t t, std::uint16_t l, const char* k, const unsigned char* d) override
        {
            calls.push_back(std::string("textevent ") + k);
            MidiFilter::textevent(t, l, k, d);
        }
        void tempo(std::int32_t t) override
        {
            calls.push_back("tempo " + std::to_string(t));
            MidiFilter::tempo(t);
        }
        // The denominator arrives as 4, from the stored power of two 2, so the log reads 3/4.
        void timesignature(std::int16_t n, std::int16_t d, std::int16_t c, std::int16_t b) override
        {
            calls.push_back("timesignature " + std::to_string(n) + "/" + std::to_string(d));
            MidiFilter::timesignature(n, d, c, b);
        }
        // The byte 0xFE arrives as the signed value -2.
        void keysignature(std::int16_t s, std::int16_t m) override
        {
            calls.push_back("keysignature " + std::to_string(s) + " " + std::to_string(m));
            MidiFilter::keysignature(s, m);
        }
        // The hour byte 0xE1 holds two values: the bits from the fifth up give the rate, 7, and
        // the lower five the hour, 1.
        void smpteoffset(std::int16_t r, std::int16_t h, std::int16_t m, std::int16_t s, std::int16_t f,
                         std::int16_t sf) override
        {
            calls.push_back("smpteoffset " + std::to_string(r) + " " + std::to_string(h));
            MidiFilter::smpteoffset(r, h, m, s, f, sf);
        }
        void sequencenumber(std::uint16_t n) override
        {
            calls.push_back("sequencenumber " + std::to_string(n));
            MidiFilter::sequencenumber(n);
        }
        void channelprefix(std::int16_t c) override
        {
            calls.push_back("channelprefix " + std::to_string(c));
            MidiFilter::channelprefix(c);
        }
        void midiport(std::int16_t p) override
        {
            calls.push_back("midiport " + std::to_string(p));
            MidiFilter::midiport(p);
        }
        // Controller 7 of channel 0 arrives here, and controller 10 at pan; neither is passed as a
        // plain controller number.
        void volume(std::int16_t c, std::int16_t v) override
        {
            calls.push_back("volume " + std::to_string(c) + " " + std::to_string(v));
            MidiFilter::volume(c, v);
        }
        void pan(std::int16_t c, std::int16_t v) override
        {
            calls.push_back("pan " + std::to_string(c) + " " + std::to_string(v));
            MidiFilter::pan(c, v);
        }
        void gmreset() override
        {
            calls.push_back("gmreset");
            MidiFilter::gmreset();
        }
        // Recorded so that an unexpected call would show. The message in the source carries device
        // 0x11 and is not taken for the reset, yet its bytes must still be copied.
        void gsreset() override
        {
            calls.push_back("gsreset");
            MidiFilter::gsreset();
        }
    };
    TempFile in(source);
    TempFile out;
    std::vector<std::string> calls;
    {
        // There is no close() here: leaving the scope is what finishes the output.
        MidiWriter writer(out.name());
        Calls filter(in.name(), &writer);
        EXPECT_EQ(filter.readmidi(), 1);
        // Copied out because the filter ends with the scope.
        calls = filter.calls;
    }
    // The four-byte tempo, the tempo of 0, controller 16 and the GS message have no entry. Their
    // handlers are not called, since passing on a decoded value could not give back the same bytes
    // for each of them.
    const std::vector<std::string> expected = {
        "textevent trackname", "tempo 500000",    "timesignature 3/4", "keysignature -2 1", "smpteoffset 7 1",
        "sequencenumber 7",    "channelprefix 3", "midiport 1",        "volume 0 100",      "pan 0 64",
        "gmreset"};
    EXPECT_EQ(calls, expected);
    // Shows that the events without an entry above were copied too.
    EXPECT_EQ(hex(out.contents()), hex(source));
}

// Only -1 drops a channel; any other entry outside 0 to 15 is refused
// before anything is read or written.
TEST(MidiFilter, ChannelMapEntriesOutsideTheChannelsAreRefused)
{
    struct Case {
        const char* what;
        int entry;
        int value;
        int result;
        // The whole text expected on stderr; empty for a map that is accepted.
        std::string messages;
    };
    const Case cases[] = {
        {"16 for channel 1", 0, 16, 0, "error: channel map entry 0 is 16: a channel is 0 to 15, -1 drops it\n"},
        {"-2", 9, -2, 0, "error: channel map entry 9 is -2: a channel is 0 to 15, -1 drops it\n"},
        {"-1 drops", 9, -1, 1, ""},
        {"15", 0, 15, 1, ""},
    };
    // Both filters must check the map in the same way and with the same words.
    for (bool merged : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (merged ? ", merged" : ""));
            TempFile in(twotracks);
            TempFile out(Bytes{'o', 'l', 'd'});
            int result;
            testing::internal::CaptureStderr();
            {
                MidiWriter writer(out.name());
                if (merged) {
                    MergedFilter filter(in.name(), &writer);
                    // The map is changed after construction and before readmidi, which is where
                    // the check takes place.
                    filter.channelmap_[c.entry] = static_cast<std::int16_t>(c.value);
                    result = filter.readmidi();
                } else {
                    MidiFilter filter(in.name(), &writer);
                    filter.channelmap_[c.entry] = static_cast<std::int16_t>(c.value);
                    result = filter.readmidi();
                }
                if (!result) {
                    // A length of 0 shows that not even the header went out before the map was
                    // refused.
                    EXPECT_EQ(writer.midilength(), 0) << "written before the check";
                }
            }
            EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
            EXPECT_EQ(result, c.result);
            // A refused copy leaves the destination as it was, even though the writer was created
            // on it and then destroyed.
            if (!c.result) {
                EXPECT_EQ(out.contents(), (Bytes{'o', 'l', 'd'}));
            }
        }
    }
}
