// Round trips through the reader: a file written with every encoder the
// reader decodes is read back by a reader that forwards each handler call to
// the writer operation of the same name, and the copy must equal the
// original byte for byte. A second reader logs what it receives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "smfkit/midireader.h"
#include "smfkit/midiwriter.h"
#include "tests/writerbytes.h"

using writertest::Bytes;
using writertest::hex;
using writertest::TempFile;

namespace {

// Writes one track with every kind of event the reader hands to a handler of
// the writer's name.
void writeall(MidiWriter& w)
{
    const unsigned char text[] = {'s', 'o', 'n', 'g'};
    const unsigned char sysexdata[] = {0x41, 0x10, 0x42, 0x12, 0x00, 0xF7};
    // No F7 ends these 2000 bytes, so the writer adds one and the length field says 2001, 8F 51.
    const std::vector<unsigned char> longsysex(2000, 0x01);
    w.writeheader(0, 1, 480);
    w.begintrack();
    w.sequencenumber(7);
    w.metaevent(0x03, sizeof text, text);
    w.textevent(0x05, sizeof text, "lyric", text);
    w.channelprefix(2);
    w.midiport(1);
    w.smpteoffset(3, 1, 2, 3, 4, 5);
    w.timesignature(6, 8, 24, 8);
    w.keysignature(-3, 1);
    w.tempo(500000);
    w.gmreset();
    w.gsreset();
    w.gsexit();
    w.xgreset();
    w.sysex(sizeof sysexdata, sysexdata);
    w.sysex(static_cast<std::uint16_t>(longsysex.size()), longsysex.data());
    w.programchange(0, 5);
    // Copier overrides neither volume() nor pan(), so the copy matches only if the reader hands
    // these two back through controlchange().
    w.volume(0, 100);
    w.pan(0, 64);
    w.controlchange(0, 74, 10);
    w.pitchbendrange(0, 12);
    w.deltatime(96);
    w.noteon(0, 60, 100);
    w.deltatime(10);
    w.noteon(0, 64, 100);
    w.deltatime(10);
    // Velocity 0 inside a run of note ons is written as a note on with velocity 0, bytes 3C 00
    // without a status. The next one has velocity 64 and needs a real note off, 80 40 40.
    w.noteoff(0, 60, 0);
    w.noteoff(0, 64, 64);
    w.noteon(1, 0x7F, 1);
    w.noteoff(0, 0x7F, 0);
    w.keypressure(1, 60, 30);
    w.channelpressure(1, 40);
    w.pitchbend(1, 8192);
    w.pitchbend(1, 0x3FFF);
    w.songposition(0x1234);
    w.songselect(3);
    w.tunerequest();
    w.timingclock();
    w.realtimestart();
    w.realtimecontinue();
    w.realtimestop();
    w.activesensing();
    // No other event follows, so endtrack() gives this time to the end of track: 87 68 FF 2F 00. A
    // reader that lost the last delta time would break the copy here.
    w.deltatime(1000);
    w.endtrack();
}

// Forwards every event to a writer, as a converter's copier does.
class Copier : public MidiReader {
public:
    // The writer has to outlive the reader, which keeps only a reference and neither closes nor
    // destroys it.
    Copier(const char* name, MidiWriter& writer)
        : MidiReader(name, nullptr, readmode), writer_(writer)
    {
    }

