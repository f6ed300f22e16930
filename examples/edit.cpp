// Loads a Standard MIDI File whole, changes it at absolute ticks and saves
// it: every note but the drums (channel 9) moved by a number of semitones,
// the program changes of one channel removed, and a tempo change inserted
// at the start of bar 5.
//
//     edit song.mid edited.mid 2 0 140
//
// (2 semitones up, no program changes on channel 0, 140 beats a minute
// from bar 5.) Bars are counted in the time signature at the start of the
// file, 4/4 when there is none.

#include <cstdio>
#include <cstdlib>

#include "smfkit/midifile.h"

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: edit in.mid out.mid semitones channel bpm\n");
        return 2;
    }
    const int semitones = std::atoi(argv[3]);
    const int channel = std::atoi(argv[4]);
    const int bpm = std::atoi(argv[5]);
    if (channel < 0 || channel > 15 || bpm <= 0 || bpm > 1000) {
        std::fprintf(stderr, "edit: channel 0 to 15 and bpm 1 to 1000\n");
        return 2;
    }
    MidiFile file;
    if (!file.load(argv[1]))
        return 1;
    if (file.division() <= 0 || file.ntracks() == 0) {
        std::fprintf(stderr, "edit: the file has no tracks timed in quarter notes\n");
        return 1;
    }

    // The time signature in force at tick 0, if any track has one there.
    int numerator = 4;
    int denominator = 4;
    for (const MidiTrack& track : file.tracks()) {
        for (std::size_t i = 0; i < track.size() && track.tick(i) == 0; ++i) {
            int clocks, n32nds;
            track.event(i).timesignature(numerator, denominator, clocks, n32nds);
        }
    }

    for (MidiTrack& track : file.tracks()) {
        for (std::size_t i = 0; i < track.size(); ++i) {
            MidiEvent event = track.event(i);
            if ((event.isnoteon() || event.isnoteoff()) && event.channel() != 9) {
                int key = event.key() + semitones;
                // Moved out of 0 to 127: folded back by octaves.
                while (key > 127)
                    key -= 12;
                while (key < 0)
                    key += 12;
                event.setdata1(key);
                track.replace(i, event);
            }
        }
        track.removeif(
            [channel](const MidiEvent& e) { return e.kind() == MidiEvent::programkind && e.channel() == channel; });
    }

    // Bar 5 starts after four bars of `numerator` beats of 1/denominator.
    const std::int64_t bar5 = 4LL * numerator * file.division() * 4 / denominator;
    file.track(0).insert(MidiEvent::tempo(bar5, 60000000 / bpm));
    return file.save(argv[2]) ? 0 : 1;
}
