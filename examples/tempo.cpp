// Copies a Standard MIDI File to play twice as fast: every tempo is halved
// (microseconds per quarter note), the rest of the file stays as it is. A
// file may start without a tempo event and play at the default 120 quarter
// notes a minute: the copy then starts with one of 240.
//
//     tempo song.mid fast.mid
//
// The output may be the source itself: the writer replaces it only with the
// complete copy.

#include <cstdint>
#include <cstdio>

#include "smfkit/midifilter.h"
#include "smfkit/midiwriter.h"

class Faster : public MidiFilter {
public:
    using MidiFilter::MidiFilter;

    // The default tempo, 500000, at the start of each track that sets the
    // time (the first one, every one of a format-2 file); a tempo event of
    // the file at tick 0 follows it and takes its place.
    void trackstart(std::int16_t track, std::uint32_t length, std::int16_t channel) override
    {
        MidiFilter::trackstart(track, length, channel);
        if (track == 1 || format_ == 2)
            MidiFilter::tempo(250000);
    }
    // Half the microseconds per quarter note, and never 0.
    void tempo(std::int32_t msperbeat) override { MidiFilter::tempo(msperbeat > 1 ? msperbeat / 2 : 1); }
};

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tempo song.mid fast.mid\n");
        return 1;
    }
    MidiWriter writer(argv[2]);
    Faster faster(argv[1], &writer);
    if (!faster.readmidi()) {
        // Nothing replaces the destination.
        writer.discard();
        return 1;
    }
    // Reports a file that cannot be created, or a failed write, through error().
    writer.close();
    return writer.writefailed() ? 1 : 0;
}
