// Conversion target: the whole conversion of the input, without and with
// -exact. Whenever a conversion succeeds, its output must be one well-formed
// format-0 track holding what the merge took from the source:
// - the header is format 0, one track, the source's division, and the chunk
//   length matches the file;
// - an independent walk of the track finds only complete events, every
//   variable-length quantity in at most 4 bytes, running status only after
//   a note message, every system exclusive message closed by F7, and
//   exactly one FF 2F 00, as the last event;
// - the library reads it back without an error;
// - per channel the note-on and note-off counts equal the source's; without
//   -exact so do the counts of every other channel message, with -exact
//   these may only grow (the refreshes); system messages, system exclusive
//   messages and meta events by type are those the copiers forward (empty
//   text events may be added: they carry long pauses);
// - the output's duration is the time of the last event merged.
// The source is measured the way the merge sees it: each track is read
// event by event as its copier is driven, up to where the merge finishes it.
// Any violation aborts with its reason.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "smfkit/midireader.h"
#include "smflat/convert.h"
#include "smflat/globals.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The standard error as it was at start: the fuzzing run drops the
// converter's chatter with -close_fd_mask, but not the oracle's reasons.
std::FILE* const report = [] {
    int fd = dup(2);
    std::FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    return file ? file : stderr;
}();

[[noreturn]] void violated(const char* what, bool exactmode)
{
    std::fprintf(report, "conversion%s succeeded, but %s\n", exactmode ? " with -exact" : "", what);
    std::fflush(report);
    std::abort();
}

enum { noteoffkind, noteonkind, keypressurekind, controlkind, programkind, channelpressurekind, pitchbendkind, kinds };

// Events counted by kind; system messages by status F0 to FE (F0 for every
// system exclusive message), meta events by type.
struct Tally {
    std::uint32_t channel[16][kinds] = {};
    std::uint32_t system[16] = {};
    std::uint32_t meta[256] = {};
    // Time of the last event merged, in ticks.
    std::uint64_t endtime = 0;
};

// Where the scanning pass finds the tracks, as the converter's scanner records them.
class Layout : public MidiReader {
public:
    explicit Layout(const char* name) : MidiReader(name, nullptr, readmode)
    {
        options_ = optcontrolchange | optskipevents | optgenericmeta | optnoresets;
    }
    void error(const char*) override { failed_ = 1; }
    void warning(const char*) override {}
    void trackstart(std::int16_t, std::uint32_t length, std::int16_t) override
    {
        std::int64_t end = static_cast<std::int64_t>(midipos()) + length;
        starts_.push_back(midipos());
        ends_.push_back(end > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(end));
    }
    std::vector<std::int32_t> starts_;
    std::vector<std::int32_t> ends_;
};

// Counts what a track copier with the same options would forward to the writer.
class Counter : public MidiReader {
public:
    Counter(const char* name, Tally& tally) : MidiReader(name, nullptr, readmode), tally_(tally)
    {
        options_ = optcontrolchange | optgenericmeta | optnoresets;
    }
    void error(const char*) override { failed_ = 1; }
    void warning(const char*) override {}
    void metaevent(std::int16_t type, std::uint16_t, const unsigned char*) override
    {
        if (type == 0x2F || type == 0x21 || (type == 0x03 && tracknumber_ != 0))
            return;
        ++tally_.meta[type & 0xFF];
    }
    void metaeventfile(std::int16_t type, std::FILE*, std::int32_t, std::int32_t) override
    {
        if (type != 0x2F)
            ++tally_.meta[type & 0xFF];
    }
    void programchange(std::int16_t c, std::int16_t) override { ++tally_.channel[c][programkind]; }
    void controlchange(std::int16_t c, std::int16_t, std::int16_t) override { ++tally_.channel[c][controlkind]; }
    void noteon(std::int16_t c, std::int16_t, std::int16_t) override { ++tally_.channel[c][noteonkind]; }
    void noteoff(std::int16_t c, std::int16_t, std::int16_t) override { ++tally_.channel[c][noteoffkind]; }
    void pitchbend(std::int16_t c, std::uint16_t) override { ++tally_.channel[c][pitchbendkind]; }
    void keypressure(std::int16_t c, std::int16_t, std::int16_t) override { ++tally_.channel[c][keypressurekind]; }
    void channelpressure(std::int16_t c, std::int16_t) override { ++tally_.channel[c][channelpressurekind]; }
    void songposition(std::uint16_t) override { ++tally_.system[0x2]; }
    void songselect(std::uint8_t) override { ++tally_.system[0x3]; }
    void tunerequest() override { ++tally_.system[0x6]; }
    void timingclock() override { ++tally_.system[0x8]; }
    void realtimestart() override { ++tally_.system[0xA]; }
    void realtimecontinue() override { ++tally_.system[0xB]; }
    void realtimestop() override { ++tally_.system[0xC]; }
    void activesensing() override { ++tally_.system[0xE]; }
    void sysex(std::uint16_t, const unsigned char*) override { ++tally_.system[0x0]; }
    void sysexfile(std::FILE*, std::int32_t, std::int32_t) override { ++tally_.system[0x0]; }

private:
    Tally& tally_;
};

