/*
 * Feeds MidiReader small MIDI files assembled from bytes and checks the sequence of calls it
 * makes, the errors and warnings among them, and its result. The byte helpers build the chunks,
 * TempFile puts them on disk, and Recorder keeps the reader's callbacks as strings that a test
 * compares with a list. Options are set on the reader before reading starts. The later clock tests
 * go a level lower: they look at the reader's fields after a read, or set them and call addtime()
 * directly on a reader without a file, partly against a reference loop kept here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/recorder.h"
#include "tests/smfbytes.h"

namespace {

// These four bytes count towards the chunk length, so a track holding nothing else is announced as
// "trackstart 1 4 -1".
const Bytes eot{0x00, 0xFF, 0x2F, 0x00}; // delta 0, end of track

// readmidi() on the bytes: the calls without progress reports, then "=result".
Calls readfile(const Bytes& bytes, std::uint16_t options = 0)
{
    // Declared before the reader so that it is destroyed after it: the file outlives the object
    // reading it.
    TempFile file(bytes);
    Recorder reader(file.name());
    reader.options_ = options;
    return readcalls(reader);
}

} // namespace

TEST(MidiReaderTrack, ReadMidi)
{
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint16_t options;
        // Ends with "=1" or "=0", so a case checks the result together with the calls that led to
        // it. Order matters: a warning or error must appear exactly where the reader raises it.
        Calls expected;
    };
    // A trackstart entry holds track number, chunk length and channel. The chunk length, not the
    // events, decides where the next track is sought: in "an event running past the chunk end" the
    // velocity 77 is the 'M' of the following MTrk, yet track 2 is still found. A delta of
    // 0x05000000 abandons its track without trackdone, but track 3 is read and the result stays 1.
    // For the length 0xFFFFFFFF the end is held at 2147483647; the data ends at 14 + 8 + 4 = 26,
    // which leaves the 2147483621 bytes in the warning.
    const Case cases[] = {
        {"no tracks", mthd(1, 0, 96), 0, {"header 1 0 96", "endofmidi", "=1"}},
        {"one track",
         smf(1, 96, {mtrk(cat({{0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00}, eot}))}),
         0,
         {"header 1 1 96", "trackstart 1 12 0", "deltatime 0", "noteon 0 60 64", "deltatime 96", "noteoff 0 60 0",
          "deltatime 0", "endoftrack", "trackdone 1", "endofmidi", "=1"}},
        {"header of length 10",
         cat({chunk("MThd", cat({be16(1), be16(1), be16(96), be32(0)})), mtrk(eot)}),
         0,
         {"header 1 1 96", "trackstart 1 4 -1", "deltatime 0", "endoftrack", "trackdone 1", "endofmidi", "=1"}},
        {"format 0 with two tracks",
         smf(0, 96, {mtrk(eot), mtrk(eot)}),
         0,
         {"warning: wrong midi type", "header 0 2 96", "trackstart 1 4 -1", "deltatime 0", "endoftrack",
          "trackdone 1", "trackstart 2 4 -1", "deltatime 0", "endoftrack", "trackdone 2", "endofmidi", "=1"}},
        {"file ends where a track should start",
         cat({mthd(1, 2, 96), mtrk(eot)}),
         0,
         {"header 1 2 96", "trackstart 1 4 -1", "deltatime 0", "endoftrack", "trackdone 1",
          "error: unexpected end of file", "error: missing midi track MTrk", "=0"}},
        {"other chunk between tracks",
         cat({mthd(1, 2, 96), mtrk(eot), chunk("XFIH", {1, 2}), mtrk(eot)}),
         0,
         {"header 1 2 96", "trackstart 1 4 -1", "deltatime 0", "endoftrack", "trackdone 1",
          "error: missing midi track MTrk", "=0"}},
        {"chunk header cut off", cat({mthd(1, 1, 96), {'M', 'T', 'r', 'k', 0x00, 0x00}}), 0,
         {"header 1 1 96", "error: unexpected end of file", "trackstart 1 0 -1", "=0"}},
        {"large delta in track 2 of 3",
         smf(1, 96, {mtrk(eot), mtrk(cat({vlq(0x05000000), {0x90, 0x3C, 0x40}, eot})), mtrk(eot)}),
         0,
         {"header 1 3 96", "trackstart 1 4 -1", "deltatime 0", "endoftrack", "trackdone 1", "trackstart 2 11 0",
          "largepause 83886080", "warning: Unrealistic large pause found", "trackstart 3 4 -1", "deltatime 0",
          "endoftrack", "trackdone 3", "endofmidi", "=1"}},
        {"largest delta below the limit",
         smf(1, 0x7FFF, {mtrk(cat({vlq(0x04FFFFFF), {0xF6}}))}),
         0,
         {"header 1 1 32767", "trackstart 1 5 -1", "deltatime 83886079", "tunerequest", "trackdone 1", "endofmidi",
          "=1"}},
        {"bytes after the last track", cat({smf(1, 96, {mtrk(eot)}), fill(10, 0)}), 0,
         {"header 1 1 96", "trackstart 1 4 -1", "deltatime 0", "endoftrack", "trackdone 1", "endofmidi", "=1"}},
        {"tracks beyond the announced number are not read", cat({smf(1, 96, {mtrk(eot)}), mtrk({0x00, 0xF1})}), 0,
         {"header 1 1 96", "trackstart 1 4 -1", "deltatime 0", "endoftrack", "trackdone 1", "endofmidi", "=1"}},
        {"running status ends with the track",
         smf(1, 96, {mtrk(cat({{0x00, 0x90, 0x3C, 0x40}, eot})), mtrk(cat({{0x00, 0x3C, 0x40}, eot}))}),
         0,
         {"header 1 2 96", "trackstart 1 8 0", "deltatime 0", "noteon 0 60 64", "deltatime 0", "endoftrack",
          "trackdone 1", "trackstart 2 7 -1", "deltatime 0", "error: illegal midi command 3C", "=0"}},
        {"end of track does not end the track",
         smf(1, 96, {mtrk(cat({eot, {0x00, 0xC0, 0x05}}))}),
         0,
         {"header 1 1 96", "trackstart 1 7 0", "deltatime 0", "warning: 3 bytes garbage at end of track 1",
          "endoftrack", "deltatime 0", "programchange 0 5", "trackdone 1", "endofmidi", "=1"}},
        {"an event running past the chunk end", smf(1, 96, {mtrk({0x00, 0x90, 0x3C}), mtrk(eot)}), 0,
         {"header 1 2 96", "trackstart 1 3 0", "deltatime 0", "noteon 0 60 77", "trackdone 1",
          "trackstart 2 4 -1", "deltatime 0", "endoftrack", "trackdone 2", "endofmidi", "=1"}},
        {"a chunk ending in a bare delta time", smf(1, 96, {mtrk({0x00, 0x90, 0x3C, 0x40, 0x20}), mtrk(eot)}), 0,
         {"header 1 2 96", "trackstart 1 5 0", "deltatime 0", "noteon 0 60 64", "deltatime 32", "trackdone 1",
          "trackstart 2 4 -1", "deltatime 0", "endoftrack", "trackdone 2", "endofmidi", "=1"}},
        {"the last chunk a bare delta time", smf(1, 96, {mtrk(eot), mtrk({0x05})}), 0,
         {"header 1 2 96", "trackstart 1 4 -1", "deltatime 0", "endoftrack", "trackdone 1", "trackstart 2 1 -1",
          "deltatime 5", "trackdone 2", "endofmidi", "=1"}},
        {"track data cut off by the end of the file",
         cat({mthd(1, 1, 96), {'M', 'T', 'r', 'k'}, be32(100), {0x00, 0x90, 0x3C}}),
         0,
         {"header 1 1 96", "error: unexpected end of file", "trackstart 1 100 0", "=0"}},
        {"chunk length past the 32-bit range",
         cat({mthd(1, 1, 96), {'M', 'T', 'r', 'k'}, be32(0xFFFFFFFF), eot}),
         0,
         {"header 1 1 96", "trackstart 1 4294967295 -1", "deltatime 0",
          "warning: 2147483621 bytes garbage at end of track 1", "endoftrack",
          "error: unexpected end of file", "error: unexpected end of file", "deltatime 0", "=0"}},
        {"failing event", smf(1, 96, {mtrk(cat({{0x00, 0xF1}, eot}))}), 0,
         {"header 1 1 96", "trackstart 1 6 -1", "deltatime 0", "error: unexpected command byte F1", "=0"}},
        {"chunks only", smf(1, 96, {mtrk(cat({{0x00, 0x99, 0x3C, 0x40}, eot})), mtrk({0x00, 0xF1})}),
         MidiReader::optskipevents,
         {"header 1 2 96", "trackstart 1 8 -1", "trackdone 1", "trackstart 2 2 -1", "trackdone 2", "endofmidi", "=1"}},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, as all cases share one expectation.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readfile(c.bytes, c.options), c.expected);
    }
}

TEST(MidiReaderTrack, LargestTrackCount)
{
    // 32767 is the largest value of the std::int16_t that carries the track number. A counter of
    // that type must not overflow when it steps past the last track.
    Bytes bytes = mthd(1, 32767, 96);
    const Bytes empty = mtrk({});
    // One chunk more than the header announces, so the reader has to stop by the count and not
    // because the file ends.
    for (int i = 0; i < 32767 + 1; ++i)
        bytes.insert(bytes.end(), empty.begin(), empty.end());
    TempFile file(bytes);
    Recorder reader(file.name());
    reader.options_ = MidiReader::optskipevents;
    EXPECT_EQ(reader.readmidi(), 1);
    // One header, a trackstart and a trackdone for each track, and one endofmidi: 65536 calls.
    EXPECT_EQ(reader.calls.size(), 1 + 2 * 32767 + 1u);
    EXPECT_EQ(reader.calls.at(reader.calls.size() - 2), "trackdone 32767");
    EXPECT_EQ(reader.calls.back(), "endofmidi");
}

TEST(MidiReaderTrack, TrackChannel)
{
    struct Case {
        const char* what;
        Bytes events;
        // The single channel found, -1 when the scan meets no channel message, or -2 when it meets
        // more than one.
        std::int16_t channel;
    };
    // The scan must know the length of each message to find the next status byte: F2 carries two
    // data bytes, F3 one, F8 none, and a running status event has no status byte at all. Where it
    // stops, the result so far stands: after 0x93 and then F7 the answer is 3, although 0x94
    // follows.
    const Case cases[] = {
        {"all on channel 9", cat({{0x00, 0x99, 0x24, 0x40, 0x10, 0x89, 0x24, 0x00, 0x00, 0xC9, 0x01}, eot}), 9},
        {"channels 0 and 1", cat({{0x00, 0x90, 0x3C, 0x40, 0x00, 0x91, 0x3C, 0x40}, eot}), -2},
        {"meta events only", cat({{0x00, 0xFF, 0x03, 0x01, 0x41}, eot}), -1},
        {"system messages and running status",
         cat({{0x00, 0xF0, 0x03, 0x01, 0x02, 0xF7, 0x00, 0xFF, 0x01, 0x01, 0x41, 0x00, 0xF2, 0x01, 0x02, 0x00, 0xF3,
               0x01, 0x00, 0xF8, 0x00, 0x95, 0x3C, 0x40, 0x00, 0x3E, 0x40, 0x00, 0xD5, 0x01},
              eot}),
         5},
        {"second channel after system messages",
         cat({{0x00, 0x95, 0x3C, 0x40, 0x00, 0xF0, 0x7E, 0xF7, 0x00, 0xFE, 0x00, 0xB6, 0x07, 0x10}, eot}), -2},
        {"scan stops at a data byte without status", cat({{0x00, 0x3C, 0x00, 0x91, 0x3C, 0x40}, eot}), -1},
        {"scan stops at F7", cat({{0x00, 0x93, 0x3C, 0x40, 0x00, 0xF7, 0x00, 0x94, 0x3C, 0x40}, eot}), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(smf(1, 96, {mtrk(c.events)}));
        Recorder reader(file.name());
        reader.readmidi();
        // Entry 0 is the header; trackstart comes before the first progress report, so its index
        // is fixed.
        EXPECT_EQ(reader.calls.at(1),
                  "trackstart 1 " + std::to_string(c.events.size()) + " " + std::to_string(c.channel));
        EXPECT_EQ(reader.trackchannel_, c.channel);
        reader.calls.clear();
        reader.options_ = MidiReader::optskipevents;
        // Position 14 is just past the MThd chunk, where the track's chunk header begins. With
        // events skipped the channel is reported as -1, even though the first read left another
        // value in trackchannel_.
        reader.seek(14);
        reader.readtrack(1);
        EXPECT_EQ(reader.calls, (Calls{"trackstart 1 " + std::to_string(c.events.size()) + " -1", "trackdone 1"}));
    }
}

TEST(MidiReaderTrack, ScanOnlyLooksAtTheFirstWindow)
{
    // Channel 1 appears only after the first 1024 bytes of the track data.
    Bytes events{0x00, 0x90, 0x3C, 0x40};
    // Each round adds a three-byte running status event. The data grows from 4 to 1102 bytes,
    // which puts the status byte 0x91 at offset 1103, outside the scan; had it been seen, the
    // channel would be -2 instead of 0.
    while (events.size() < 1100)
        events.insert(events.end(), {0x00, 0x3C, 0x40});
    events.insert(events.end(), {0x00, 0x91, 0x3C, 0x40});
    TempFile file(smf(1, 96, {mtrk(cat({events, eot}))}));
    Recorder reader(file.name());
    EXPECT_EQ(reader.readmidi(), 1);
    EXPECT_EQ(reader.calls.at(1), "trackstart 1 " + std::to_string(events.size() + 4) + " 0");
}

TEST(MidiReaderTrack, RefusalInTheLastTrackFailsTheRead)
{
    struct Refusing : Recorder {
        using Recorder::Recorder;
        // Replaces the recording version, so no trackstart entry appears in the calls. The failure
        // is signalled through failed_ alone.
        void trackstart(std::int16_t, std::uint32_t, std::int16_t) override { failed_ = 1; }
    };
    TempFile file(smf(1, 96, {mtrk(eot)}));
    Refusing reader(file.name());
    // With events skipped and no further track, nothing is read after the refusal that could
    // notice it. The result must still be 0, with neither trackdone nor endofmidi.
    reader.options_ = MidiReader::optskipevents;
    EXPECT_EQ(reader.readmidi(), 0);
    EXPECT_EQ(reader.calls, Calls{"header 1 1 96"});
}

TEST(MidiReaderTrack, Progress)
{
    // 14 header bytes, 8 chunk header bytes, then 78 bytes of events: 100 in all.
    Bytes events;
    Calls expected;
    // In a file of 100 bytes the percentage equals the position. A report gives the position where
    // an event begins, before its delta time: 22, 25 and so on up to 97, and 100 follows at the
    // end.
    for (int pos = 22; pos < 100; pos += 3) {
        events.insert(events.end(), {0x00, 0xC0, 0x01});
        expected.push_back("progress " + std::to_string(pos));
    }
    expected.push_back("progress 100");
    TempFile file(smf(1, 96, {mtrk(events)}));
    // Guards the arithmetic above: with another file size the expected percentages would be wrong.
    ASSERT_EQ(file.contents().size(), 100u);
    Recorder reader(file.name());
    EXPECT_EQ(reader.readmidi(), 1);
    Calls progress;
    for (const std::string& call : reader.calls)
        if (call.compare(0, 9, "progress ") == 0)
            progress.push_back(call);
    EXPECT_EQ(progress, expected);

    // The track ends at byte 26 of 27, so the reader finishes without reaching the end of the file
    // and must not report 100.
    TempFile trailing(cat({smf(1, 96, {mtrk(eot)}), {0x00}}));
    Recorder notall(trailing.name());
    EXPECT_EQ(notall.readmidi(), 1);
    EXPECT_EQ(notall.calls.back(), "endofmidi");
    for (const std::string& call : notall.calls)
        EXPECT_NE(call, "progress 100");
}

TEST(MidiReaderTrack, ProgressOfALargeFileStaysInRange)
{
    // 25 MB of meta data: midipos_ x 100 no longer fits 32 bits.
    const std::uint32_t size = 25000000;
    // The head takes 14 + 8 + 3 + 4 = 29 bytes, since the length 25000000 needs four bytes as a
    // variable length quantity. The 8 in the chunk length stands for the closing events appended
    // below.
    const Bytes head = cat({mthd(0, 1, 96), {'M', 'T', 'r', 'k'}, be32(3 + 4 + size + 8), {0x00, 0xFF, 0x7F},
                            vlq(size)});
    TempFile file(head);
    // Lengthens the file on disk, so the 25 MB of meta data need not be built in memory.
    std::filesystem::resize_file(file.name(), head.size() + size);
    {
        // Append mode places the closing events after the lengthened part. The file is closed
        // before the reader opens it, so that buffered bytes are written.
        std::FILE* f = std::fopen(file.name(), "ab");
        ASSERT_NE(f, nullptr);
        const unsigned char rest[] = {0x00, 0xF6, 0x00, 0xF6, 0x00, 0xFF, 0x2F, 0x00};
        std::fwrite(rest, 1, sizeof rest, f);
        std::fclose(f);
    }
    Recorder reader(file.name());
    EXPECT_EQ(reader.readmidi(), 1);
    // The first event begins at 22, giving 0. The next begins at 25000029, and 2500002900 exceeds
    // the signed 32-bit maximum of 2147483647; the right answer is 99. The two events after it
    // also give 99, which is not reported again.
    Calls expected{"progress 0", "progress 99", "progress 100"};
    Calls progress;
    for (const std::string& call : reader.calls)
        if (call.compare(0, 9, "progress ") == 0)
            progress.push_back(call);
    EXPECT_EQ(progress, expected);
    // Index 4 follows header, trackstart, progress and deltatime. The data is given by its
    // position in the file, 29, and its length.
    EXPECT_EQ(reader.calls.at(4), "metaeventfile 7f 29 25000000");
}

TEST(MidiReaderTrack, Clock)
{
    TempFile file(smf(1, 96,
                      {mtrk(cat({{0x60, 0xF6, 0x30, 0xF6},                 // 96 and 48 ticks at 500000
                                 {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}, // tempo 1000000
                                 {0x60, 0xF6, 0x01, 0xF6}}))}));             // 96 and 1 tick
    Recorder reader(file.name());
    EXPECT_EQ(reader.readmidi(), 1);
    // Ticks add up regardless of tempo: 96 + 48 + 96 + 1.
    EXPECT_EQ(reader.abstime_, 241);
    // 500 + 250 + 1000 + 1000/96 = 1760 + 40/96
    EXPECT_EQ(reader.millis_, 1760);
    // The remainder counts in units of 1 / (division x 1000) milliseconds: one tick at 1000000 is
    // 1000000 / 96000 = 10 rest 40000, and 40000/96000 equals 40/96.
    EXPECT_EQ(reader.millisrest_, 40000u);
    EXPECT_EQ(reader.msperbeat_, 1000000);
}

TEST(MidiReaderTrack, LongPauseAtTheTempo)
{
    // Division 1 at 500000: 500 ms per tick; 36000 ticks are five hours.
    const Calls expected{"header 1 1 1", "trackstart 1 10 0", "deltatime 36000", "largepause 36000",
                         "warning: Unrealistic large pause found", "noteon 0 60 64", "endofmidi", "=1"};
    // Unlike a delta of 0x05000000, this one is delivered, and so is the event after it. Then the
    // track is given up without trackdone, while the read as a whole still succeeds.
    EXPECT_EQ(readfile(smf(1, 1, {mtrk(cat({vlq(36000), {0x90, 0x3C, 0x40}, eot}))})), expected);
    // One tick less passes: 35999 / 1000 is 35 in whole numbers, and 35 x 500 = 17500 stays below
    // the limit of 18000.
    EXPECT_EQ(readfile(smf(1, 1, {mtrk(cat({vlq(35999), {0x90, 0x3C, 0x40}, eot}))})),
              (Calls{"header 1 1 1", "trackstart 1 10 0", "deltatime 35999", "noteon 0 60 64", "deltatime 0",
                     "endoftrack", "trackdone 1", "endofmidi", "=1"}));
}

namespace {

// The clock as a plain loop: whole milliseconds per tick, and the remainder
// carried in steps that cannot overflow it.
void steppingaddtime(std::uint32_t& millis, std::uint32_t& rest, std::int32_t timebase, std::int32_t msperbeat,
                     std::uint32_t ticks)
{
    // A zero timebase means no division is known yet; returning here also avoids dividing by zero.
    if (ticks == 0 || timebase == 0)
        return;
    const std::uint32_t base = static_cast<std::uint32_t>(timebase);
    // The timebase is the division times 1000, which turns microseconds per beat into milliseconds
    // per tick: 500000 / 96000 gives q = 5 and r = 20000.
    const std::uint32_t q = static_cast<std::uint32_t>(msperbeat) / base;
    const std::uint32_t r = static_cast<std::uint32_t>(msperbeat) % base;
    // A pause of about five hours or more leaves both sums untouched. Dividing the ticks first
    // keeps the product within 32 bits: below the tick limit it is at most 83886 x 16777 for the
    // tempos tested.
    if ((ticks / 1000) * q >= 18000 || ticks >= 0x05000000)
        return;
    // The loop below divides by r, so an exact tick length is handled here. The remainder carried
    // so far stays as it is.
    if (r == 0) {
        millis += ticks * q;
        return;
    }
    while (ticks > 0) {
        // The most ticks whose remainders can be added to rest without exceeding 32 bits. At least
        // one tick is taken per round, so the loop ends.
        std::uint32_t k = (0xFFFFFFFFu - rest) / r;
        if (k > ticks)
            k = ticks;
        else if (k == 0)
            k = 1;
        millis += q * k;
        rest += r * k;
        ticks -= k;
        // Whole milliseconds must be moved out of the remainder before the next line drops them.
        millis += rest / base;
        rest %= base;
    }
}

} // namespace

TEST(MidiReaderTrack, ClockMatchesTheSteppingLoop)
{
    const std::int32_t divisions[] = {1, 7, 24, 96, 480, 960, 0x7FFF};
    const std::int32_t tempos[] = {1, 333333, 500000, 999999, 0xFFFFFF};
    // 0x04FFFFFF is the largest delta below the limit. Depending on division and tempo it is
    // counted or refused, and both clocks must agree on which.
    const std::uint32_t steps[] = {1, 7, 1000, 0x04FFFFFF, 123456, 0x04FFFFFF, 999, 35999};
    for (std::int32_t division : divisions) {
        for (std::int32_t tempo : tempos) {
            SCOPED_TRACE(std::to_string(division) + " " + std::to_string(tempo));
            // The clock needs no file, only the timebase and the tempo set below.
            Recorder reader(nullptr);
            reader.timebase_ = division * 1000;
            std::uint32_t millis = 0;
            std::uint32_t rest = 0;
            int n = 0;
            for (std::uint32_t ticks : steps) {
                // Change the tempo halfway, with a remainder carried over.
                reader.msperbeat_ = ++n > 4 ? tempo / 3 + 1 : tempo;
                steppingaddtime(millis, rest, reader.timebase_, reader.msperbeat_, ticks);
                // A refused pause sets this flag; clearing it lets every step start alike.
                reader.trackstop_ = 0;
                reader.addtime(ticks);
                // Compared after each step, and fatal, because one wrong sum would carry into all
                // later ones.
                ASSERT_EQ(static_cast<std::uint32_t>(reader.millis_), millis) << ticks;
                ASSERT_EQ(reader.millisrest_, rest) << ticks;
            }
        }
    }
}

TEST(MidiReaderTrack, ClockEdges)
{
    Recorder reader(nullptr);
    reader.msperbeat_ = 500000;
    reader.addtime(100); // no division yet
    EXPECT_EQ(reader.millis_, 0);
    reader.timebase_ = 96000;
    reader.addtime(0);
    EXPECT_EQ(reader.millis_, 0);
    // The limit itself is already too large, whatever the tempo. The track is stopped and the
    // clock stays where it was.
    reader.addtime(0x05000000);
    EXPECT_EQ(reader.trackstop_, 1);
    EXPECT_EQ(reader.millis_, 0);
    // The two earlier calls that added nothing were silent; both entries come from the large
    // pause.
    EXPECT_EQ(reader.calls, (Calls{"largepause 83886080", "warning: Unrealistic large pause found"}));
}