    void header(std::int16_t format, std::int16_t ntracks, std::int16_t division) override
    {
        // The track count passed on is provisional: on closing, the writer replaces it with the
        // number of chunks begun.
        writer_.writeheader(format, ntracks, division);
    }
    // begintrack() has to run before the events of the track are forwarded, since the writer
    // refuses events outside a chunk and drops a delta time given before it.
    void trackstart(std::int16_t, std::uint32_t, std::int16_t) override { writer_.begintrack(); }
    void trackdone(std::int16_t) override { writer_.endtrack(); }
    // The writer holds the ticks until the next event it writes, so a handler that forwarded
    // nothing would shift its time onto the following event.
    void deltatime(std::uint32_t ticks) override { writer_.deltatime(ticks); }
    void metaevent(std::int16_t type, std::uint16_t length, const unsigned char* data) override
    {
        writer_.metaevent(type, length, data);
    }
    void metaeventfile(std::int16_t type, std::FILE* file, std::int32_t pos, std::int32_t length) override
    {
        writer_.metaeventfile(type, file, pos, length);
    }
    void textevent(std::int16_t type, std::uint16_t length, const char* kind, const unsigned char* data) override
    {
        writer_.textevent(type, length, kind, data);
    }
    // The delta time read before this event has already been forwarded, so it is pending when
    // trackdone() makes the writer close the chunk.
    void endoftrack() override {} // endtrack() writes it
    void channelprefix(std::int16_t channel) override { writer_.channelprefix(channel); }
    void midiport(std::int16_t port) override { writer_.midiport(port); }
    void sequencenumber(std::uint16_t number) override { writer_.sequencenumber(number); }
    void smpteoffset(std::int16_t rate, std::int16_t hours, std::int16_t minutes, std::int16_t seconds,
                     std::int16_t frames, std::int16_t subframes) override
    {
        writer_.smpteoffset(rate, hours, minutes, seconds, frames, subframes);
    }
    void timesignature(std::int16_t numerator, std::int16_t denominator, std::int16_t clocks,
                       std::int16_t n32nds) override
    {
        writer_.timesignature(numerator, denominator, clocks, n32nds);
    }
    void tempo(std::int32_t msperbeat) override { writer_.tempo(msperbeat); }
    void keysignature(std::int16_t sharpsflats, std::int16_t minor) override
    {
        writer_.keysignature(sharpsflats, minor);
    }
    void programchange(std::int16_t channel, std::int16_t program) override
    {
        writer_.programchange(channel, program);
    }
    void controlchange(std::int16_t channel, std::int16_t controller, std::int16_t value) override
    {
        writer_.controlchange(channel, controller, value);
    }
    void pitchbendrange(std::int16_t channel, std::int16_t semitones) override
    {
        writer_.pitchbendrange(channel, semitones);
    }
    void noteon(std::int16_t channel, std::int16_t note, std::int16_t velocity) override
    {
        writer_.noteon(channel, note, velocity);
    }
    void noteoff(std::int16_t channel, std::int16_t note, std::int16_t velocity) override
    {
        writer_.noteoff(channel, note, velocity);
    }
    void pitchbend(std::int16_t channel, std::uint16_t value) override { writer_.pitchbend(channel, value); }
    void keypressure(std::int16_t channel, std::int16_t note, std::int16_t pressure) override
    {
        writer_.keypressure(channel, note, pressure);
    }
    void channelpressure(std::int16_t channel, std::int16_t pressure) override
    {
        writer_.channelpressure(channel, pressure);
    }
    void songposition(std::uint16_t position) override { writer_.songposition(position); }
    void songselect(std::uint8_t song) override { writer_.songselect(song); }
    void tunerequest() override { writer_.tunerequest(); }
    void timingclock() override { writer_.timingclock(); }
    void realtimestart() override { writer_.realtimestart(); }
    void realtimecontinue() override { writer_.realtimecontinue(); }
    void realtimestop() override { writer_.realtimestop(); }
    void activesensing() override { writer_.activesensing(); }
    void sysex(std::uint16_t length, const unsigned char* data) override { writer_.sysex(length, data); }
    void sysexfile(std::FILE* file, std::int32_t pos, std::int32_t length) override
    {
        writer_.sysexfile(file, pos, length);
    }
    void xgreset() override { writer_.xgreset(); }
    void gmreset() override { writer_.gmreset(); }
    void gsreset() override { writer_.gsreset(); }
    void gsexit() override { writer_.gsexit(); }

private:
    MidiWriter& writer_;
};

// Logs the calls that tell the note-off rule and the high data bytes apart.
class Recorder : public MidiReader {
public:
    explicit Recorder(const char* name)
        : MidiReader(name, nullptr, readmode)
    {
    }
    std::vector<std::string> calls;

