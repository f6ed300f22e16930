// Prints what Standard MIDI Files hold: for each file its format, track
// count, division and duration, then one line per track with its name, its
// numbers of events and notes, where it ends, and the channels it plays on
// with their General MIDI instruments.
//
//     smfinfo song.mid [more.mid ...]
//
// A file that cannot be read is reported on standard error and the next one
// is shown; the exit status is then 1.

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "smfkit/generalmidi.h"
#include "smfkit/midireader.h"
#include "smfkit/tempomap.h"
#include "smflat/platform.h"

namespace {

// "m:ss.mmm"; minutes are not limited to an hour.
std::string clock(std::int64_t millis)
{
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02d.%03d", static_cast<long long>(millis / 60000),
                  static_cast<int>(millis / 1000 % 60), static_cast<int>(millis % 1000));
    return text;
}

std::string plural(long long count, const char* noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Ticks beyond the map's 32-bit range are timed at its last tick.
std::uint32_t mapped(std::uint64_t tick)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(tick, 0xFFFFFFFF));
}

// What one track holds.
struct Track {
    std::int16_t number = 0;
    std::string name;
    bool named = false;
    long long events = 0;
    long long notes = 0;
    std::uint64_t end = 0; // ticks
    std::int64_t endmillis = 0;
    std::uint16_t channels = 0;                                  // bit c: a message on channel c
    std::vector<std::pair<std::int16_t, std::int16_t>> programs; // channel, program; in order of first use
};

// One pass over a file: the tracks' figures and the file's tempo map.
class FileSummary : public MidiReader {
public:
    explicit FileSummary(const char* name) : MidiReader(name, nullptr, readmode)
    {
        // Every control change to controlchange(): only its channel counts.
        options_ = optcontrolchange;
    }

    // The first error in the file with the track it is in, "" when there was none.
    const std::string& problem() const { return problem_; }

    void error(const char* message) override
    {
        if (problem_.empty())
            problem_ = (tracknumber_ > 0 ? "track " + std::to_string(tracknumber_) + ": " : std::string()) + message;
        failed_ = 1;
    }
    void warning(const char* message) override
    {
        std::fprintf(stderr, "smfinfo: %s: warning: %s\n", filename() ? filename() : "", message);
    }

    void header(std::int16_t, std::int16_t, std::int16_t division) override { map_.setdivision(division); }
    void trackstart(std::int16_t track, std::uint32_t, std::int16_t) override
    {
        finishtrack();
        tracks_.emplace_back();
        tracks_.back().number = track;
        programsseen_.reset();
    }
    void deltatime(std::uint32_t ticks) override
    {
        if (!tracks_.empty()) {
            tracks_.back().end += ticks;
            ++tracks_.back().events;
        }
    }
    void textevent(std::int16_t type, std::uint16_t length, const char*, const unsigned char* data) override
    {
        if (type != 0x03 || tracks_.empty() || tracks_.back().named || !data)
            return;
        Track& track = tracks_.back();
        track.named = true;
        // Control characters in a name would break the line or drive the terminal.
        for (std::uint16_t i = 0; i < length; ++i)
            track.name += data[i] < 0x20 || data[i] == 0x7F ? '.' : static_cast<char>(data[i]);
    }
    void tempo(std::int32_t msperbeat) override
    {
        if (!tracks_.empty())
            map_.addtempo(mapped(tracks_.back().end), msperbeat);
    }
    void programchange(std::int16_t channel, std::int16_t program) override
    {
        uses(channel);
        // Data bytes come as read, 0 to 255.
        std::size_t seen = static_cast<std::size_t>((channel & 15) << 8 | (program & 0xFF));
        if (!programsseen_.test(seen)) {
            programsseen_.set(seen);
            tracks_.back().programs.emplace_back(channel, program);
        }
    }
    void controlchange(std::int16_t channel, std::int16_t, std::int16_t) override { uses(channel); }
    void noteon(std::int16_t channel, std::int16_t, std::int16_t) override
    {
        uses(channel);
        ++tracks_.back().notes;
    }
    void noteoff(std::int16_t channel, std::int16_t, std::int16_t) override { uses(channel); }
    void pitchbend(std::int16_t channel, std::uint16_t) override { uses(channel); }
    void keypressure(std::int16_t channel, std::int16_t, std::int16_t) override { uses(channel); }
    void channelpressure(std::int16_t channel, std::int16_t) override { uses(channel); }
    void endofmidi() override
    {
        finishtrack();
        if (format_ != 2)
            for (Track& track : tracks_)
                track.endmillis = map_.millis(mapped(track.end));
    }

