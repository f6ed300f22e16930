// MidiFile::merged() saves, byte for byte, what smflat writes for the same
// source: for every file the project ships, the sources at the edges of the
// merge rules, and the truncations and byte changes of the small ones that
// still load whole and without a warning.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "smfkit/midifile.h"
#include "smfkit/midiwriter.h"
#include "tests/flatbytes.h"
#include "tests/flatconvert.h"
#include "tests/mergesources.h"

namespace {

using mergesources::Source;

// Counts the reports instead of printing them.
class QuietFile : public MidiFile {
public:
    mutable int reports = 0;
    void error(const char*) const override { ++reports; }
    void warning(const char*) const override { ++reports; }
};

// Compares where the source loads whole, with warnings only when `warned`
// (an event cut by the end of the file is repaired on loading, where smflat
// copies it as it finds it), and smflat writes a file: 1 when compared.
int compare(const Source& source, bool warned = false)
{
    QuietFile file;
    if (!file.load(source.bytes) || (file.reports && !warned))
        return 0;
    Converted converted = convertbytes(source.bytes, false);
    if (!converted.written)
        return 0;
    Bytes saved;
    EXPECT_TRUE(file.merged().save(saved)) << source.what;
    EXPECT_EQ(hex(saved), hex(converted.bytes)) << source.what;
    return 1;
}

// A file of `tracks` tracks of random events written by the library's
// writer: notes with running status and velocity-0 note offs, controllers,
// programs, bends, pressure, tempo and text events, and system exclusive
// messages, some longer than a reader's window, at equal and differing ticks.
Bytes generated(unsigned seed, int tracks, int events)
{
    TempDir dir;
    const std::string name = (dir / "gen.mid").string();
    {
        MidiWriter w(name.c_str());
        w.writeheader(1, static_cast<std::int16_t>(tracks), 192);
        std::uint32_t state = seed;
        auto next = [&state](std::uint32_t range) {
            state = state * 1103515245u + 12345u;
            return (state >> 8) % range;
        };
        const std::vector<unsigned char> longsysex(1500, 0x22);
        for (int t = 0; t < tracks; ++t) {
            w.begintrack();
            const std::string trackname = "track " + std::to_string(t);
            w.metaevent(0x03, static_cast<std::uint16_t>(trackname.size()),
                        reinterpret_cast<const unsigned char*>(trackname.data()));
            for (int e = 0; e < events; ++e) {
                w.deltatime(next(4) == 0 ? next(500) : 0);
                const std::int16_t channel = static_cast<std::int16_t>((t + next(2)) % 16);
                const std::int16_t value = static_cast<std::int16_t>(next(128));
                switch (next(12)) {
                case 0: w.controlchange(channel, static_cast<std::int16_t>(next(120)), value); break;
                case 1: w.programchange(channel, value); break;
                case 2: w.pitchbend(channel, static_cast<std::uint16_t>(next(16384))); break;
                case 3: w.channelpressure(channel, value); break;
                case 4: w.tempo(static_cast<std::int32_t>(300000 + next(400000))); break;
                case 5: w.metaevent(0x01, 3, reinterpret_cast<const unsigned char*>("abc")); break;
                case 6: {
                    const unsigned char data[] = {0x43, 0x10, static_cast<unsigned char>(value), 0xF7};
                    w.sysex(sizeof data, data);
                    break;
                }
                case 7:
                    if (next(20) == 0)
                        w.sysex(static_cast<std::uint16_t>(longsysex.size()), longsysex.data());
                    else
                        w.keypressure(channel, value, 5);
                    break;
                case 8: w.noteoff(channel, value, static_cast<std::int16_t>(next(2) ? 0 : 64)); break;
                default: w.noteon(channel, value, static_cast<std::int16_t>(1 + next(127))); break;
                }
            }
            w.endtrack();
        }
        w.close();
    }
    return readfile(name);
}

} // namespace

TEST(MidiFileSmflat, GeneratedFiles)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const Bytes source = generated(seed, 1 + static_cast<int>(seed) * 5, 3000);
        QuietFile file;
        ASSERT_TRUE(file.load(source));
        Bytes saved;
        ASSERT_TRUE(file.save(saved));
        EXPECT_TRUE(saved == source) << "the round trip changed the bytes";
        EXPECT_EQ(compare({"generated", source}), 1);
    }
}

TEST(MidiFileSmflat, ShippedFilesAndEdges)
{
    std::vector<Source> sources = mergesources::shippedsources();
    for (const Source& s : mergesources::edgesources())
        sources.push_back(s);
    int compared = 0;
    for (const Source& source : sources)
        compared += compare(source, true);
    // All but the format-0 seed (smflat writes nothing for it), the
    // regression input, which has no header, and the three edges damaged
    // before their end (a parse error, a chunk and a delta time cut by the
    // end of the file), which load only in part, as the damaged inputs of
    // MidiFile do.
    EXPECT_EQ(compared, static_cast<int>(sources.size()) - 5 - mergesources::midifileinputs(sources));
}

TEST(MidiFileSmflat, TruncationsAndByteChanges)
{
    int compared = 0;
    for (const Source& source : mergesources::mutatedsources())
        compared += compare(source);
    EXPECT_GT(compared, 100);
}