// Tallies the events the merge takes from each track: the first delta time,
// then event, delta time, event ... until an event reaches the chunk's end,
// a delta time is the last thing in the chunk, or an end of track follows
// with a delta time of 0 (the engine's look-ahead; the time of the track
// then equals the time just merged). Tracks are independent of each other
// here: which one goes first changes the order of the output, not what is
// taken. False where the conversion fails as well.
bool tallysource(const char* name, Tally& tally, std::int16_t& division)
{
    Layout layout(name);
    if (!layout.readmidi())
        return false;
    division = layout.unitsperbeat_;
    for (std::size_t i = 0; i < layout.starts_.size(); ++i) {
        std::int32_t pos = layout.starts_[i];
        const std::int32_t end = layout.ends_[i];
        if (pos >= end)
            continue;
        Counter copier(name, tally);
        copier.tracknumber_ = static_cast<std::int16_t>(i);
        copier.seek(pos);
        std::uint64_t time = copier.readvarlen();
        pos = copier.midipos();
        if (!copier.failed_ && pos >= end)
            continue;
        for (;;) {
            copier.seek(pos);
            if (!copier.readevent(end))
                return false;
            tally.endtime = std::max(tally.endtime, time);
            if (copier.midipos() >= end)
                break;
            const std::uint32_t delta = copier.readvarlen();
            time += delta;
            pos = copier.midipos();
            if (!copier.failed_ && pos >= end)
                break;
            if (static_cast<std::int64_t>(pos) + 3 <= end) {
                const unsigned char* next = copier.readbytes(3);
                if (!next)
                    return false;
                if (next[0] == 0xFF && next[1] == 0x2F && next[2] == 0x00 && delta == 0)
                    break;
            }
        }
    }
    return true;
}

// Walks the output's track bytes without the library.
class Walker {
public:
    Walker(const Bytes& bytes, std::size_t start, bool exactmode) : bytes_(bytes), pos_(start), exact_(exactmode) {}

    void walk(Tally& tally)
    {
        bool ended = false;
        std::int16_t running = -1;
        while (pos_ < bytes_.size()) {
            if (ended)
                violated("an event follows the end of track", exact_);
            tally.endtime += varlen();
            std::int16_t status = take("a delta time ends the track");
            if (status < 0x80) {
                // The writer leaves out only the status of a note message
                // that repeats the one before.
                if (running < 0)
                    violated("a data byte stands where a status byte belongs", exact_);
                status = running;
                --pos_;
            }
            running = -1;
            const std::int16_t channel = status & 0x0F;
            switch (status & 0xF0) {
            case 0x80:
            case 0x90: {
                take("a note message is cut off");
                const std::int16_t velocity = take("a note message is cut off");
                ++tally.channel[channel][(status & 0xF0) == 0x90 && velocity != 0 ? noteonkind : noteoffkind];
                running = status;
                continue;
            }
            case 0xA0:
                skip(2);
                ++tally.channel[channel][keypressurekind];
                continue;
            case 0xB0:
                skip(2);
                ++tally.channel[channel][controlkind];
                continue;
            case 0xC0:
                skip(1);
                ++tally.channel[channel][programkind];
                continue;
            case 0xD0:
                skip(1);
                ++tally.channel[channel][channelpressurekind];
                continue;
            case 0xE0:
                skip(2);
                ++tally.channel[channel][pitchbendkind];
                continue;
            default: break;
            }
            switch (status) {
            case 0xF0: {
                const std::uint32_t length = varlen();
                if (length == 0 || length > bytes_.size() - pos_)
                    violated("a system exclusive length runs past the track", exact_);
                if (bytes_[pos_ + length - 1] != 0xF7)
                    violated("a system exclusive message does not end with F7", exact_);
                pos_ += length;
                ++tally.system[0];
                break;
            }
            case 0xFF: {
                const std::int16_t type = take("a meta event is cut off");
                const std::uint32_t length = varlen();
                if (length > bytes_.size() - pos_)
                    violated("a meta event's length runs past the track", exact_);
                pos_ += length;
                if (type == 0x2F) {
                    if (length != 0)
                        violated("an end of track has data", exact_);
                    ended = true;
                } else {
                    ++tally.meta[type];
                }
                break;
            }
            case 0xF2:
                skip(2);
                ++tally.system[0x2];
                break;
            case 0xF3:
                skip(1);
                ++tally.system[0x3];
                break;
            case 0xF6:
            case 0xF8:
            case 0xFA:
            case 0xFB:
            case 0xFC:
            case 0xFE: ++tally.system[status & 0x0F]; break;
            default: violated("an undefined status byte was written", exact_);
            }
        }
        if (!ended)
            violated("the track does not end with FF 2F 00", exact_);
    }

private:
    std::int16_t take(const char* what)
    {
        if (pos_ >= bytes_.size())
            violated(what, exact_);
        return bytes_[pos_++];
    }
    void skip(std::size_t count)
    {
        if (count > bytes_.size() - pos_)
            violated("a message is cut off by the end of the track", exact_);
        pos_ += count;
    }
    std::uint32_t varlen()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::int16_t b = take("a variable-length quantity is cut off");
            value = value << 7 | (b & 0x7F);
            if (b < 0x80)
                return value;
        }
        violated("a variable-length quantity takes more than 4 bytes", exact_);
    }

    const Bytes& bytes_;
    std::size_t pos_;
    bool exact_;
};

