// Copies a Standard MIDI File with every note moved by a number of
// semitones; the drums (channel 9) stay as they are. A note moved out of
// 0 to 127 is folded back by octaves.
//
//     transpose -3 song.mid lower.mid

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "smfkit/midireader.h"
#include "smfkit/midiwriter.h"

// Reads the source and hands every event to the writer operation of the
// handler's own name.
class Transposer : public MidiReader {
public:
    Transposer(const char* name, MidiWriter& writer, int semitones)
        : MidiReader(name, nullptr, readmode), writer_(writer), semitones_(semitones)
    {
        // Control changes, meta events and system exclusive messages arrive
        // at their generic handlers and are copied as read.
        options_ = optcontrolchange | optgenericmeta | optnoresets;
    }

    void header(std::int16_t format, std::int16_t ntracks, std::int16_t division) override
    {
        writer_.writeheader(format, ntracks, division);
    }
    void trackstart(std::int16_t, std::uint32_t, std::int16_t) override { writer_.begintrack(); }
    void trackdone(std::int16_t) override { writer_.endtrack(); }
    void deltatime(std::uint32_t ticks) override { writer_.deltatime(ticks); }

    void noteon(std::int16_t channel, std::int16_t note, std::int16_t velocity) override
    {
        writer_.noteon(channel, moved(channel, note), velocity);
    }
    void noteoff(std::int16_t channel, std::int16_t note, std::int16_t velocity) override
    {
        writer_.noteoff(channel, moved(channel, note), velocity);
    }
    void keypressure(std::int16_t channel, std::int16_t note, std::int16_t pressure) override
    {
        writer_.keypressure(channel, moved(channel, note), pressure);
    }

    void controlchange(std::int16_t channel, std::int16_t controller, std::int16_t value) override
    {
        writer_.controlchange(channel, controller, value);
    }
    void programchange(std::int16_t channel, std::int16_t program) override { writer_.programchange(channel, program); }
    void channelpressure(std::int16_t channel, std::int16_t pressure) override
    {
        writer_.channelpressure(channel, pressure);
    }
    void pitchbend(std::int16_t channel, std::uint16_t value) override { writer_.pitchbend(channel, value); }

    void metaevent(std::int16_t type, std::uint16_t length, const unsigned char* data) override
    {
        writer_.metaevent(type, length, data);
    }
    void metaeventfile(std::int16_t type, std::FILE* file, std::int32_t pos, std::int32_t length) override
    {
        writer_.metaeventfile(type, file, pos, length);
    }
    void endoftrack() override { writer_.endoftrack(); }
    void sysex(std::uint16_t length, const unsigned char* data) override { writer_.sysex(length, data); }
    void sysexfile(std::FILE* file, std::int32_t pos, std::int32_t length) override
    {
        writer_.sysexfile(file, pos, length);
    }

    void songposition(std::uint16_t position) override { writer_.songposition(position); }
    void songselect(std::uint8_t song) override { writer_.songselect(song); }
    void tunerequest() override { writer_.tunerequest(); }
    void timingclock() override { writer_.timingclock(); }
    void realtimestart() override { writer_.realtimestart(); }
    void realtimecontinue() override { writer_.realtimecontinue(); }
    void realtimestop() override { writer_.realtimestop(); }
    void activesensing() override { writer_.activesensing(); }

private:
    std::int16_t moved(std::int16_t channel, std::int16_t note) const
    {
        // Data bytes of 128 or more come from damaged files: left as read.
        if (channel == 9 || note > 127)
            return note;
        int shifted = note + semitones_;
        while (shifted > 127)
            shifted -= 12;
        while (shifted < 0)
            shifted += 12;
        return static_cast<std::int16_t>(shifted);
    }

    MidiWriter& writer_;
    int semitones_;
};

int main(int argc, char** argv)
{
    char* end = nullptr;
    long semitones = argc == 4 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc != 4 || *end != '\0' || semitones < -127 || semitones > 127) {
        std::fprintf(stderr, "usage: transpose semitones song.mid out.mid\n");
        return 1;
    }
    // The writer would replace the source only with the complete copy, but
    // a copy over its own song is more likely a slip than a wish.
    std::error_code ignored;
    if (std::filesystem::equivalent(argv[2], argv[3], ignored)) {
        std::fprintf(stderr, "transpose: %s and %s are the same file\n", argv[2], argv[3]);
        return 1;
    }
    // A file that cannot be created is reported through error() and makes
    // writefailed() true.
    MidiWriter writer(argv[3]);
    Transposer transposer(argv[2], writer, static_cast<int>(semitones));
    if (!transposer.readmidi()) {
        // Gives the copy up: an existing out.mid stays as it was.
        writer.discard();
        return 1;
    }
    // close() completes the file and puts it in place; writefailed() then
    // tells whether all of it reached the disk.
    writer.close();
    return writer.writefailed() ? 1 : 0;
}
