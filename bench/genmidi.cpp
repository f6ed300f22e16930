// Writes the benchmark inputs with the library's own writer, from a fixed
// seed, so every run measures the same bytes:
//   genmidi band  out.mid   16 tracks, about 8 MB: notes, controllers, bends, tempo, text
//   genmidi band  out.mid TRACKS   the same 8 MB in 1 to 255 tracks
//   genmidi dense out.mid   255 tracks, about 60 MB: notes in running status, many at equal ticks
//   genmidi long  out.mid   8 tracks, about 10 MB: system exclusive and meta events of 2 to 5000 bytes
//   genmidi song  out.mid BYTES SEED   8 tracks of band's events, about BYTES in all, for folders of files
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "smfkit/midiwriter.h"

namespace {

// A 64-bit xorshift generator that the three fill functions share by reference. Its sequence
// depends only on the seed, so adding, removing or reordering a draw changes everything generated
// after it.
class Random {
public:
    // The seed must not be zero: shifts and exclusive ors of a zero state give zero again, and
    // every draw would be 0.
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint32_t next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        // Drops the 11 lowest bits and keeps the next 32 as the result.
        return static_cast<std::uint32_t>(state_ >> 11);
    }
    // Gives 0 to n - 1. n must be positive, since it is the divisor.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }

private:
    std::uint64_t state_;
};

// `tracks` tracks of about `pertrack` bytes of events each.
void band(MidiWriter& writer, Random& random, int tracks, std::int32_t pertrack)
{
    for (int t = 0; t < tracks; ++t) {
        writer.begintrack();
        char name[32];
        std::snprintf(name, sizeof name, "Track %d", t);
        writer.metaevent(0x03, static_cast<std::uint16_t>(std::strlen(name)),
                         reinterpret_cast<const unsigned char*>(name));
        // Sixteen channels exist, so with more tracks they repeat: track 16 plays on channel 0
        // again.
        std::int16_t channel = static_cast<std::int16_t>(t % 16);
        // Taken after the name is written, so the name doesn't count towards `pertrack`.
        std::int32_t start = writer.writepos();
        // The size is tested before each round, so a track runs over by at most the last round's
        // events. With `pertrack` 0 it holds just its name.
        while (writer.writepos() - start < pertrack) {
            // Shares in percent: 70 notes, 15 controllers, 12 bends. Of the last three values, 97
            // and 98 give a tempo on track 0, while 99, and all three on other tracks, give a
            // text.
            int kind = random.below(100);
            if (kind < 70) {
                std::int16_t note = static_cast<std::int16_t>(36 + random.below(60));
                writer.deltatime(static_cast<std::uint32_t>(random.below(4) * 24));
                // Velocity 40 to 119. It must not reach 0, because a note on with velocity 0
                // counts as a note off.
                writer.noteon(channel, note, static_cast<std::int16_t>(40 + random.below(80)));
                // A length of 12 to 107 ticks, so no note ends at the tick it starts.
                writer.deltatime(static_cast<std::uint32_t>(12 + random.below(96)));
                writer.noteoff(channel, note, 0);
            } else if (kind < 85) {
                writer.deltatime(static_cast<std::uint32_t>(random.below(8)));
                writer.controlchange(channel, static_cast<std::int16_t>(random.below(12)),
                                     static_cast<std::int16_t>(random.below(128)));
            } else if (kind < 97) {
                writer.deltatime(static_cast<std::uint32_t>(random.below(4)));
                writer.pitchbend(channel, static_cast<std::uint16_t>(random.below(16384)));
            } else if (kind < 99 && t == 0) {
                // 400000 to 599999 microseconds per quarter note, roughly 150 down to 100 beats a
                // minute.
                writer.tempo(400000 + random.below(200000));
            } else {
                static const char lyric[] = "la la la";
                // The length leaves out the string's terminating zero: 8 bytes of text.
                writer.metaevent(0x05, sizeof lyric - 1, reinterpret_cast<const unsigned char*>(lyric));
            }
        }
        writer.endtrack();
    }
}