    void deltatime(std::uint32_t ticks) override { log("deltatime", ticks); }
    void noteon(std::int16_t channel, std::int16_t note, std::int16_t velocity) override
    {
        log("noteon", channel, note, velocity);
    }
    void noteoff(std::int16_t channel, std::int16_t note, std::int16_t velocity) override
    {
        log("noteoff", channel, note, velocity);
    }
    void metaevent(std::int16_t type, std::uint16_t length, const unsigned char*) override
    {
        log("metaevent", type, length);
    }
    void textevent(std::int16_t type, std::uint16_t length, const char*, const unsigned char*) override
    {
        log("textevent", type, length);
    }
    void activesensing() override { calls.push_back("activesensing"); }
    void endoftrack() override { calls.push_back("endoftrack"); }
    // Warnings go into the same list as the events, so their place among them can be seen, and the
    // prefix keeps them from being taken for a handler call.
    void warning(const char* message) override { calls.push_back(std::string("warning: ") + message); }

private:
    // Appends each value in decimal after a space, left to right by the fold expression: the
    // values 0, 0xFE and 100 under the name noteon give "noteon 0 254 100". Expected strings must
    // therefore use decimal numbers.
    template <typename... Values>
    void log(const char* name, Values... values)
    {
        std::string line = name;
        ((line += " " + std::to_string(values)), ...);
        calls.push_back(line);
    }
};

// The argument types of a member function.
template <typename Function>
struct Arguments;
// Takes the type of a member function pointer apart and drops its class. The primary template has
// no body, so a handler that is const or returns something other than void is rejected by the
// compiler.
template <typename Class, typename... Types>
struct Arguments<void (Class::*)(Types...)> {
    using type = std::tuple<Types...>;
};

// The parameters are unnamed because only their deduced types matter; nothing is called through
// the pointers. Deduction needs one function per name, so an overloaded handler would not compile.
template <typename Reader, typename Writer>
constexpr bool samearguments(Reader, Writer)
{
    // Compares the whole argument lists, so int16_t against uint16_t counts as a difference even
    // though a forwarding call would convert silently.
    return std::is_same_v<typename Arguments<Reader>::type, typename Arguments<Writer>::type>;
}

} // namespace

// Every event handler of the reader has a writer encoder of its name and
// arguments, so that forwarding is a call of the same name; a missing or
// differing one does not compile.
TEST(MidiWriterRoundTrip, EveryEventHandlerHasItsEncoder)
{
// The checks happen at compile time, so the test body has nothing left to do when it runs. #name
// makes the handler's name the compiler's message.
#define SAMEARGUMENTS(name) static_assert(samearguments(&MidiReader::name, &MidiWriter::name), #name)
    SAMEARGUMENTS(deltatime);
    SAMEARGUMENTS(rawevent);
    SAMEARGUMENTS(raweventfile);
    SAMEARGUMENTS(metaevent);
    SAMEARGUMENTS(metaeventfile);
    SAMEARGUMENTS(textevent);
    SAMEARGUMENTS(endoftrack);
    SAMEARGUMENTS(channelprefix);
    SAMEARGUMENTS(midiport);
    SAMEARGUMENTS(sequencenumber);
    SAMEARGUMENTS(smpteoffset);
    SAMEARGUMENTS(timesignature);
    SAMEARGUMENTS(tempo);
    SAMEARGUMENTS(keysignature);
    SAMEARGUMENTS(programchange);
    SAMEARGUMENTS(controlchange);
    SAMEARGUMENTS(bankselect);
    SAMEARGUMENTS(modulation);
    SAMEARGUMENTS(breathcontrol);
    SAMEARGUMENTS(footcontrol);
    SAMEARGUMENTS(portamentotime);
    SAMEARGUMENTS(dataentry);
    SAMEARGUMENTS(volume);
    SAMEARGUMENTS(pan);
    SAMEARGUMENTS(expression);
    SAMEARGUMENTS(bankselectlsb);
    SAMEARGUMENTS(sustain);
    SAMEARGUMENTS(reverb);
    SAMEARGUMENTS(chorus);
    SAMEARGUMENTS(dataincrement);
    SAMEARGUMENTS(datadecrement);
    SAMEARGUMENTS(rpnlsb);
    SAMEARGUMENTS(rpnmsb);
    SAMEARGUMENTS(pitchbendrange);
    SAMEARGUMENTS(noteon);
    SAMEARGUMENTS(noteoff);
    SAMEARGUMENTS(pitchbend);
    SAMEARGUMENTS(keypressure);
    SAMEARGUMENTS(channelpressure);
    SAMEARGUMENTS(songposition);
    SAMEARGUMENTS(songselect);
    SAMEARGUMENTS(tunerequest);
    SAMEARGUMENTS(timingclock);
    SAMEARGUMENTS(realtimestart);
    SAMEARGUMENTS(realtimecontinue);
    SAMEARGUMENTS(realtimestop);
    SAMEARGUMENTS(activesensing);
    SAMEARGUMENTS(sysex);
    SAMEARGUMENTS(sysexfile);
    SAMEARGUMENTS(xgreset);
    SAMEARGUMENTS(gmreset);
    SAMEARGUMENTS(gsreset);
    SAMEARGUMENTS(gsexit);
#undef SAMEARGUMENTS
}