    // The summary on standard output.
    void print(const char* name) const
    {
        std::int64_t duration = 0;
        for (const Track& track : tracks_)
            duration = format_ == 2 ? duration + track.endmillis : std::max(duration, track.endmillis);
        // The count as the header holds it, though the reader reads no track
        // for a count of 32768 or more.
        std::printf("%s: format %d, %s, %s, duration %s\n", name, format_,
                    plural(static_cast<std::uint16_t>(ntracks_), "track").c_str(), division().c_str(),
                    clock(duration).c_str());
        for (const Track& track : tracks_)
            printtrack(track);
    }

private:
    // A channel message of the current track; the parser passes channels 0 to 15.
    void uses(std::int16_t channel) { tracks_.back().channels |= static_cast<std::uint16_t>(1u << (channel & 15)); }

    // The tracks of a format-2 file are independent sequences, each timed by
    // its own tempo changes: the track read last is timed before the next
    // begins (after a large pause stopped it, too). In the other formats the
    // tempo changes of every track apply to all of them, so their times wait
    // for the whole file.
    void finishtrack()
    {
        if (format_ == 2 && !tracks_.empty()) {
            tracks_.back().endmillis = map_.millis(mapped(tracks_.back().end));
            map_.clear();
        }
    }

    std::string division() const
    {
        if (!map_.smpte())
            return plural(unitsperbeat_, "tick") + " per quarter note";
        int fps = -(unitsperbeat_ >> 8);
        std::string rate = fps == 29 ? "29.97" : std::to_string(fps);
        return rate + " frames per second, " + plural(unitsperbeat_ & 0xFF, "tick") + " per frame";
    }

    void printtrack(const Track& track) const
    {
        std::string line = "  track " + std::to_string(track.number);
        if (track.named)
            line += " \"" + track.name + "\"";
        line += ": " + plural(track.events, "event") + ", " + plural(track.notes, "note") + ", ends at tick " +
                std::to_string(track.end) + " (" + clock(track.endmillis) + ")";
        for (int channel = 0; channel < 16; ++channel) {
            if (!(track.channels >> channel & 1))
                continue;
            line += "; channel " + std::to_string(channel + 1);
            if (channel == GeneralMidi::drumchannel) {
                line += ": " + GeneralMidi::channel(channel);
                continue;
            }
            const char* separator = ": ";
            for (const auto& [used, program] : track.programs) {
                if (used == channel) {
                    line += separator + GeneralMidi::instrument(program);
                    separator = ", ";
                }
            }
        }
        std::printf("%s\n", line.c_str());
    }

    TempoMap map_;
    std::vector<Track> tracks_;
    std::bitset<16 * 256> programsseen_; // of the current track, by channel and program
    std::string problem_;
};

} // namespace

int main(int argc, char** argv)
{
    if (!startprogram(argc, argv))
        return 1;
    if (argc < 2) {
        std::printf("usage: smfinfo file.mid ...\n");
        return 1;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        FileSummary summary(argv[i]);
        if (!summary.filehandle()) {
            std::fprintf(stderr, "smfinfo: %s: %s\n", argv[i], std::strerror(errno));
            status = 1;
            continue;
        }
        if (!summary.readmidi()) {
            const std::string& problem = summary.problem();
            std::fprintf(stderr, "smfinfo: %s: %s\n", argv[i], problem.empty() ? "cannot be read" : problem.c_str());
            status = 1;
            continue;
        }
        summary.print(argv[i]);
    }
    return status;
}