void dense(MidiWriter& writer, Random& random)
{
    const int tracks = 255;
    // 255 tracks of 235000 bytes make 59.9 MB.
    const std::int32_t pertrack = 235000;
    for (int t = 0; t < tracks; ++t) {
        writer.begintrack();
        std::int16_t channel = static_cast<std::int16_t>(t % 16);
        std::int32_t start = writer.writepos();
        // Chords on a common grid: many tracks have events at the same tick.
        while (writer.writepos() - start < pertrack) {
            // Steps of 0, 2 or 4 ticks; with 0 the next chord starts at the tick where the last
            // one ended.
            writer.deltatime(static_cast<std::uint32_t>(random.below(3) * 2));
            // One to four notes, the most that `notes` can hold.
            int chord = 1 + random.below(4);
            std::int16_t notes[4];
            for (int i = 0; i < chord; ++i) {
                // The pitches are kept so that the note offs below match them. Keys run from 21 to
                // 108, and one may occur twice in a chord.
                notes[i] = static_cast<std::int16_t>(21 + random.below(88));
                writer.noteon(channel, notes[i], static_cast<std::int16_t>(1 + random.below(127)));
            }
            writer.deltatime(static_cast<std::uint32_t>(1 + random.below(2)));
            for (int i = 0; i < chord; ++i)
                writer.noteoff(channel, notes[i], 0);
        }
        writer.endtrack();
    }
}

void longevents(MidiWriter& writer, Random& random)
{
    const int tracks = 8;
    const std::int32_t pertrack = 1250000;
    // Exactly the greatest length drawn below, 2 + 4998, so one buffer serves every event.
    std::vector<unsigned char> data(5000);
    for (int t = 0; t < tracks; ++t) {
        writer.begintrack();
        std::int32_t start = writer.writepos();
        while (writer.writepos() - start < pertrack) {
            // At least 2, which leaves a system exclusive message one data byte before its closing
            // F7.
            int length = 2 + random.below(4999);
            for (int i = 0; i < length; ++i)
                data[i] = static_cast<unsigned char>(random.below(128));
            writer.deltatime(static_cast<std::uint32_t>(random.below(48)));
            if (random.below(2)) {
                // Overwrites the last random byte. The others stay below 128, so F7 appears only
                // at the end.
                data[length - 1] = 0xF7;
                writer.sysex(static_cast<std::uint16_t>(length), data.data());
            } else {
                writer.metaevent(0x7F, static_cast<std::uint16_t>(length), data.data());
            }
            writer.deltatime(static_cast<std::uint32_t>(random.below(48)));
            writer.noteon(static_cast<std::int16_t>(t), 60, 100);
            writer.deltatime(24);
            writer.noteoff(static_cast<std::int16_t>(t), 60, 0);
        }
        writer.endtrack();
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The argument count is tested first, so argv[1] is read only when it exists.
    bool song = argc == 5 && std::strcmp(argv[1], "song") == 0;
    bool bandof = argc == 4 && std::strcmp(argv[1], "band") == 0;
    if (argc != 3 && !song && !bandof) {
        std::fprintf(stderr, "usage: genmidi band|dense|long out.mid, genmidi band out.mid TRACKS, or genmidi song "
                             "out.mid BYTES SEED\n");
        return 1;
    }
    int tracks = 16;
    if (bandof) {
        // Text that is not a number converts to 0, which the range check refuses.
        tracks = static_cast<int>(std::strtol(argv[3], nullptr, 10));
        if (tracks < 1 || tracks > 255) {
            std::fprintf(stderr, "band takes 1 to 255 tracks\n");
            return 1;
        }
    }
    // SEED is added to the fixed seed, so SEED 0 starts the same sequence as the other kinds.
    Random random(song ? 0x5EED5EEDull + std::strtoull(argv[4], nullptr, 10) : 0x5EED5EEDull);
    MidiWriter writer(argv[2]);
    if (!writer.filehandle()) {
        std::fprintf(stderr, "cannot create %s\n", argv[2]);
        return 1;
    }
    writer.writeheader(1, 0, 480);
    // The size is divided among the tracks: BYTES 80000 gives 10000 for each of 8, and band's
    // 8000000 gives 500000 for each of 16.
    if (song)
        band(writer, random, 8, static_cast<std::int32_t>(std::strtol(argv[3], nullptr, 10) / 8));
    else if (std::strcmp(argv[1], "band") == 0)
        band(writer, random, tracks, 8000000 / tracks);
    else if (std::strcmp(argv[1], "dense") == 0)
        dense(writer, random);
    else if (std::strcmp(argv[1], "long") == 0)
        longevents(writer, random);
    else {
        // Also reached by `song` without BYTES and SEED, as three arguments pass the check above
        // whatever the kind.
        std::fprintf(stderr, "unknown input kind %s\n", argv[1]);
        return 1;
    }
    return writer.writefailed() ? 1 : 0;
}