TEST(MidiWriterRoundTrip, CopyThroughTheReaderIsIdentical)
{
    TempFile original;
    {
        // The inner scope destroys the writer, which finishes the file, track count included,
        // before the reader opens it.
        MidiWriter writer(original.name());
        writeall(writer);
    }
    TempFile copy;
    {
        // Declared before the reader so that it is destroyed after it; the copy is complete once
        // this scope ends.
        MidiWriter writer(copy.name());
        Copier reader(original.name(), writer);
        EXPECT_EQ(reader.readmidi(), 1);
    }
    EXPECT_EQ(hex(copy.contents()), hex(original.contents()));
}

TEST(MidiWriterRoundTrip, ReaderSeesWhatWasWritten)
{
    TempFile out;
    {
        MidiWriter w(out.name());
        w.writeheader(0, 1, 96);
        w.begintrack();
        // The track becomes 00 90 3C 64, 05 3C 00, 00 90 FE 64, 00 3D 64, 00 FE; the end of track
        // is added when the writer is destroyed.
        w.noteon(0, 60, 100);
        w.deltatime(5);
        w.noteoff(0, 60, 0);        // written as a note on with velocity 0
        w.noteon(0, 0xFE, 100);     // keeps its status byte
        w.noteon(0, 61, 100);
        w.activesensing();
    }
    testing::internal::CaptureStderr();
    Recorder reader(out.name());
    EXPECT_EQ(reader.readmidi(), 1);
    testing::internal::GetCapturedStderr();
    // The note on with velocity 0 comes back as a note off. The last entry is the delta time of
    // the high note, which is searched for separately below.
    std::vector<std::string> expected = {
        "deltatime 0", "noteon 0 60 100", "deltatime 5", "noteoff 0 60 0", "deltatime 0",
    };
    // Keeps begin() + 5 on the next line inside the vector.
    ASSERT_GE(reader.calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(reader.calls.begin(), reader.calls.begin() + 5), expected);
    // The note number 0xFE is passed on as read; a warning may come before it.
    auto high = std::find(reader.calls.begin(), reader.calls.end(), "noteon 0 254 100");
    // Has to stop the test on failure, because high + 1 must not go past end().
    ASSERT_NE(high, reader.calls.end());
    std::vector<std::string> rest(high + 1, reader.calls.end());
    // After the high data byte the reader must still be in step: 3D 64 has no status of its own
    // and has to be taken as a note on of channel 0.
    EXPECT_EQ(rest, (std::vector<std::string>{"deltatime 0", "noteon 0 61 100", "deltatime 0", "activesensing",
                                              "deltatime 0", "endoftrack"}));
}
