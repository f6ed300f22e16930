// Hostile sources and destinations: each case runs the program as a fresh
// process and checks its exit status, both output streams, the destination's
// bytes (or that there is none) and that the source is unchanged.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/flatbytes.h"
#include "tests/flatconvert.h"
#include "tests/runprogram.h"

namespace {

// Two tests feed Hostile records to check(), which builds a temporary directory, runs the
// converter on it and compares what was left behind. Table holds hand-made sources whose lengths,
// counts and times sit at the edge of an outcome; EveryTruncation cuts `valid` at each length
// below its full 34 bytes. The constants and builders in between supply both the sources and the
// expected outputs, so a change to `notes` moves numbers in both tests. Namespace-scope constants
// are initialised from top to bottom, so `notes` has to stay above `valid` and `converted`.
enum class Setup { none, hardlink, symlink, sparse };

// Rows are aggregates filled by position, so the field order is the column order of the table.
// `setup` comes last because it has a default and most rows leave it out.
struct Hostile {
    std::string what;
    Bytes source;                  // written as in.mid
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    // A status of 1 does not imply an absent file: in the table, an error inside the track data
    // leaves what was converted so far, closed with an end of track, while a bad header or a
    // missing MTrk leaves nothing.
    std::optional<Bytes> written;  // out.mid; none: it must not exist
    Setup setup = Setup::none;     // links: other.mid names in.mid; sparse: in.mid grows to sparsesize
};

const std::vector<std::string> quietargs = {"-quiet", "in.mid", "out.mid"};
// The cast comes before the shift because 1 << 32 does not fit an int. Cut to 32 bits the size
// would be 100, a plausible length for a small file, so the case tells a 64-bit size check from a
// 32-bit one.
const std::uintmax_t sparsesize = (std::uintmax_t{1} << 32) + 100;

// Uses EXPECT rather than ASSERT, so one run reports every mismatch of a case and the caller's
// loop goes on to the next case. The directory goes away with `dir` on return, which keeps cases
// independent of each other.
void check(const Hostile& c)
{
    SCOPED_TRACE(c.what);
    // Skipped cases return before anything is created and count as passed. Hard-link and sparse
    // cases are not skipped.
    if (!posixsystem && (c.setup == Setup::symlink || usesfulldevice(c.args)))
        return;
    TempDir dir;
    writefile(dir / "in.mid", c.source);
    if (c.setup == Setup::hardlink)
        std::filesystem::create_hard_link(dir / "in.mid", dir / "other.mid");
    // The target is relative, and a symbolic link is resolved from the directory that holds it, so
    // it reaches the in.mid beside it.
    if (c.setup == Setup::symlink)
        std::filesystem::create_symlink("in.mid", dir / "other.mid");
    // Growing comes after writing: the source bytes stay at the front and the added range reads as
    // zeros.
    if (c.setup == Setup::sparse)
        std::filesystem::resize_file(dir / "in.mid", sparsesize);

    RunResult run = runprogram(SMFLAT_PROGRAM, c.args, dir.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    // The sparse file is checked by its size and its first bytes only, since readfile() would load
    // more than 4 GiB into memory. `head` starts as zeros, so a short read shows up as a
    // difference from the source.
    if (c.setup == Setup::sparse) {
        EXPECT_EQ(std::filesystem::file_size(dir / "in.mid"), sparsesize) << "the source changed";
        Bytes head(c.source.size());
        std::ifstream in(dir / "in.mid", std::ios::binary);
        in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(hex(head), hex(c.source)) << "the source changed";
    } else {
        EXPECT_EQ(hex(readfile(dir / "in.mid")), hex(c.source)) << "the source changed";
    }
    // In the link cases the destination argument is other.mid, and in the full-device case
    // /dev/full, so here they only show that no stray out.mid appeared; the source comparison
    // above covers the link cases' shared file.
    if (c.written)
        EXPECT_EQ(hex(readfile(dir / "out.mid")), hex(*c.written));
    else
        EXPECT_FALSE(std::filesystem::exists(dir / "out.mid"));
}

// Two notes and the end of track: 12 bytes of track data.
const Bytes notes = {0x00, 0x90, 0x3C, 0x40,  // note on at 0
                     0x10, 0x80, 0x3C, 0x40,  // note off at 16
                     0x00, 0xFF, 0x2F, 0x00}; // end of track
// 34 bytes: 14 of header chunk, 8 of track chunk header and 12 of notes. Format 1 with a single
// track converts to the same track data under a format-0 header, hence `converted`.
const Bytes valid = cat({mthd(1, 1, 96), mtrk(notes)});
const Bytes converted = formatzero(notes);

// Expected texts repeat this once for each report. A file cut at 8 bytes lacks the format, the
// track count and the division and gives three; cut at 12 it lacks only the division and gives
// one.
const std::string eof = "error: unexpected end of file\n";
const std::string nomtrk = "error: missing midi track MTrk\n";

// A track chunk with a declared length of its own.
Bytes mtrkdeclared(std::uint32_t length, const Bytes& data)
{
    // The length is written as given and never compared with the data, which lets a chunk claim
    // more than it holds. With 0xFFFFFFF8 after a 14-byte header, the data start at 22 and a
    // 32-bit sum wraps to 14, the start of the same chunk; a reader that wrapped would find that
    // track again instead of reporting a missing one.
    return cat({{'M', 'T', 'r', 'k'}, be32(length), data});
}

// `count` tracks, track i playing one note on channel i % 16 at tick 0.
Bytes notetracks(int count)
{
    // The count goes into a 16-bit header field, so it must stay below 65536.
    Bytes file = mthd(1, static_cast<std::uint16_t>(count), 96);
    for (int i = 0; i < count; ++i) {
        const unsigned char status = static_cast<unsigned char>(0x90 | (i % 16));
        file = cat({file, mtrk({0x00, status, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})});
    }
    return file;
}

// Their conversion: the notes in track order, every one with its status byte.
Bytes notetracksmerged(int count)
{
    Bytes data;
    // Neighbouring tracks differ in channel, as 15 is followed by 0 again, so running status can
    // never drop a status byte. The single end of track after the loop stands for those of all the
    // tracks.
    for (int i = 0; i < count; ++i)
        data = cat({data, {0x00, static_cast<unsigned char>(0x90 | (i % 16)), 0x3C, 0x40}});
    return formatzero(cat({data, eot()}));
}

// A system exclusive message of `length` data bytes, F7 included, with a length field.
Bytes sysexof(std::uint32_t length)
{
    // `length` must be at least 1, because F7 is counted in it and length - 1 is unsigned: 0 would
    // wrap to 2^32 - 1. For 2000 the field is 8F 50, followed by 1999 bytes of 11 and the F7.
    return cat({{0xF0}, vlq(length), fill(length - 1, 0x11), {0xF7}});
}

// The largest delta time four bytes can hold, at 7 bits each. A longer gap between written events
// needs an event in between to carry part of it.
const Bytes big = vlq(0x0FFFFFFF); // FF FF FF 7F
// The conversion drops this meta event, but the time before it still counts. That lets a source
// build up a gap larger than one delta time can express.
const Bytes port = {0xFF, 0x21, 0x01, 0x00};
const std::string largepause = "warning: generating unrealistic large pause\n";

// The rows expect one warning for each very long delta time written, not for each one read: the
// 2^31 case reads seventeen and expects nine.
std::string times(int count, const std::string& text)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

TEST(Hostile, Table)
{
    // Track 0: a note on channel 0 every 0x0FFFFFFF ticks, nine times, the
    // last one past 2^32 - 1 ... as 64-bit times: 9 x 0x0FFFFFFF = 0x8FFFFFF7.
    // Track 1: eight dropped port events 0x0FFFFFFF apart, then a note on
    // channel 1 at 0x80000001, past 2^31: it belongs between the eighth and
    // the ninth note of track 0.
    Bytes pasttwo31a, pasttwo31b, pasttwo31out;
    // The ninth note falls at 0x8FFFFFF7. Both it and track 1's note at 0x80000001 would be
    // negative as signed 32-bit times and would sort ahead of the earlier notes.
    for (int i = 0; i < 9; ++i)
        pasttwo31a = cat({pasttwo31a, big, {0x90, 0x3C, 0x40}});
    for (int i = 0; i < 8; ++i)
        pasttwo31b = cat({pasttwo31b, big, port});
    pasttwo31out = cat({big, {0x90, 0x3C, 0x40}});
    for (int i = 1; i < 8; ++i)
        pasttwo31out = cat({pasttwo31out, big, {0x3C, 0x40}}); // running status
    // The eighth note is at 0x7FFFFFF8, so track 1's note follows 9 ticks later, and the ninth
    // after 0x8FFFFFF7 - 0x80000001 = 0x0FFFFFF6. The change to channel 1 ends running status, so
    // the ninth note needs its 90 again.
    pasttwo31out = cat({pasttwo31out, {0x09, 0x91, 0x3E, 0x40}, vlq(0x0FFFFFF6), {0x90, 0x3C, 0x40}, eot()});

    // Appended in place, as cat() in a loop would build the growing file anew 32767 times. Each
    // 12-byte chunk is a track holding nothing but its end of track.
    Bytes most = mthd(1, 32767, 96);
    for (int i = 0; i < 32767; ++i)
        most.insert(most.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00});
    // The next track chunk's first 18 bytes, taken for data.
    const Bytes nextchunk = mtrk(notes);
    // The meta event declares 0x14 = 20 bytes and its own track supplies only A and B, so 18 come
    // from the next chunk. That chunk's notes are still expected afterwards: the next track is
    // found from the chunk length, not from where the data stopped.
    const Bytes nexthead(nextchunk.begin(), nextchunk.begin() + 18);

    // Some expected bytes follow from how much a field may take. A delta time of 81 80 80 80 stops
    // after four bytes at 2^21, which is written back as 81 80 80 00, and the fifth byte is then
    // read as a command. The same four bytes as a meta length leave 5 bytes to the end of the
    // file, so the output length is 05. For the sysex rows with length 0 or 0x0FFFFFFF, the length
    // bytes are kept as data: 00 F7 gives 02, and FF FF FF 7F 01 02 F7 gives 07.
    std::vector<Hostile> cases = {
        {"header length below 6",
         cat({{'M', 'T', 'h', 'd'}, be32(5), be16(1), be16(1), be16(96), mtrk(notes)}), quietargs, 1,
         "error: illegal midi header\n", "", std::nullopt},
        {"header length above 6: the extra bytes are skipped",
         cat({{'M', 'T', 'h', 'd'}, be32(10), be16(1), be16(1), be16(96), {1, 2, 3, 4}, mtrk(notes)}), quietargs, 0,
         "", "", converted},
        {"header length near 2^31",
         cat({{'M', 'T', 'h', 'd'}, be32(0x7FFFFFF0), be16(1), be16(1), be16(96), mtrk(notes)}), quietargs, 1,
         eof + nomtrk, "", std::nullopt},
        {"header length 2^32 - 1",
         cat({{'M', 'T', 'h', 'd'}, be32(0xFFFFFFFF), be16(1), be16(1), be16(96), mtrk(notes)}), quietargs, 1,
         eof + nomtrk, "", std::nullopt},
        {"no tracks announced", cat({mthd(1, 0, 96), mtrk(notes)}), quietargs, 1, "",
         "in.mid has no tracks to convert\n", std::nullopt},
        {"255 tracks", notetracks(255), quietargs, 0, "", "", notetracksmerged(255)},
        {"256 tracks", notetracks(256), quietargs, 1, "", "too many tracks\n", std::nullopt},
        {"32767 tracks", most, quietargs, 1, "", "too many tracks\n", std::nullopt},
        {"more chunks than announced: the third is ignored", cat({mthd(1, 2, 96), mtrk(notes), mtrk(notes), mtrk(notes)}),
         quietargs, 0, "", "",
         formatzero({0x00, 0x90, 0x3C, 0x40, 0x00, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40, 0x00, 0x3C, 0x40, 0x00, 0xFF,
                     0x2F, 0x00})},
        {"fewer chunks than announced", cat({mthd(1, 3, 96), mtrk(notes), mtrk(notes)}), quietargs, 1, eof + nomtrk, "",
         std::nullopt},
        {"foreign chunk between the tracks", cat({mthd(1, 2, 96), mtrk(notes), chunk("XFIR", {1, 2, 3}), mtrk(notes)}),
         quietargs, 1, nomtrk, "", std::nullopt},
        {"foreign chunk before the header", cat({chunk("RIFF", {}), valid}), quietargs, 0, "", "", converted},
        {"chunk length past the end of the file, the data end with end of track",
         cat({mthd(1, 1, 96), mtrkdeclared(100, notes)}), quietargs, 0, "", "", converted},
        {"chunk length past the end of the file, a track follows",
         cat({mthd(1, 2, 96), mtrkdeclared(100, notes), mtrk(notes)}), quietargs, 1, eof + nomtrk, "", std::nullopt},
        {"chunk length wrapping 2^32", cat({mthd(1, 1, 96), mtrkdeclared(0xFFFFFFF8, notes)}), quietargs, 0, "", "",
         converted},
        {"chunk length wrapping 2^32, a track follows",
         cat({mthd(1, 2, 96), mtrkdeclared(0xFFFFFFF8, notes), mtrk(notes)}), quietargs, 1, eof + nomtrk, "",
         std::nullopt},
        {"empty and 1-byte track chunks", cat({mthd(1, 3, 96), mtrk({}), mtrk({0x00}), mtrk(notes)}), quietargs, 0, "",
         "", converted},
        {"delta time cut short by the end of the file",
         cat({mthd(1, 1, 96), mtrkdeclared(6, {0x00, 0x90, 0x3C, 0x40, 0x81, 0x80})}), quietargs, 1, eof + eof, "",
         formatzero({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})},
        {"delta time cut short by the end of the chunk: the track ends there",
         cat({mthd(1, 2, 96), mtrk({0x00, 0xC0, 0x05, 0x81}), mtrk(notes)}), quietargs, 0, "", "",
         formatzero(cat({{0x00, 0xC0, 0x05}, notes}))},
        {"delta time of 5 bytes: the fifth is no status byte",
         cat({mthd(1, 1, 96), mtrk(cat({{0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 0x3C, 0x40}, eot()}))}), quietargs, 1,
         "error: illegal midi command 00\n", "", formatzero({0x81, 0x80, 0x80, 0x00, 0xFF, 0x2F, 0x00})},
        {"meta length of 5 bytes: four make the length, the data run to the end of the file",
         cat({mthd(1, 1, 96), mtrk(cat({{0x00, 0xFF, 0x01, 0x81, 0x80, 0x80, 0x80, 0x00}, eot()}))}), quietargs, 0,
         "", "", formatzero({0x00, 0xFF, 0x01, 0x05, 0x00, 0x00, 0xFF, 0x2F, 0x00, 0x00, 0xFF, 0x2F, 0x00})},
        {"data bytes without status", cat({mthd(1, 1, 96), mtrk(cat({{0x00, 0x3C, 0x40}, eot()}))}), quietargs, 1,
         "error: illegal midi command 3C\n", "", formatzero(eot())},
        {"sysex without F7", cat({mthd(1, 1, 96), mtrk(cat({{0x00, 0xF0, 0x03, 0x01, 0x02, 0x03}, eot()}))}),
         quietargs, 1, "error: end of sysex not found\n", "", formatzero(eot())},
        {"sysex of declared length 0: read up to its F7",
         cat({mthd(1, 1, 96), mtrk(cat({{0x00, 0xF0, 0x00, 0xF7}, eot()}))}), quietargs, 0, "", "",
         formatzero(cat({{0x00, 0xF0, 0x02, 0x00, 0xF7}, eot()}))},
        {"sysex of declared length 0x0FFFFFFF: read up to its F7",
         cat({mthd(1, 1, 96), mtrk(cat({{0x00, 0xF0}, big, {0x01, 0x02, 0xF7}, eot()}))}), quietargs, 0, "", "",
         formatzero(cat({{0x00, 0xF0, 0x07}, big, {0x01, 0x02, 0xF7}, eot()}))},
        {"sysex of declared length 0x0FFFFFFF without F7",
         cat({mthd(1, 1, 96), mtrk(cat({{0x00, 0xF0}, big, {0x01, 0x02, 0x03}}))}), quietargs, 1,
         "error: end of sysex not found\n", "", formatzero(eot())},
        {"sysex longer than the 1024-byte window", cat({mthd(1, 1, 96), mtrk(cat({{0x00}, sysexof(2000), eot()}))}),
         quietargs, 0, "", "", formatzero(cat({{0x00}, sysexof(2000), eot()}))},
        {"sysex longer than 32767 bytes", cat({mthd(1, 1, 96), mtrk(cat({{0x00}, sysexof(40000), eot()}))}),
         quietargs, 0, "", "", formatzero(cat({{0x00}, sysexof(40000), eot()}))},
        {"meta length past the end of the track: the data run into the next chunk",
         cat({mthd(1, 2, 96), mtrk({0x00, 0xFF, 0x01, 0x14, 'A', 'B'}), mtrk(notes)}), quietargs, 0, "", "",
         formatzero(cat({{0x00, 0xFF, 0x01, 0x14, 'A', 'B'}, nexthead,
                         notes}))},
        {"meta length past the end of the file: only the bytes there are copied",
         cat({mthd(1, 1, 96), mtrkdeclared(100, {0x00, 0xFF, 0x01, 0x64, 'A', 'B', 'C'})}), quietargs, 0, "", "",
         formatzero(cat({{0x00, 0xFF, 0x01, 0x03, 'A', 'B', 'C'}, eot()}))},
        {"delta times adding up past 2^31", cat({mthd(1, 2, 96), mtrk(cat({pasttwo31a, eot()})),
                                                 mtrk(cat({pasttwo31b, {0x09, 0x91, 0x3E, 0x40}, eot()}))}),
         quietargs, 0, "", times(9, largepause), formatzero(pasttwo31out)},
        {"delta times adding up past 0x0FFFFFFF between written events: an empty text event carries them",
         cat({mthd(1, 1, 96), mtrk(cat({{0x00, 0x90, 0x3C, 0x40}, big, port, big, {0x80, 0x3C, 0x40}, eot()}))}),
         quietargs, 0, "", times(2, largepause),
         formatzero(cat({{0x00, 0x90, 0x3C, 0x40}, big, {0xFF, 0x01, 0x00}, big, {0x80, 0x3C, 0x40}, eot()}))},
        // Controller 128 and key pressure of note 133 must not be taken for
        // the program or another value of the channel: track 1's program 7
        // is then no reason to refresh anything before track 0's note.
        {"controller and note numbers of 128 and more under -exact",
         cat({mthd(1, 2, 96),
              mtrk(cat({{0x00, 0xB0, 0x80, 0x05, 0x00, 0xA0, 0x85, 0x10, 0x0A, 0x90, 0x80, 0x40, 0x00, 0x80, 0x80, 0x40},
                        eot()})),
              mtrk(cat({{0x01, 0xC0, 0x07, 0x04, 0xD0, 0x22}, eot()}))}),
         {"-quiet", "-exact", "in.mid", "out.mid"}, 0, "",
         "warning: invalid note value used\nwarning: invalid note value used\n",
         formatzero(cat({{0x00, 0xB0, 0x80, 0x05, 0x00, 0xA0, 0x85, 0x10, 0x01, 0xC0, 0x07, 0x04, 0xD0, 0x22, 0x05,
                          0x90, 0x80, 0x40, 0x00, 0x80, 0x80, 0x40},
                         eot()}))},
        {"MThd at offset 2041: found", cat({fill(2041, 0), valid}), quietargs, 0, "", "", converted},
        {"MThd at offset 2042: beyond the search", cat({fill(2042, 0), valid}), quietargs, 1,
         "error: missing midi header MThd\n", "", std::nullopt},
        {"sparse source of 4 GiB + 100 bytes", valid, quietargs, 1, "", "in.mid: File too large\n", std::nullopt,
         Setup::sparse},
        {"same file through a hard link", valid, {"-quiet", "in.mid", "other.mid"}, 1, "",
         "cannot convert midi to same file\n", std::nullopt, Setup::hardlink},
        {"same file through a symbolic link", valid, {"-quiet", "in.mid", "other.mid"}, 1, "",
         "cannot convert midi to same file\n", std::nullopt, Setup::symlink},
        {"/dev/full as destination", valid, {"-quiet", "in.mid", "/dev/full"}, 1, "",
         "error: write error (maybe disk full)\n", std::nullopt},
    };
    // Each of these bytes stands where a second event would begin. The note before it must
    // survive, followed by an end of track at delta 0, and the run must still fail with the byte
    // named in the message.
    for (unsigned char status : {0xF1, 0xF4, 0xF5, 0xF9, 0xFD}) {
        char text[64];
        std::snprintf(text, sizeof text, "error: unexpected command byte %02X\n", status);
        cases.push_back({"undefined status byte " + std::string(text + 30, 2),
                         cat({mthd(1, 1, 96), mtrk(cat({{0x00, 0x90, 0x3C, 0x40, 0x00, status, 0x00}, eot()}))}),
                         quietargs, 1, text, "", formatzero({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})});
    }
    for (const Hostile& c : cases)
        check(c);
}

// The empty file and every truncation of a small valid file, by the range
// of lengths that share an outcome.
TEST(Hostile, EveryTruncation)
{
    // Both ends are inclusive. The ranges have to join without gaps from 0 to 33; the full 34
    // bytes are left out because that file converts without error.
    struct Range {
        std::size_t from, to;
        std::string out;
        std::string err;
        std::optional<Bytes> written;
    };
    // The bounds follow the layout of `valid`: header fields up to 14, MTrk up to 18, its length
    // up to 22, then events ending at 26, 30 and 34. From 22 on a file is written. From 30 on it
    // equals the full conversion, because only the end of track is missing and the output gets one
    // anyway, yet the status is still 1.
    const Range ranges[] = {
        {0, 3, "error: missing midi header MThd\n", "", std::nullopt},
        {4, 7, eof + "error: illegal midi header\n", "", std::nullopt},   // in the header length
        {8, 9, eof + eof + eof, "", std::nullopt},                        // in the format
        {10, 11, eof + eof, "in.mid has no tracks to convert\n", std::nullopt}, // in the track count
        {12, 13, eof, "", std::nullopt},                                  // in the division
        {14, 17, eof + nomtrk, "", std::nullopt},                         // in "MTrk"
        {18, 21, eof, "", std::nullopt},                                  // in the chunk length
        {22, 22, eof + eof, "", formatzero(eot())},                       // before the first delta time
        {23, 25, eof, "", formatzero(eot())},                             // in the first note
        {26, 26, eof + eof + eof, "", formatzero({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})},
        {27, 29, eof, "", formatzero({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})},
        {30, 30, eof + eof + eof, "", converted},                         // before the last delta time
        {31, 33, eof, "", converted},                                     // in the end of track
    };
    // The ranges are fixed byte positions, so a different `valid` would make them meaningless;
    // ASSERT stops here instead of reporting dozens of misleading failures.
    ASSERT_EQ(valid.size(), 34u);
    for (const Range& range : ranges) {
        for (std::size_t length = range.from; length <= range.to; ++length) {
            // Each length gets its own process and directory, and its text names the exact length,
            // since a range alone would not show which cut failed.
            check({"truncated to " + std::to_string(length) + " bytes",
                   Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length)), quietargs, 1, range.out,
                   range.err, range.written});
        }
    }
}

} // namespace
