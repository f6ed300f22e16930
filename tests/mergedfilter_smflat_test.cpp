// MergedFilter writes, byte for byte, what smflat writes: for every file
// the project ships, a set of sources at the edges of the merge rules, and
// every truncation and many single-byte changes of the small ones.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "smfkit/mergedfilter.h"
#include "smfkit/midiwriter.h"
#include "tests/flatbytes.h"
#include "tests/flatconvert.h"
#include "tests/mergesources.h"

namespace {

using mergesources::Source;
using mergesources::edgesources;
using mergesources::shippedsources;

Bytes mergedfilter(const Bytes& source)
{
    TempDir dir;
    writefile(dir / "in.mid", source);
    const std::string in = (dir / "in.mid").string();
    const std::string out = (dir / "out.mid").string();
    {
        MidiWriter writer(out.c_str());
        MergedFilter filter(in.c_str(), &writer);
        filter.readmidi();
        writer.close();
    }
    return readfile(out);
}

// Compares the two where smflat writes a file; the number compared.
int compare(const Source& source)
{
    Converted converted = convertbytes(source.bytes, false);
    if (!converted.written)
        return 0;
    EXPECT_EQ(hex(mergedfilter(source.bytes)), hex(converted.bytes)) << source.what;
    return 1;
}

} // namespace

TEST(MergedFilterSmflat, ShippedFilesAndEdges)
{
    std::vector<Source> sources = shippedsources();
    for (const Source& s : edgesources())
        sources.push_back(s);
    int compared = 0;
    for (const Source& source : sources)
        compared += compare(source);
    // All but the format-0 seed, the regression input which has no header,
    // and the damaged inputs of MidiFile.
    EXPECT_EQ(compared, static_cast<int>(sources.size()) - 2 - midifileinputs(sources));
}

TEST(MergedFilterSmflat, EveryTruncationAndByteChange)
{
    int compared = 0;
    for (const Source& source : mergesources::mutatedsources())
        compared += compare(source);
    EXPECT_GT(compared, 1000);
}
