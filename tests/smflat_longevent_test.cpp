// Long system exclusive and meta events, copied from the copier's read-ahead
// or, where it cannot hold them, by the writer from the file: the same bytes
// either way, wherever they lie.
#include <gtest/gtest.h>

#include <string>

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
