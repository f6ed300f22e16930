#ifndef SMFKIT_TESTS_RECORDER_H
#define SMFKIT_TESTS_RECORDER_H

// A reader that logs one line per handler call, so that expected behaviour is
// a list of strings:
//
//   "header 1 2 96"            numbers in decimal
//   "noteon 0 60 64"
//   "metaevent 51 3 07 a1 20"  meta types and status bytes as two hex digits,
//   "rawevent b0 2 07 64"      then the length and every data byte in hex
//   "sysex 5 7e 7f 09 01 f7"
//   "textevent 03 5 trackname 48 65 6c 6c 6f"   a null kind shows as "-"
//   "metaeventfile 7f 22 2000" data left in the file: position and length
//   "warning: invalid note value used", "error: unexpected end of file"
//
// Every byte a handler receives is read while logging, so the sanitizer build
// catches a pointer that does not cover its length. A file argument other
// than the reader's own adds " otherfile".
//
// With `controllers` off, the seventeen controller handlers and
// pitchbendrange keep the library's defaults (forwarding to controlchange).
// largepause logs and then runs the default (its warning). With
// `failonerror` on, error() also sets failed_, as the converter's readers do.
//
// RecorderOn<Base> records on any reader class (a MergedReader, say); with
// `stamps` on, every event line starts with tracknumber_ and abstime_ as
// "2@96 noteon 0 60 64" (reports and framing lines stay as they are).

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "smfkit/midireader.h"
#include "tests/smfbytes.h"

template <class Base>
class RecorderOn : public Base {
public:
    template <class... Args>
    explicit RecorderOn(Args... args) : Base(args...)
    {
    }

    std::vector<std::string> calls;
    bool controllers = true;
    bool failonerror = false;
    bool stamps = false;

    void error(const char* message) override
    {
        calls.push_back(std::string("error: ") + message);
        if (failonerror)
            this->failed_ = 1;
    }
    void warning(const char* message) override { calls.push_back(std::string("warning: ") + message); }