// The library's reading of the output: no error, one format-0 track.
class Checker : public MidiReader {
public:
    explicit Checker(const char* name) : MidiReader(name, nullptr, readmode)
    {
        options_ = optcontrolchange | optgenericmeta | optnoresets;
    }
    void error(const char*) override { ++errors_; }
    void warning(const char*) override {}
    void header(std::int16_t format, std::int16_t ntracks, std::int16_t) override
    {
        formatok_ = format == 0 && ntracks == 1;
    }
    int errors_ = 0;
    bool formatok_ = false;
};

Bytes readbytesof(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writebytesto(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

void compare(const Tally& source, const Tally& output, bool exactmode)
{
    for (int c = 0; c < 16; ++c) {
        for (int k = 0; k < kinds; ++k) {
            const std::uint32_t in = source.channel[c][k];
            const std::uint32_t out = output.channel[c][k];
            const bool notes = k == noteonkind || k == noteoffkind;
            if ((notes || !exactmode) ? out != in : out < in) {
                char text[96];
                std::snprintf(text, sizeof text, "channel %d has %u messages of kind %d where the source has %u", c,
                              static_cast<unsigned>(out), k, static_cast<unsigned>(in));
                violated(text, exactmode);
            }
        }
    }
    for (int s = 0; s < 16; ++s)
        if (output.system[s] != source.system[s])
            violated("the system messages differ from the source's", exactmode);
    for (int t = 0; t < 256; ++t) {
        // Empty text events (type 01) carry delta times too long for 4 bytes.
        if (t == 0x01 ? output.meta[t] < source.meta[t] : output.meta[t] != source.meta[t])
            violated("the meta events differ from the source's", exactmode);
    }
    if (output.endtime != source.endtime)
        violated("the output does not end at the time of the last event merged", exactmode);
}

class Workspace {
public:
    Workspace()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "smflat-fuzz-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()))
            std::abort();
        dir_ = name.data();
        src_ = dir_ + "/in.mid";
        dst_ = dir_ + "/out.mid";
    }
    ~Workspace()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    const std::string& src() const { return src_; }
    const std::string& dst() const { return dst_; }

private:
    std::string dir_;
    std::string src_;
    std::string dst_;
};

void convertandcheck(const Workspace& work, const std::uint8_t* data, std::size_t size, bool exactmode)
{
    std::remove(work.dst().c_str());
    resetglobals();
    quiet = 1;
    exact = exactmode ? 1 : 0;
    srcname = work.src().c_str();
    dstname = work.dst().c_str();
    const int status = convert();
    closeall();
    resetglobals();

    if (readbytesof(work.src()) != Bytes(data, data + size))
        violated("the source changed", exactmode);
    if (status != 0)
        return;

    Tally source;
    std::int16_t division = 0;
    if (!tallysource(work.src().c_str(), source, division))
        violated("the source does not read as the merge reads it", exactmode);

    const Bytes out = readbytesof(work.dst());
    static const unsigned char head[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
    if (out.size() < 22 || std::memcmp(out.data(), head, sizeof head) != 0)
        violated("the output header is not format 0 with one track", exactmode);
    if (out[12] != static_cast<unsigned char>(division >> 8) || out[13] != static_cast<unsigned char>(division))
        violated("the output's division is not the source's", exactmode);
    if (std::memcmp(out.data() + 14, "MTrk", 4) != 0)
        violated("the output's track chunk is missing", exactmode);
    const std::uint64_t length = static_cast<std::uint64_t>(out[18]) << 24 | out[19] << 16 | out[20] << 8 | out[21];
    if (length + 22 != out.size())
        violated("the track's chunk length does not match the file", exactmode);

    Tally output;
    Walker(out, 22, exactmode).walk(output);
    compare(source, output, exactmode);

    Checker checker(work.dst().c_str());
    if (!checker.readmidi() || checker.errors_ != 0 || !checker.formatok_)
        violated("the output does not read back without errors", exactmode);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Workspace work;
    if (!writebytesto(work.src(), data, size))
        return 0;
    convertandcheck(work, data, size, false);
    convertandcheck(work, data, size, true);
    return 0;
}
