// Writer target: the input drives a sequence of encoder calls; the written
// file must read back without error as exactly the events that were written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "smfkit/midireader.h"
#include "smfkit/midiwriter.h"

namespace {

// Gives two lowercase digits per byte, high nibble first, so 3C 07 becomes "3c07". Null data
// yields an empty string whatever the length, which matters because an empty vector may return
// null from data().
std::string hex(std::uint16_t length, const unsigned char* data)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint16_t i = 0; data && i < length; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

// Negative arguments are left out and zero is printed: line("pc", 0, 5) gives "pc 0 5", and
// line("sp", 7) gives "sp 7". Values print in decimal, so meta type 0x51 shows as 81.
std::string line(const char* kind, long a = -1, long b = -1, long c = -1)
{
    std::string text = kind;
    for (long v : {a, b, c})
        if (v >= 0)
            text += " " + std::to_string(v);
    return text;
}

// Reads back with every control change, meta event and system exclusive
// message passed generically, logging time and event.
class Logger : public MidiReader {
public:
    explicit Logger(const char* name) : MidiReader(name, nullptr, readmode)
    {
        options_ = optcontrolchange | optgenericmeta | optnoresets;
    }
    // The file comes straight from the writer, so an error reported while reading it back is
    // itself a failed run.
    void error(const char* message) override
    {
        std::fprintf(stderr, "read back: error: %s\n", message);
        std::abort();
    }
    void warning(const char*) override {}
    // Sums the deltas into an absolute time, so several delta times ahead of one event add up just
    // as pending does on the writing side.
    void deltatime(std::uint32_t ticks) override { time_ += ticks; }
    void metaevent(std::int16_t type, std::uint16_t length, const unsigned char* data) override
    {
        add(line("meta", type) + " " + hex(length, data));
    }
    // Logs a bare word that expected never contains, so a payload delivered through this callback
    // instead of metaevent makes the comparison fail. The same holds for sysexfile.
    void metaeventfile(std::int16_t, std::FILE*, std::int32_t, std::int32_t) override { add("metaeventfile"); }
    void programchange(std::int16_t c, std::int16_t p) override { add(line("pc", c, p)); }
    void controlchange(std::int16_t c, std::int16_t n, std::int16_t v) override { add(line("cc", c, n, v)); }
    void noteon(std::int16_t c, std::int16_t n, std::int16_t v) override { add(line("on", c, n, v)); }
    void noteoff(std::int16_t c, std::int16_t n, std::int16_t v) override { add(line("off", c, n, v)); }
    void pitchbend(std::int16_t c, std::uint16_t v) override { add(line("pb", c, v)); }
    void keypressure(std::int16_t c, std::int16_t n, std::int16_t v) override { add(line("kp", c, n, v)); }
    void channelpressure(std::int16_t c, std::int16_t v) override { add(line("cp", c, v)); }
    void songposition(std::uint16_t p) override { add(line("sp", p)); }
    void songselect(std::uint8_t s) override { add(line("ss", s)); }
    void tunerequest() override { add("f6"); }
    void timingclock() override { add("f8"); }
    void realtimestart() override { add("fa"); }
    void realtimecontinue() override { add("fb"); }
    void realtimestop() override { add("fc"); }
    void activesensing() override { add("fe"); }
    void sysex(std::uint16_t length, const unsigned char* data) override { add("sysex " + hex(length, data)); }
    void sysexfile(std::FILE*, std::int32_t, std::int32_t) override { add("sysexfile"); }

