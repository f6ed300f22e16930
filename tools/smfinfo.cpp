// Prints what Standard MIDI Files hold: for each file its format, track
// count, division and duration; its title, copyright, tempo, time and key
// signatures and its numbers of lyric and marker events; then one line per
// track with its name, its numbers of events and notes, where it ends, and
// the channels it plays on with their General MIDI instruments. With --json
// the same facts, one JSON object per file and line.
//
//     smfinfo [--json] song.mid [more.mid ...]
//
// A file that cannot be read is reported on standard error and the next one
// is shown; the exit status is then 1. Every text printed is UTF-8: text of
// a file that is not valid UTF-8 is taken as Latin-1.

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

const char* const versiontext = "smfinfo (smfkit 1.8.0)";

const char* const usagetext = "usage: smfinfo [--json] file.mid ...\n"
                              "Shows what each Standard MIDI File holds: format, tracks, duration, title,\n"
                              "copyright, tempo, time and key signatures, lyrics and markers, and per track\n"
                              "its name, notes and instruments.\n"
                              "--json\tone JSON object per file and line, for scripts\n"
                              "--\tevery argument after it is a file name\n"
                              "-h or --help shows this text, --version the version.\n";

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

// The length of the UTF-8 sequence at `text[at]`, 0 when none begins there
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8length(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    if (first < 0x80)
        return 1;
    std::size_t length = first >= 0xC2 && first <= 0xDF   ? 2
                         : first >= 0xE0 && first <= 0xEF ? 3
                         : first >= 0xF0 && first <= 0xF4 ? 4
                                                          : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    }
    const unsigned char second = byte(at + 1);
    if ((first == 0xE0 && second < 0xA0) || (first == 0xED && second > 0x9F) || (first == 0xF0 && second < 0x90) ||
        (first == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

void appendutf8(std::string& text, std::uint32_t code)
{
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | code >> 6);
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | code >> 12);
        text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Text of a file as UTF-8. Valid UTF-8 is kept; anything else is taken as
// Latin-1, the usual encoding of older files, with the bytes 80 to 9F, which
// Latin-1 leaves to control codes, read as Windows-1252 (the apostrophes and
// dashes of such files) and the five it leaves undefined as U+FFFD.
std::string toutf8(const std::string& raw)
{
    std::size_t at = 0;
    while (at < raw.size()) {
        std::size_t length = utf8length(raw, at);
        if (length == 0)
            break;
        at += length;
    }
    if (at == raw.size())
        return raw;
    static const std::uint16_t windows1252[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                                  0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string text;
    for (char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        appendutf8(text, byte >= 0x80 && byte < 0xA0 ? windows1252[byte - 0x80] : byte);
    }
    return text;
}

// UTF-8 text for a terminal line: control characters would break the line
// or drive the terminal, and are shown as dots.
std::string printable(const std::string& raw)
{
    const std::string text = toutf8(raw);
    std::string line;
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const std::size_t length = utf8length(text, at);
        // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F.
        const bool control =
            byte < 0x20 || byte == 0x7F || (byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0);
        line += control ? std::string(".") : text.substr(at, length);
        at += length;
    }
    return line;
}

// A JSON string: the text as UTF-8, quoted, with quotes, backslashes and
// control characters escaped.
std::string jsonstring(const std::string& raw)
{
    std::string json = "\"";
    for (char c : toutf8(raw)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            json += escape;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

// A JSON list of the texts, each a string.
std::string jsonlist(const std::vector<std::string>& texts)
{
    std::string json = "[";
    for (const std::string& text : texts)
        json += (json.size() > 1 ? "," : "") + jsonstring(text);
    return json + "]";
}

// Quarter notes a minute for a tempo in microseconds per quarter note, to
// two decimals without trailing zeros: "120", "93.75", "133.33".
std::string bpm(std::int32_t msperbeat)
{
    if (msperbeat <= 0)
        return "0";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 60000000.0 / msperbeat);
    std::string number = text;
    number.erase(number.find_last_not_of('0') + 1);
    if (number.back() == '.')
        number.pop_back();
    return number;
}

// "C major", "F# minor": sharps above 0, flats below.
std::string keyname(std::int16_t sharpsflats, std::int16_t minor)
{
    static const char* const major[15] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                          "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
    static const char* const minors[15] = {"Ab", "Eb", "Bb", "F",  "C",  "G",  "D", "A",
                                           "E",  "B",  "F#", "C#", "G#", "D#", "A#"};
    // The reader passes -7 to 7 only.
    const int index = std::clamp<int>(sharpsflats, -7, 7) + 7;
    return std::string(minor ? minors[index] : major[index]) + (minor ? " minor" : " major");
}

// Adds `value` to `values` unless it repeats the last one: a list of changes.
void addchange(std::vector<std::string>& values, const std::string& value)
{
    if (values.empty() || values.back() != value)
        values.push_back(value);
}

// What one track holds.
struct Track {
    std::int16_t number = 0;
    std::string name; // as in the file
    bool named = false;
    long long events = 0;
    long long notes = 0;
    std::uint64_t end = 0; // ticks
    std::int64_t endmillis = 0;
    std::uint16_t channels = 0;                                  // bit c: a message on channel c
    std::vector<std::pair<std::int16_t, std::int16_t>> programs; // channel, program; in order of first use
};

// The text events of karaoke files (.kar) that carry the words: those not
// starting with '@', which begin the file's tags ("@KMIDI KARAOKE FILE",
// "@T" for the title and the like).
bool iskaraoketag(std::uint16_t length, const unsigned char* data)
{
    return length > 0 && data && data[0] == '@';
}

// One pass over a file: the tracks' figures, the file's facts and its tempo map.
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
        std::fprintf(stderr, "smfinfo: %s: warning: %s\n", filename() ? toutf8(filename()).c_str() : "", message);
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
    void metaeventfile(std::int16_t type, std::FILE*, std::int32_t, std::int32_t) override
    {
        // Text too long for the reader's buffer: counted, not shown.
        if (type == 0x05)
            ++lyrics_;
        else if (type == 0x06)
            ++markers_;
    }
    void textevent(std::int16_t type, std::uint16_t length, const char*, const unsigned char* data) override
    {
        const std::string text = data ? std::string(reinterpret_cast<const char*>(data), length) : std::string();
        if (type == 0x01) {
            if (text.compare(0, 2, "@K") == 0)
                karaoke_ = true;
            if (!iskaraoketag(length, data))
                ++karaoketext_;
        } else if (type == 0x02 && !hascopyright_) {
            hascopyright_ = true;
            copyright_ = text;
        } else if (type == 0x05) {
            ++lyrics_;
        } else if (type == 0x06) {
            ++markers_;
        }
        if (type != 0x03 || tracks_.empty() || tracks_.back().named || !data)
            return;
        tracks_.back().named = true;
        tracks_.back().name = text;
    }
    void timesignature(std::int16_t numerator, std::int16_t denominator, std::int16_t, std::int16_t) override
    {
        addchange(timesignatures_, std::to_string(numerator) + "/" + std::to_string(denominator));
    }
    void tempo(std::int32_t msperbeat) override
    {
        if (!tracks_.empty())
            map_.addtempo(mapped(tracks_.back().end), msperbeat);
        if (tempos_ == 0) {
            firsttempo_ = slowest_ = fastest_ = msperbeat;
        } else {
            slowest_ = std::max(slowest_, msperbeat);
            fastest_ = std::min(fastest_, msperbeat);
        }
        ++tempos_;
    }
    void keysignature(std::int16_t sharpsflats, std::int16_t minor) override
    {
        addchange(keysignatures_, keyname(sharpsflats, minor));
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
                track.endmillis = map_.nearestmillis(mapped(track.end));
    }

    // The summary on standard output.
    void print(const char* name) const
    {
        // The count as the header holds it, though the reader reads no track
        // for a count of 32768 or more.
        std::printf("%s: format %d, %s, %s, duration %s\n", printable(name).c_str(), format_,
                    plural(static_cast<std::uint16_t>(ntracks_), "track").c_str(), division().c_str(),
                    clock(duration()).c_str());
        std::string names;
        if (!title().empty())
            names = "title \"" + printable(title()) + "\"";
        if (hascopyright_)
            names += (names.empty() ? "" : ", ") + std::string("copyright \"") + printable(copyright_) + "\"";
        if (!names.empty())
            std::printf("  %s\n", names.c_str());
        std::string tempotext = "tempo " + bpm(tempos_ ? firsttempo_ : TempoMap::defaulttempo) + " bpm";
        if (tempos_ == 0)
            tempotext += " (none given)";
        else if (slowest_ != fastest_)
            tempotext += ", " + bpm(slowest_) + " to " + bpm(fastest_) + " bpm";
        std::printf("  %s; %s; %s\n", tempotext.c_str(), listed("time signature", timesignatures_).c_str(),
                    listed("key signature", keysignatures_).c_str());
        std::printf("  %s, %s\n", plural(lyrics(), "lyric event").c_str(), plural(markers_, "marker").c_str());
        for (const Track& track : tracks_)
            printtrack(track);
    }

    // The same facts as one JSON object on one line.
    void printjson(const char* name) const
    {
        std::string json = "{\"file\":" + jsonstring(name) + ",\"format\":" + std::to_string(format_) +
                           ",\"tracks\":" + std::to_string(static_cast<std::uint16_t>(ntracks_));
        if (!map_.smpte()) {
            json += ",\"ticksperquarter\":" + std::to_string(unitsperbeat_);
        } else {
            json +=
                ",\"framespersecond\":" + framerate() + ",\"ticksperframe\":" + std::to_string(unitsperbeat_ & 0xFF);
        }
        json += ",\"durationms\":" + std::to_string(duration());
        json += ",\"title\":" + (title().empty() ? std::string("null") : jsonstring(title()));
        json += ",\"copyright\":" + (hascopyright_ ? jsonstring(copyright_) : std::string("null"));
        json += ",\"tempo\":{\"firstbpm\":" + bpm(tempos_ ? firsttempo_ : TempoMap::defaulttempo) +
                ",\"slowestbpm\":" + bpm(tempos_ ? slowest_ : TempoMap::defaulttempo) +
                ",\"fastestbpm\":" + bpm(tempos_ ? fastest_ : TempoMap::defaulttempo) +
                ",\"changes\":" + std::to_string(tempos_) + "}";
        json += ",\"timesignatures\":" + jsonlist(timesignatures_);
        json += ",\"keysignatures\":" + jsonlist(keysignatures_);
        json += ",\"lyrics\":" + std::to_string(lyrics()) + ",\"markers\":" + std::to_string(markers_);
        json += ",\"tracklist\":[";
        for (const Track& track : tracks_) {
            json += &track == &tracks_.front() ? "" : ",";
            json += "{\"number\":" + std::to_string(track.number) +
                    ",\"name\":" + (track.named ? jsonstring(track.name) : std::string("null")) +
                    ",\"events\":" + std::to_string(track.events) + ",\"notes\":" + std::to_string(track.notes) +
                    ",\"endtick\":" + std::to_string(track.end) + ",\"endms\":" + std::to_string(track.endmillis) +
                    ",\"channels\":[";
            const char* separator = "";
            for (int channel = 0; channel < 16; ++channel) {
                if (track.channels >> channel & 1) {
                    json += separator + std::string("{\"channel\":") + std::to_string(channel + 1) +
                            ",\"instruments\":" + jsonlist(instruments(track, channel)) + "}";
                    separator = ",";
                }
            }
            json += "]}";
        }
        std::printf("%s]}\n", json.c_str());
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
            tracks_.back().endmillis = map_.nearestmillis(mapped(tracks_.back().end));
            map_.clear();
        }
    }

    std::int64_t duration() const
    {
        std::int64_t duration = 0;
        for (const Track& track : tracks_)
            duration = format_ == 2 ? duration + track.endmillis : std::max(duration, track.endmillis);
        return duration;
    }

    // The first track's name, "" when it has none.
    std::string title() const { return !tracks_.empty() && tracks_.front().named ? tracks_.front().name : ""; }

    // Lyric events, and in a karaoke file the text events that carry its words.
    long long lyrics() const { return lyrics_ + (karaoke_ ? karaoketext_ : 0); }

    std::string framerate() const
    {
        int fps = -(unitsperbeat_ >> 8);
        return fps == 29 ? "29.97" : std::to_string(fps);
    }

    std::string division() const
    {
        if (!map_.smpte())
            return plural(unitsperbeat_, "tick") + " per quarter note";
        return framerate() + " frames per second, " + plural(unitsperbeat_ & 0xFF, "tick") + " per frame";
    }

    // "time signature 4/4, 3/4", or "no time signature".
    static std::string listed(const char* what, const std::vector<std::string>& values)
    {
        if (values.empty())
            return std::string("no ") + what;
        std::string text = what;
        const char* separator = " ";
        for (const std::string& value : values) {
            text += separator + value;
            separator = ", ";
        }
        return text;
    }

    // The instruments of a channel of the track, in order of first use: "Drums" for the drum channel.
    static std::vector<std::string> instruments(const Track& track, int channel)
    {
        if (channel == GeneralMidi::drumchannel)
            return {GeneralMidi::channel(channel)};
        std::vector<std::string> names;
        for (const auto& [used, program] : track.programs) {
            if (used == channel)
                names.push_back(GeneralMidi::instrument(program));
        }
        return names;
    }

    void printtrack(const Track& track) const
    {
        std::string line = "  track " + std::to_string(track.number);
        if (track.named)
            line += " \"" + printable(track.name) + "\"";
        line += ": " + plural(track.events, "event") + ", " + plural(track.notes, "note") + ", ends at tick " +
                std::to_string(track.end) + " (" + clock(track.endmillis) + ")";
        for (int channel = 0; channel < 16; ++channel) {
            if (!(track.channels >> channel & 1))
                continue;
            line += "; channel " + std::to_string(channel + 1);
            const char* separator = ": ";
            for (const std::string& name : instruments(track, channel)) {
                line += separator + name;
                separator = ", ";
            }
        }
        std::printf("%s\n", line.c_str());
    }

    TempoMap map_;
    std::vector<Track> tracks_;
    std::bitset<16 * 256> programsseen_; // of the current track, by channel and program
    std::string problem_;
    std::string copyright_; // the first copyright notice, as in the file
    bool hascopyright_ = false;
    std::vector<std::string> timesignatures_; // "4/4", each change unless it repeats the one before
    std::vector<std::string> keysignatures_;  // "C major", likewise
    long long tempos_ = 0;                    // tempo events
    std::int32_t firsttempo_ = 0;             // microseconds per quarter note, of the first tempo event
    std::int32_t slowest_ = 0;
    std::int32_t fastest_ = 0;
    long long lyrics_ = 0;      // lyric events, FF 05
    long long markers_ = 0;     // marker events, FF 06
    long long karaoketext_ = 0; // text events, FF 01, that are no karaoke tag
    bool karaoke_ = false;      // a text event "@K...", the mark of a karaoke file
};

} // namespace

