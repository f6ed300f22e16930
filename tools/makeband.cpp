// Writes the example file examples/band.mid: a format-1 file of four tracks
// (a conductor track with the song's name, tempo and time signature, then
// piano, bass and drums), two bars at 96 ticks per quarter note.
//
//     makeband band.mid

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "smfkit/midiwriter.h"

namespace {

const std::int16_t division = 96;

void name(MidiWriter& writer, const char* text)
{
    writer.metaevent(0x03, static_cast<std::uint16_t>(std::strlen(text)), reinterpret_cast<const unsigned char*>(text));
}

// Notes of one channel: each starts `gap` ticks after the previous one ended.
struct Note {
    std::uint32_t gap;
    std::int16_t note;
    std::uint32_t length;
};

void play(MidiWriter& writer, std::int16_t channel, std::int16_t velocity, const Note* notes, int count)
{
    for (int i = 0; i < count; ++i) {
        writer.deltatime(notes[i].gap);
        writer.noteon(channel, notes[i].note, velocity);
        writer.deltatime(notes[i].length);
        writer.noteoff(channel, notes[i].note, 0);
    }
}

void conductor(MidiWriter& writer)
{
    writer.begintrack();
    name(writer, "Band");
    writer.tempo(500000); // 120 quarter notes a minute
    writer.timesignature(4, 4, 24, 8);
    writer.deltatime(8 * division);
    writer.endtrack();
}

void piano(MidiWriter& writer)
{
    writer.begintrack();
    name(writer, "Piano");
    writer.programchange(0, 0);
    writer.controlchange(0, 7, 100);
    const std::int16_t chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    for (const auto& chord : chords) {
        for (std::int16_t note : chord)
            writer.noteon(0, note, 80);
        writer.deltatime(2 * division);
        for (std::int16_t note : chord)
            writer.noteoff(0, note, 0);
    }
    writer.endtrack();
}

void bass(MidiWriter& writer)
{
    writer.begintrack();
    name(writer, "Bass");
    writer.programchange(1, 33);
    // Root and fifth of each chord, a quarter note each with a short rest.
    const Note line[] = {{0, 36, 84},  {12, 43, 84}, {12, 33, 84}, {12, 40, 84},
                         {12, 29, 84}, {12, 36, 84}, {12, 31, 84}, {12, 38, 84}};
    play(writer, 1, 96, line, 8);
    writer.endtrack();
}

void drums(MidiWriter& writer)
{
    writer.begintrack();
    name(writer, "Drums");
    for (int beat = 0; beat < 8; ++beat) {
        std::int16_t drum = beat % 2 == 0 ? 36 : 38; // bass drum, snare
        writer.noteon(9, drum, 100);
        writer.noteon(9, 42, 70); // closed hi-hat
        writer.deltatime(division / 2);
        writer.noteoff(9, drum, 0);
        writer.noteoff(9, 42, 0);
        writer.noteon(9, 42, 50);
        writer.deltatime(division / 2);
        writer.noteoff(9, 42, 0);
    }
    writer.endtrack();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeband out.mid\n");
        return 1;
    }
    // A file that cannot be created is reported by the writer ("cannot
    // create NAME: reason") and fails like a write.
    MidiWriter writer(argv[1]);
    writer.writeheader(1, 4, division);
    conductor(writer);
    piano(writer);
    bass(writer);
    drums(writer);
    writer.close();
    return writer.writefailed() ? 1 : 0;
}