    std::vector<std::string> log_;

private:
    // The text must match what the expect lambda builds, absolute time first, since the two lists
    // are compared as strings.
    void add(const std::string& event) { log_.push_back(std::to_string(time_) + " " + event); }
    std::uint64_t time_ = 0;
};

// Hands out the input byte by byte and returns 0 once it is used up, so an operation cut off by
// the end of the input still completes, with zeros for its missing operands.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool more() const { return pos_ < size_; }
    unsigned byte() { return pos_ < size_ ? data_[pos_++] : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

} // namespace

// Each operation takes three bytes: the high nibble of the first picks the encoder call, the low
// nibble is the channel, and the other two are the operands a and b. They are consumed even where
// a call ignores them, and some cases read more. Every call that should leave an event in the file
// also adds its text to expected, which is compared with the Logger's list at the end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = (std::filesystem::temp_directory_path() / "smfkit-fuzz-writer-XXXXXX").string();
    // mkstemp replaces the X's in place, so each run works on its own terminated copy and leaves
    // the static template intact.
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    char* name = buffer.data();
    int fd = mkstemp(name);
    if (fd < 0)
        return 0;
    close(fd);

    std::vector<std::string> expected;
    std::uint64_t time = 0;
    std::uint32_t pending = 0;
    // Moves the waiting ticks into the absolute time before stamping the event. After steps of 30
    // and 60 ticks, a first event is stamped 90. A refused event must not come through here, so
    // that its ticks stay pending for the next one.
    auto expect = [&](const std::string& event) {
        time += pending;
        pending = 0;
        expected.push_back(std::to_string(time) + " " + event);
    };
    Input in(data, size);
    {
        // The enclosing block destroys the writer before Logger opens the same file by name.
        MidiWriter writer(name);
        writer.writeheader(0, 1, 96);
        writer.begintrack();
        // The cap bounds the work done for one input.
        for (int ops = 0; in.more() && ops < 2000; ++ops) {
            unsigned op = in.byte();
            std::int16_t channel = static_cast<std::int16_t>(op & 15);
            std::int16_t a = static_cast<std::int16_t>(in.byte());
            std::int16_t b = static_cast<std::int16_t>(in.byte());
            switch (op >> 4) {
            case 0: {
                // Small steps: the reader stops a track at an unrealistic pause.
                std::uint32_t ticks = static_cast<std::uint32_t>(a) * 3;
                // The bound applies to the sum since the last expected event, not to one step: 600
                // followed by 450 would make 1050, so the second step is dropped from both the
                // file and pending.
                if (pending + ticks < 1000) {
                    writer.deltatime(ticks);
                    pending += ticks;
                }
                break;
            }
            case 1:
                writer.noteon(channel, a, b);
                // A note on with velocity 0 is expected back as a note off, so channel 2, note 60,
                // velocity 0 reads "off 2 60 0".
                expect(line(b ? "on" : "off", channel, a, b));
                break;
            case 2:
                writer.noteoff(channel, a, b);
                expect(line("off", channel, a, b));
                break;
            case 3:
                writer.keypressure(channel, a, b);
                expect(line("kp", channel, a, b));
                break;
            case 4:
                writer.controlchange(channel, a, b);
                expect(line("cc", channel, a, b));
                break;
            case 5:
                writer.programchange(channel, a);
                expect(line("pc", channel, a));
                break;
            case 6:
                writer.channelpressure(channel, a);
                expect(line("cp", channel, a));
                break;
            case 7: {
                // Spans 16 bits, so both sides of the limit are tried: a = 0x20, b = 0 gives 8192
                // and is expected back, while a = 0x40, b = 0 gives 16384 and adds nothing to
                // expected.
                std::uint16_t value = static_cast<std::uint16_t>(a << 8 | b);
                writer.pitchbend(channel, value);
                // A value beyond 14 bits is refused.
                if (value <= 0x3FFF)
                    expect(line("pb", channel, value));
                break;
            }
            case 8: {
                std::uint16_t value = static_cast<std::uint16_t>(a << 8 | b);
                writer.songposition(value);
                if (value <= 0x3FFF)
                    expect(line("sp", value));
                break;
            }
            case 9:
                writer.songselect(static_cast<std::uint8_t>(a));
                expect(line("ss", a));
                break;
            case 10: {
                // The order must match the switch below, and the strings must match what Logger
                // adds: a = 8 gives index 2, realtimestart and "fa".
                static const char* const names[] = {"f6", "f8", "fa", "fb", "fc", "fe"};
                switch (a % 6) {
                case 0: writer.tunerequest(); break;
                case 1: writer.timingclock(); break;
                case 2: writer.realtimestart(); break;
                case 3: writer.realtimecontinue(); break;
                case 4: writer.realtimestop(); break;
                default: writer.activesensing(); break;
                }
                expect(names[a % 6]);
                break;
            }
            case 11: {
                std::int16_t type = static_cast<std::int16_t>(a & 0x7F);
                // Type 0x2F is the end-of-track event and would end the track before the remaining
                // events, so another type takes its place. The real one is left to endtrack.
                if (type == 0x2F)
                    type = 0x7F;
                std::vector<unsigned char> bytes;
                for (int i = 0; i < b; ++i)
                    bytes.push_back(static_cast<unsigned char>(in.byte()));
                writer.metaevent(type, static_cast<std::uint16_t>(bytes.size()), bytes.data());
                expect(line("meta", type) + " " + hex(static_cast<std::uint16_t>(bytes.size()), bytes.data()));
                break;
            }
            case 12: {
                // The message as written: a leading F0 dropped, cut after the
                // first F7, closed with F7 when it has none.
                std::vector<unsigned char> bytes{static_cast<unsigned char>(a)};
                // Up to 255 payload bytes come from the input after the operands; b = 0 tries an
                // empty event.
                for (int i = 0; i < b; ++i)
                    bytes.push_back(static_cast<unsigned char>(in.byte()));
                writer.sysex(static_cast<std::uint16_t>(bytes.size()), bytes.data());
                std::vector<unsigned char> message;
                // Only a first F0 is dropped; a later one is kept as data. The bytes F0 01 F7 02
                // give the message 01 F7, and a lone F0 gives just F7.
                for (std::size_t i = bytes[0] == 0xF0 ? 1 : 0; i < bytes.size(); ++i) {
                    message.push_back(bytes[i]);
                    if (bytes[i] == 0xF7)
                        break;
                }
                // The empty test must come first, because back() on an empty vector is undefined.
                if (message.empty() || message.back() != 0xF7)
                    message.push_back(0xF7);
                expect("sysex " + hex(static_cast<std::uint16_t>(message.size()), message.data()));
                break;
            }
            case 13: {
                // Takes a third byte for a 24-bit value: 07 A1 20 is 500000, expected back as
                // "meta 81 07a120", high byte first.
                std::int32_t tempo = a << 16 | b << 8 | static_cast<std::int32_t>(in.byte());
                writer.tempo(tempo);
                const unsigned char bytes[] = {static_cast<unsigned char>(tempo >> 16),
                                               static_cast<unsigned char>(tempo >> 8),
                                               static_cast<unsigned char>(tempo)};
                // A tempo of 0 is refused.
                if (tempo != 0)
                    expect(line("meta", 0x51) + " " + hex(3, bytes));
                break;
            }
            // High nibbles 14 and 15 write nothing but still use up their three bytes.
            default: break;
            }
        }
        writer.endtrack();
        // Checked after endtrack so that a failure while closing the track counts too. Ticks still
        // pending here have no entry in expected.
        if (writer.writefailed())
            std::abort();
    }

    Logger reader(name);
    int ok = reader.readmidi();
    // Removed before the comparison, since abort would skip any later cleanup.
    unlink(name);
    if (!ok || reader.log_ != expected) {
        std::fprintf(stderr, "read back differs: %zu events written, %zu read\n", expected.size(), reader.log_.size());
        // Runs to the end of the longer list and prints only the positions that differ, with "-"
        // where one list has no entry.
        for (std::size_t i = 0; i < expected.size() || i < reader.log_.size(); ++i) {
            const char* want = i < expected.size() ? expected[i].c_str() : "-";
            const char* got = i < reader.log_.size() ? reader.log_[i].c_str() : "-";
            // The size tests come first so that neither list is indexed past its end.
            if (expected.size() <= i || reader.log_.size() <= i || expected[i] != reader.log_[i])
                std::fprintf(stderr, "  %zu: wrote %s, read %s\n", i, want, got);
        }
        std::abort();
    }
    return 0;
}