int main(int argc, char** argv)
{
    if (!startprogram(argc, argv))
        return 1;
    bool json = false;
    std::vector<std::string> names;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (options && (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0)) {
            std::printf("%s", usagetext);
            return 0;
        } else if (options && std::strcmp(arg, "--version") == 0) {
            std::printf("%s\n", versiontext);
            return 0;
        } else if (options && std::strcmp(arg, "--json") == 0) {
            json = true;
        } else if (options && std::strcmp(arg, "--") == 0) {
            options = false;
        } else {
            // Any other argument is a file name, as it always was, "-x.mid" too.
            // A pattern the shell left (Windows) stands for its files; one
            // that matches nothing is reported as the missing file it names.
            std::vector<std::string> matches = sourcenames(arg);
            if (matches.empty())
                names.push_back(arg);
            names.insert(names.end(), matches.begin(), matches.end());
        }
    }
    if (names.empty()) {
        std::printf("usage: smfinfo file.mid ...\n");
        return 1;
    }
    int status = 0;
    for (const std::string& text : names) {
        const char* name = text.c_str();
        FileSummary summary(name);
        std::string problem;
        if (!summary.filehandle())
            problem = std::strerror(errno);
        else if (!summary.readmidi())
            problem = summary.problem().empty() ? "cannot be read" : summary.problem();
        if (!problem.empty()) {
            std::fprintf(stderr, "smfinfo: %s: %s\n", toutf8(name).c_str(), problem.c_str());
            if (json)
                std::printf("{\"file\":%s,\"error\":%s}\n", jsonstring(name).c_str(), jsonstring(problem).c_str());
            status = 1;
            continue;
        }
        if (json)
            summary.printjson(name);
        else
            summary.print(name);
    }
    return status;
}