    void header(std::int16_t format, std::int16_t ntracks, std::int16_t division) override
    {
        log("header %d %d %d", format, ntracks, division);
    }
    void trackstart(std::int16_t track, std::uint32_t length, std::int16_t channel) override
    {
        log("trackstart %d %u %d", track, static_cast<unsigned>(length), channel);
    }
    void trackdone(std::int16_t track) override { log("trackdone %d", track); }
    void deltatime(std::uint32_t ticks) override { log("deltatime %u", static_cast<unsigned>(ticks)); }
    void rawevent(std::int16_t status, std::uint16_t length, const unsigned char* data) override
    {
        logdata(hexname("rawevent", status), length, data);
    }
    void raweventfile(std::int16_t status, std::FILE* file, std::int32_t pos, std::int32_t length) override
    {
        logfile(hexname("raweventfile", status), file, pos, length);
    }
    void metaevent(std::int16_t type, std::uint16_t length, const unsigned char* data) override
    {
        logdata(hexname("metaevent", type), length, data);
    }
    void metaeventfile(std::int16_t type, std::FILE* file, std::int32_t pos, std::int32_t length) override
    {
        logfile(hexname("metaeventfile", type), file, pos, length);
    }
    void textevent(std::int16_t type, std::uint16_t length, const char* kind, const unsigned char* data) override
    {
        logdata(hexname("textevent", type) + " " + std::to_string(length) + " " + (kind ? kind : "-"), length, data,
                false);
    }
    void endoftrack() override { log("endoftrack"); }
    void channelprefix(std::int16_t channel) override { log("channelprefix %d", channel); }
    void midiport(std::int16_t port) override { log("midiport %d", port); }
    void sequencenumber(std::uint16_t number) override { log("sequencenumber %u", number); }
    void smpteoffset(std::int16_t rate, std::int16_t hours, std::int16_t minutes, std::int16_t seconds,
                     std::int16_t frames, std::int16_t subframes) override
    {
        log("smpteoffset %d %d %d %d %d %d", rate, hours, minutes, seconds, frames, subframes);
    }
    void timesignature(std::int16_t numerator, std::int16_t denominator, std::int16_t clocks,
                       std::int16_t n32nds) override
    {
        log("timesignature %d %d %d %d", numerator, denominator, clocks, n32nds);
    }
    void tempo(std::int32_t msperbeat) override { log("tempo %d", static_cast<int>(msperbeat)); }
    void keysignature(std::int16_t sharpsflats, std::int16_t minor) override
    {
        log("keysignature %d %d", sharpsflats, minor);
    }
    void programchange(std::int16_t channel, std::int16_t program) override
    {
        log("programchange %d %d", channel, program);
    }
    void controlchange(std::int16_t channel, std::int16_t controller, std::int16_t value) override
    {
        log("controlchange %d %d %d", channel, controller, value);
    }
#define SMFKIT_RECORD_CONTROLLER(name)                                                                                 \
    void name(std::int16_t channel, std::int16_t value) override                                                       \
    {                                                                                                                  \
        if (controllers)                                                                                               \
            log(#name " %d %d", channel, value);                                                                       \
        else                                                                                                           \
            Base::name(channel, value);                                                                                \
    }
    SMFKIT_RECORD_CONTROLLER(bankselect)
    SMFKIT_RECORD_CONTROLLER(modulation)
    SMFKIT_RECORD_CONTROLLER(breathcontrol)
    SMFKIT_RECORD_CONTROLLER(footcontrol)
    SMFKIT_RECORD_CONTROLLER(portamentotime)
    SMFKIT_RECORD_CONTROLLER(dataentry)
    SMFKIT_RECORD_CONTROLLER(volume)
    SMFKIT_RECORD_CONTROLLER(pan)
    SMFKIT_RECORD_CONTROLLER(expression)
    SMFKIT_RECORD_CONTROLLER(bankselectlsb)
    SMFKIT_RECORD_CONTROLLER(sustain)
    SMFKIT_RECORD_CONTROLLER(reverb)
    SMFKIT_RECORD_CONTROLLER(chorus)
    SMFKIT_RECORD_CONTROLLER(dataincrement)
    SMFKIT_RECORD_CONTROLLER(datadecrement)
    SMFKIT_RECORD_CONTROLLER(rpnlsb)
    SMFKIT_RECORD_CONTROLLER(rpnmsb)
    SMFKIT_RECORD_CONTROLLER(pitchbendrange)
#undef SMFKIT_RECORD_CONTROLLER
    void noteon(std::int16_t channel, std::int16_t note, std::int16_t velocity) override
    {
        log("noteon %d %d %d", channel, note, velocity);
    }
    void noteoff(std::int16_t channel, std::int16_t note, std::int16_t velocity) override
    {
        log("noteoff %d %d %d", channel, note, velocity);
    }
    void pitchbend(std::int16_t channel, std::uint16_t value) override { log("pitchbend %d %u", channel, value); }
    void keypressure(std::int16_t channel, std::int16_t note, std::int16_t pressure) override
    {
        log("keypressure %d %d %d", channel, note, pressure);
    }
    void channelpressure(std::int16_t channel, std::int16_t pressure) override
    {
        log("channelpressure %d %d", channel, pressure);
    }
    void songposition(std::uint16_t position) override { log("songposition %u", position); }
    void songselect(std::uint8_t song) override { log("songselect %u", song); }
    void tunerequest() override { log("tunerequest"); }
    void timingclock() override { log("timingclock"); }
    void realtimestart() override { log("realtimestart"); }
    void realtimecontinue() override { log("realtimecontinue"); }
    void realtimestop() override { log("realtimestop"); }
    void activesensing() override { log("activesensing"); }
    void sysex(std::uint16_t length, const unsigned char* data) override { logdata("sysex", length, data); }
    void sysexfile(std::FILE* file, std::int32_t pos, std::int32_t length) override
    {
        logfile("sysexfile", file, pos, length);
    }
    void xgreset() override { log("xgreset"); }
    void gmreset() override { log("gmreset"); }
    void gsreset() override { log("gsreset"); }
    void gsexit() override { log("gsexit"); }
    void endofmidi() override { log("endofmidi"); }
    void largepause(std::uint32_t ticks) override
    {
        log("largepause %u", static_cast<unsigned>(ticks));
        Base::largepause(ticks);
    }
    void progress(std::int16_t percent) override { log("progress %d", percent); }

private:
    // An event line, stamped with its track and tick when asked.
    void push(const std::string& line)
    {
        static const char* const unstamped[] = {"header ", "trackstart ", "trackdone ", "endofmidi", "progress "};
        if (stamps) {
            bool framing = false;
            for (const char* prefix : unstamped)
                framing = framing || line.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
            if (!framing) {
                calls.push_back(std::to_string(this->tracknumber_) + "@" + std::to_string(this->abstime_) + " " + line);
                return;
            }
        }
        calls.push_back(line);
    }
    void log(const char* format, ...)
    {
        char line[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        push(line);
    }
    static std::string hexname(const char* name, int byte)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%s %02x", name, byte & 0xFF);
        return text;
    }
    void logdata(const std::string& head, std::uint16_t length, const unsigned char* data, bool withlength = true)
    {
        std::string line = head;
        if (withlength)
            line += " " + std::to_string(length);
        if (length > 0 && !data) {
            line += " <null>";
        } else {
            for (std::uint16_t i = 0; i < length; ++i) {
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02x", data[i]);
                line += hex;
            }
        }
        push(line);
    }
    void logfile(const std::string& head, std::FILE* file, std::int32_t pos, std::int32_t length)
    {
        std::string line = head + " " + std::to_string(pos) + " " + std::to_string(length);
        if (file != this->filehandle())
            line += " otherfile";
        push(line);
    }
};

// The recording reader on MidiReader.
class Recorder : public RecorderOn<MidiReader> {
public:
    explicit Recorder(const char* name, std::FILE* file = nullptr, unsigned char mode = MidiStream::readmode)
        : RecorderOn<MidiReader>(name, file, mode)
    {
    }
};

// The option words of the converter's readers: its scanner reads the chunk
// framing only, its copiers take meta events and control changes generically.
const std::uint16_t scanneroptions =
    MidiReader::optcontrolchange | MidiReader::optskipevents | MidiReader::optgenericmeta | MidiReader::optnoresets;
const std::uint16_t copieroptions = MidiReader::optcontrolchange | MidiReader::optgenericmeta | MidiReader::optnoresets;

// The lines a recorder logs, in order.
using Calls = std::vector<std::string>;

// readmidi() of `reader` as set up: its calls without the progress reports,
// then "=result".
template <class Reader>
Calls readcalls(Reader& reader)
{
    const int result = reader.readmidi();
    Calls calls;
    for (const std::string& call : reader.calls)
        if (call.compare(0, 9, "progress ") != 0)
            calls.push_back(call);
    calls.push_back("=" + std::to_string(result));
    return calls;
}

// One row of a parser table: event bytes, the option word, the lines expected.
struct EventCase {
    const char* what;
    Bytes events;
    std::uint16_t options;
    Calls expected;
};

// Parses `events` (event bytes without delta times, as the converter's
// copiers see them) with readevent() until the end of the events or a result
// of 0, logging "=N" after each result. The file holds `events` then `tail`;
// the track end passed to readevent() is the end of `events`.
inline std::vector<std::string> recordevents(const Bytes& events, std::uint16_t options = 0, const Bytes& tail = {},
                                             bool controllers = true, unsigned char mode = MidiStream::readmode)
{
    TempFile file(cat({events, tail}));
    Recorder reader(file.name(), nullptr, mode);
    reader.options_ = options;
    reader.controllers = controllers;
    const std::int32_t end = static_cast<std::int32_t>(events.size());
    while (reader.midipos() < end) {
        std::int32_t result = reader.readevent(end);
        reader.calls.push_back("=" + std::to_string(result));
        if (result <= 0)
            break;
    }
    return reader.calls;
}

// Reads a format-1 file of one track holding `events` (with their delta
// times) with readmidi(), and returns the calls after trackstart, without
// the progress reports, then "=N" with the result of readmidi().
inline std::vector<std::string> recordtrack(const Bytes& events, std::uint16_t options = 0, bool controllers = true)
{
    TempFile file(smf(1, 96, {mtrk(events)}));
    Recorder reader(file.name());
    reader.options_ = options;
    reader.controllers = controllers;
    const int result = reader.readmidi();
    std::vector<std::string> calls;
    bool started = false;
    for (const std::string& call : reader.calls) {
        if (call.compare(0, 11, "trackstart ") == 0)
            started = true;
        else if (started && call.compare(0, 9, "progress ") != 0)
            calls.push_back(call);
    }
    calls.push_back("=" + std::to_string(result));
    return calls;
}

#endif
