// MidiFile::merged() saves, byte for byte, what smflat writes for the same
// source: for every file the project ships, the sources at the edges of the
// merge rules, and the truncations and byte changes of the small ones that
// still load whole and without a warning.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "smfkit/midifile.h"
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

} // namespace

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
    // end of the file), which load only in part.
    EXPECT_EQ(compared, static_cast<int>(sources.size()) - 5);
}

TEST(MidiFileSmflat, TruncationsAndByteChanges)
{
    int compared = 0;
    for (const Source& shipped : mergesources::shippedsources()) {
        if (shipped.bytes.size() > 400)
            continue;
        const Bytes& bytes = shipped.bytes;
        for (std::size_t n = 0; n < bytes.size(); ++n)
            compared += compare({shipped.what + " cut at " + std::to_string(n), Bytes(bytes.begin(), bytes.begin() + n)});
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            for (unsigned char change : {0x80, 0xFF}) {
                Bytes changed = bytes;
                changed[i] ^= change;
                compared += compare({shipped.what + " byte " + std::to_string(i) + " ^ " + std::to_string(change), changed});
            }
        }
    }
    EXPECT_GT(compared, 100);
}
