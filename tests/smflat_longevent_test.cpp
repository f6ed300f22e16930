// Long system exclusive and meta events, copied from the copier's read-ahead
// or, where it cannot hold them, by the writer from the file: the same bytes
// either way, wherever they lie.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/flatconvert.h"

namespace {

// `count` data bytes without F0 or F7.
Bytes plain(std::size_t count, unsigned char seed)
{
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<unsigned char>((i * 31 + seed) % 0x70);
    return out;
}

Bytes sysexevent(const Bytes& data)
{
    return cat({{0xF0}, vlq(static_cast<std::uint32_t>(data.size())), data});
}

Bytes textevent(const Bytes& text)
{
    return cat({{0xFF, 0x01}, vlq(static_cast<std::uint32_t>(text.size())), text});
}

} // namespace

TEST(SmflatLongEvents, CopiedWholeWhereverTheyLie)
{
    const Bytes f7 = {0xF7};
    struct Case {
        std::string what;
        Bytes event;    // in the source, after delta time 0
        Bytes written;  // in the output
    };
    const Case kinds[] = {
        {"text of 5000 bytes", textevent(plain(5000, 1)), textevent(plain(5000, 1))},
        {"sysex of 3000 bytes", sysexevent(cat({plain(2999, 2), f7})), sysexevent(cat({plain(2999, 2), f7}))},
        {"sysex whose data begin with F0", sysexevent(cat({{0xF0}, plain(2998, 3), f7})),
         sysexevent(cat({plain(2998, 3), f7}))},
        {"sysex as long as the copier takes from the read-ahead", sysexevent(cat({plain(16381, 4), f7})),
         sysexevent(cat({plain(16381, 4), f7}))},
        {"sysex longer than the copier takes from the read-ahead", sysexevent(cat({plain(16382, 5), f7})),
         sysexevent(cat({plain(16382, 5), f7}))},
        {"sysex with an F7 inside", sysexevent(cat({plain(1500, 6), f7, plain(1499, 7), f7})),
         sysexevent(cat({plain(1500, 6), f7}))},
    };
    // Padding before the event puts it at the start of a read-ahead, across
    // its end, or just after it.
    const std::size_t pads[] = {0, 1, 16384 - 1500, 32768 - 1500, 32768 - 20, 32768 + 3};
    for (const Case& kind : kinds) {
        for (std::size_t pad : pads) {
            SCOPED_TRACE(kind.what + " after " + std::to_string(pad) + " bytes of text");
            const Bytes lead = pad ? cat({vlq(0), textevent(plain(pad, 9))}) : Bytes();
            const Bytes source = smf(1, 96,
                                     {mtrk(cat({lead, vlq(0), kind.event, eot()})),
                                      mtrk(cat({vlq(10), {0x90, 0x3C, 0x40}, eot()}))});
            const Converted converted = convertbytes(source, false);
            EXPECT_EQ(converted.status, 0);
            const Bytes expected =
                formatzero(cat({lead, vlq(0), kind.written, vlq(10), {0x90, 0x3C, 0x40}, eot()}));
            EXPECT_EQ(converted.bytes, expected) << hex(converted.bytes).substr(0, 200);
        }
    }
}

TEST(SmflatLongEvents, TracksWhoseFirstBytesTheScanReadsForTheirCopiers)
{
    // The scan reads each chunk's header with the first bytes of its data,
    // as much as the chunk's copier holds ahead, and hands them over: chunks
    // shorter and longer than that, in few tracks (32 KB each) and in many
    // (25 KB each at 200 tracks), give the same events. Track k's texts
    // follow the previous track's, one tick apart, so the output is every
    // text in turn.
    struct Case {
        const char* what;
        std::size_t tracks;
        std::vector<std::size_t> sizes; // of the chunks' data, in turn
    };
    const std::size_t part = 25 * 1024;
    const Case cases[] = {
        {"two short tracks", 2, {300, 500}},
        {"two tracks around 32 KB", 2, {32 * 1024 - 60, 32 * 1024 + 60}},
        {"two long tracks", 2, {100 * 1024, 70 * 1024}},
        {"200 tracks, short, around and longer than their share", 200,
         {200, part - 60, part, part + 60, 3 * part, 100, 40, part * 2 + 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes chunks;
        Bytes merged;
        std::uint32_t base = 0;
        unsigned char seed = 0;
        for (std::size_t k = 0; k < c.tracks; ++k) {
            const std::size_t target = c.sizes[k % c.sizes.size()];
            Bytes events;
            std::uint32_t delta = base;
            while (events.size() + 60 < target) {
                const Bytes event = cat({vlq(delta), textevent(plain(50, seed++))});
                const Bytes written = cat({vlq(merged.empty() ? 0 : 1), textevent(plain(50, seed - 1))});
                events.insert(events.end(), event.begin(), event.end());
                merged.insert(merged.end(), written.begin(), written.end());
                delta = 1;
                ++base;
            }
            const Bytes chunk = mtrk(cat({events, eot()}));
            chunks.insert(chunks.end(), chunk.begin(), chunk.end());
        }
        const Bytes source = cat({mthd(1, static_cast<std::uint16_t>(c.tracks), 96), chunks});
        for (bool exactmode : {false, true}) {
            SCOPED_TRACE(exactmode ? "with exact" : "plain");
            const Converted converted = convertbytes(source, exactmode);
            EXPECT_EQ(converted.status, 0);
            EXPECT_EQ(converted.bytes, formatzero(cat({merged, eot()}))) << hex(converted.bytes).substr(0, 200);
        }
    }
}
