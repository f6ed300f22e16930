// Counts the notes of a Standard MIDI File, per channel and in all.
//
//     notecount song.mid

#include <cstdint>
#include <cstdio>

#include "smfkit/midireader.h"

class NoteCounter : public MidiReader {
public:
    explicit NoteCounter(const char* name) : MidiReader(name, nullptr, readmode) {}

    // A note on with velocity 0 arrives at noteoff(): every call here starts a note.
    void noteon(std::int16_t channel, std::int16_t /*note*/, std::int16_t /*velocity*/) override
    {
        ++notes[channel];
        ++total;
    }

    long notes[16] = {};
    long total = 0;
};

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: notecount song.mid\n");
        return 1;
    }
    NoteCounter counter(argv[1]);
    // The reader reports every problem, a file that cannot be opened too,
    // through error() and warning() on standard error.
    if (!counter.readmidi())
        return 1;
    for (int channel = 0; channel < 16; ++channel) {
        if (counter.notes[channel])
            std::printf("channel %d: %ld notes\n", channel, counter.notes[channel]);
    }
    std::printf("%ld notes in %d tracks\n", counter.total, counter.ntracks_);
    return 0;
}
