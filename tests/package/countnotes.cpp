// Writes a small two-track file with the installed writer, then counts its
// notes with a reader subclass and times them: prints "notes 3" when the
// package works.
#include <cstdio>

#include "smfkit/generalmidi.h"
#include "smfkit/midireader.h"
#include "smfkit/midiwriter.h"
#include "smfkit/tempomap.h"
#include "smfkit/temporeader.h"

class NoteCounter : public MidiReader {
public:
    explicit NoteCounter(const char* name) : MidiReader(name, nullptr, readmode) {}
    void noteon(std::int16_t, std::int16_t, std::int16_t) override { ++notes; }
    int notes = 0;
};

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    {
        MidiWriter writer(argv[1]);
        if (!writer.filehandle())
            return 1;
        writer.writeheader(1, 2, 96);
        writer.begintrack();
        writer.tempo(500000);
        writer.begintrack();
        writer.noteon(0, 60, 100);
        writer.deltatime(96);
        writer.noteon(0, 64, 100);
        writer.noteon(0, 67, 100);
    }
    NoteCounter counter(argv[1]);
    if (!counter.readmidi())
        return 1;
    TempoMap map;
    if (!TempoReader(argv[1], &map).readmidi() || map.millis(96) != 500 || GeneralMidi::instrument(0) != "Acoustic Grand Piano")
        return 1;
    std::printf("notes %d\n", counter.notes);
    return counter.notes == 3 ? 0 : 1;
}
