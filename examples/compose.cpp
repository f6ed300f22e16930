// Writes a short piece from scratch: a format-1 file of a conductor track
// (name, tempo, time signature, key), a melody and a drum track, three bars
// at 480 ticks per quarter note.
//
//     compose waltz.mid

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "smfkit/midiwriter.h"

namespace {

const std::int16_t quarter = 480;

void trackname(MidiWriter& writer, const char* name)
{
    writer.metaevent(0x03, static_cast<std::uint16_t>(std::strlen(name)), reinterpret_cast<const unsigned char*>(name));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: compose out.mid\n");
        return 1;
    }
    // A file that cannot be created is reported through error() and makes
    // writefailed() true: nothing of the file is written anywhere.
    MidiWriter writer(argv[1]);
    writer.writeheader(1, 3, quarter);

    writer.begintrack();
    trackname(writer, "Waltz");
    writer.tempo(600000);              // microseconds per quarter note: 100 a minute
    writer.timesignature(3, 4, 24, 8); // 3/4: the denominator is the note value
    writer.keysignature(1, 0);         // one sharp, major: G
    writer.endtrack();

    writer.begintrack();
    trackname(writer, "Melody");
    writer.programchange(0, 73); // flute
    writer.volume(0, 100);
    const std::int16_t notes[] = {67, 71, 74, 72, 71, 69, 67};
    const int count = sizeof notes / sizeof notes[0];
    for (int i = 0; i < count; ++i) {
        writer.noteon(0, notes[i], 90);
        // Every delta time is given before the event it precedes.
        writer.deltatime(i == count - 1 ? 3 * quarter : quarter);
        writer.noteoff(0, notes[i], 0);
    }
    writer.endtrack();

    // Drums play on channel 9: a bass drum on each downbeat.
    writer.begintrack();
    trackname(writer, "Drums");
    for (int bar = 0; bar < 3; ++bar) {
        writer.noteon(9, 36, 100);
        writer.deltatime(quarter / 2);
        writer.noteoff(9, 36, 0);
        writer.deltatime(3 * quarter - quarter / 2);
    }
    writer.endtrack();

    writer.close();
    if (writer.writefailed())
        return 1;
    return 0;
}
