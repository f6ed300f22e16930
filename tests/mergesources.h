/*
 * Builds lists of labelled MIDI files held in memory, which the comparing tests run through both a
 * merge and smflat. Some are put together byte by byte to hit one merge rule each, some are read
 * from the project's directories, and the rest are damaged copies of the small ones among those
 * read. The tests work out how many comparisons to expect from the length of a list less a few
 * known exceptions, so adding a source can change the numbers they check.
 */
#ifndef SMFKIT_TESTS_MERGESOURCES_H
#define SMFKIT_TESTS_MERGESOURCES_H

// Sources for the tests that compare a merge with smflat's output: the files
// the project ships and a set at the edges of the merge rules.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/flatbytes.h"

namespace mergesources {

struct Source {
    // Printed when a comparison fails, and also read by midifileinputs(), which goes by how the
    // label begins.
    std::string what;
    Bytes bytes;
};

inline const Bytes noteon = {0x00, 0x90, 0x3C, 0x40}; // tick 0: note 60 on channel 0

// Eight maximal delta times, then a note off `last` ticks later: past 2^31 ticks.
inline Bytes longtrack(unsigned char channel, std::uint32_t last)
{
    // A delta time holds at most 28 bits, so it takes eight of them to get near the limit of a
    // signed 32-bit tick. They add up to 2147483640, 8 short of 2^31: with `last` 5 the track ends
    // 3 ticks below the limit, with 108 it ends 100 ticks past it.
    Bytes data;
    for (int i = 0; i < 8; ++i)
        data = cat({data, vlq(0x0FFFFFFF), {static_cast<unsigned char>(0x90 | channel), 0x3C, 0x40}});
    return mtrk(cat({data, vlq(last), {static_cast<unsigned char>(0x80 | channel), 0x3C, 0x40}, eot()}));
}

// `count` tracks, each a chord note at ticks 0 and 4 on its own channel.
inline Bytes chordtracks(int count)
{
    // The count is stored in 16 bits, so it must not exceed 65535.
    Bytes file = mthd(1, static_cast<std::uint16_t>(count), 96);
    for (int t = 0; t < count; ++t) {
        // Channels repeat after 16 tracks and notes after 128, which keeps both in range. Tracks 0
        // and 128 therefore play the same note on the same channel.
        const unsigned char status = static_cast<unsigned char>(0x90 | (t % 16));
        const unsigned char note = static_cast<unsigned char>(t % 128);
        // The second event leaves out its status byte and has velocity 0, so it releases the note
        // by running status. Track t ends t ticks after that: with 255 tracks the ends run from
        // tick 4 to tick 258, and the last track sets the end of the merge.
        file = cat({file, mtrk(cat({{0x00, status, note, 0x40, 0x04, note, 0x00}, eot(static_cast<std::uint32_t>(t))}))});
    }
    return file;
}

// Each entry is format 1 and must be one for which smflat writes a file, as the MergedFilter test
// counts them all as compared. An entry that MidiFile loads only in part must also be added to the
// number that its test subtracts. No label here may start with "midifile-".
inline std::vector<Source> edgesources()
{
    // This and the next hold an event without its delta time, so each use puts one in front.
    const Bytes longtext = cat({{0xFF, 0x01}, vlq(2000), fill(2000, 'a')});
    // The length counts the closing F7: 1999 data bytes and one more make 2000.
    const Bytes longsysex = cat({{0xF0}, vlq(2000), fill(1999, 0x11), {0xF7}});
    // clang-format off
    return {
        {"equal times", cat({mthd(1, 2, 96), mtrk(cat({{0x0A, 0x90, 0x3C, 0x40}, eot()})),
                             mtrk(cat({{0x0A, 0x91, 0x40, 0x40}, eot()}))})},
        {"latest end", cat({mthd(1, 2, 96), mtrk(cat({noteon, eot(1000)})), mtrk(cat({{0x00, 0x91, 0x40, 0x40}, eot(500)}))})},
        {"a track of only its end", cat({mthd(1, 2, 96), mtrk(cat({noteon, {0x10, 0x80, 0x3C, 0x40}, eot()})), mtrk(eot(200))})},
        {"chunks beyond the announced number", cat({mthd(1, 2, 96), mtrk(cat({noteon, eot()})),
                                                     mtrk(cat({{0x00, 0x91, 0x40, 0x40}, eot()})), mtrk(cat({{0x00, 0x92, 0x41, 0x40}, eot()}))})},
        {"times past 2^31", cat({mthd(1, 2, 480), longtrack(0, 5), longtrack(1, 108)})},
        {"an end of track due now", cat({mthd(1, 1, 96), mtrk(cat({noteon, eot(), {0x05, 0x80, 0x3C, 0x40}}))})},
        {"an end of track due later", cat({mthd(1, 1, 96), mtrk(cat({noteon, eot(5), {0x05, 0x80, 0x3C, 0x40}}))})},
        {"ports and names", cat({mthd(1, 2, 96),
                                  mtrk(cat({{0x00, 0xFF, 0x03, 0x01, 'A', 0x00, 0xFF, 0x21, 0x01, 0x00, 0x05, 0x90, 0x3C, 0x40}, eot()})),
                                  mtrk(cat({{0x00, 0xFF, 0x03, 0x01, 'B', 0x00, 0xFF, 0x21, 0x01, 0x01, 0x03, 0xC1, 0x05,
                                             0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,
                                             0x00, 0xFF, 0x59, 0x02, 0x00, 0x00, 0x00, 0xFF, 0x7F, 0x02, 0x01, 0x02,
                                             0x00, 0xFF, 0x21, 0x02, 0x01, 0x02, 0x00, 0xFF, 0x03, 0x00}, eot()}))})},
        {"velocity 0 and running status across tracks",
         cat({mthd(1, 2, 96), mtrk(cat({noteon, {0x10, 0x90, 0x3C, 0x00, 0x00, 0x91, 0x3C, 0x40, 0x10, 0x3C, 0x00}, eot()})),
              mtrk(cat({{0x08, 0x90, 0x40, 0x40, 0x08, 0x40, 0x00}, eot()}))})},
        {"channel and system messages, resets kept as read",
         cat({mthd(1, 1, 96), mtrk(cat({{0x00, 0xA0, 0x3C, 0x10, 0x00, 0xD0, 0x20, 0x00, 0xE0, 0x00, 0x40,
                                         0x00, 0xF2, 0x01, 0x02, 0x00, 0xF3, 0x05, 0x00, 0xF6, 0x00, 0xF8,
                                         0x00, 0xFA, 0x00, 0xFB, 0x00, 0xFC, 0x00, 0xFE,
                                         0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,
                                         0x00, 0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x0C}, eot()}))})},
        {"data bytes of 0x80 or more", cat({mthd(1, 1, 96), mtrk(cat({{0x00, 0x90, 0x3C, 0x80, 0x00, 0xB0, 0x07, 0xC0}, eot()}))})},
        {"long events left in the file", cat({mthd(1, 2, 96), mtrk(cat({{0x00}, longsysex, {0x00}, longtext, eot()})),
                                               mtrk(cat({{0x00, 0x91, 0x40, 0x40, 0x00}, longtext, eot()}))})},
        {"a long end of track", cat({mthd(1, 1, 96), mtrk(cat({noteon, {0x05, 0xFF, 0x2F}, vlq(2000), fill(2000, 0),
                                                                {0x05, 0x80, 0x3C, 0x40}, eot()}))})},
        {"a parse error", cat({mthd(1, 2, 96), mtrk(cat({noteon, {0x05, 0xF4}, eot()})),
                               mtrk(cat({{0x01, 0x91, 0x40, 0x40}, eot(10)}))})},
        {"empty chunks", cat({mthd(1, 3, 96), mtrk({}), mtrk(cat({noteon, eot()})), mtrk({})})},
        {"bare delta times", cat({mthd(1, 3, 96), mtrk(cat({noteon, {0x10}})), mtrk(cat({{0x05, 0x91, 0x40, 0x40}, eot()})),
                                   mtrk({0x05, 0x91, 0x40, 0x40, 0x10})})},
        {"a chunk too short for its delta time", cat({mthd(1, 2, 96), mtrk({0x81}), mtrk(cat({noteon, eot()}))})},
        {"a last chunk cut by the end of the file", cat({mthd(1, 2, 96), mtrk(cat({noteon, eot(30)})),
                                                          {'M', 'T', 'r', 'k'}, be32(100), {0x00, 0x91, 0x40, 0x40, 0x10, 0x81}})},
        {"a first delta time cut by the end of the file", cat({mthd(1, 2, 96), mtrk(cat({noteon, {0x10, 0x80, 0x3C, 0x40}, eot()})),
                                                               {'M', 'T', 'r', 'k'}, be32(10), {0x81}})},
        {"255 tracks at equal ticks", chordtracks(255)},
    };
    // clang-format on
}

// The files the project ships.
inline std::vector<Source> shippedsources()
{
    // SOURCE_DIR has to be defined by the build as the path of the project's root.
    const std::filesystem::path root = SOURCE_DIR;
    std::vector<Source> sources = {{"examples/band.mid", readfile(root / "examples" / "band.mid")}};
    // Files come in whatever order the directory gives, so nothing may depend on their position in
    // the list. Names with a leading dot are skipped. The label is the bare file name, without the
    // directory, so that a prefix of the name can be tested. A missing directory throws.
    for (const char* dir : {"fuzz/seeds", "fuzz/regress"})
        for (const auto& entry : std::filesystem::directory_iterator(root / dir))
            if (entry.path().filename().string()[0] != '.')
                sources.push_back({entry.path().filename().string(), readfile(entry.path())});
    return sources;
}

// How many of `sources` are regression inputs of the MidiFile fuzz target:
// files damaged before their end, which load only in part.
inline int midifileinputs(const std::vector<Source>& sources)
{
    int count = 0;
    // Searching backwards from position 0 can match only at the start of the label, so this is a
    // test for the prefix.
    for (const Source& source : sources)
        count += source.what.rfind("midifile-", 0) == 0 ? 1 : 0;
    return count;
}

// Every truncation of the small shipped sources, and every change of one of
// their bytes by flipping its top bit or all its bits: damage of every kind at
// every place, for the merges that must agree on it.
inline std::vector<Source> mutatedsources()
{
    std::vector<Source> mutated;
    for (const Source& shipped : shippedsources()) {
        // A file of n bytes gives n truncations and 2n changed copies, so one of 400 bytes already
        // adds 1200 sources to convert. The limit also decides whether the tests reach their least
        // number of comparisons.
        if (shipped.bytes.size() > 400)
            continue;
        const Bytes& bytes = shipped.bytes;
        // Starts with the empty file and stops one byte short of the whole one, which is not
        // damaged.
        for (std::size_t n = 0; n < bytes.size(); ++n)
            mutated.push_back({shipped.what + " cut at " + std::to_string(n), Bytes(bytes.begin(), bytes.begin() + n)});
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Flipping the top bit turns a data byte into a status byte or back, and makes a delta
            // time longer or shorter: 3C becomes BC. Flipping all bits changes the value as well:
            // 3C becomes C3.
            for (unsigned char change : {0x80, 0xFF}) {
                // A fresh copy each time, so that exactly one byte differs from the shipped file.
                Bytes changed = bytes;
                changed[i] ^= change;
                // The change appears in the label as a decimal number, 128 or 255.
                mutated.push_back({shipped.what + " byte " + std::to_string(i) + " ^ " + std::to_string(change), changed});
            }
        }
    }
    return mutated;
}

} // namespace mergesources

#endif
