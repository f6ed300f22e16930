// Prints what a Standard MIDI File holds: its header, then one line per
// track with its name, its number of events and notes and where it ends.
//
//     smfinfo song.mid

#include <cstdint>
#include <cstdio>
#include <string>

#include "smfkit/midireader.h"

namespace {

class TrackSummary : public MidiReader {
public:
    explicit TrackSummary(const char* name) : MidiReader(name, nullptr, 0) {}

    void header(std::int16_t format, std::int16_t ntracks, std::int16_t division) override
    {
        std::printf("format %d, %d track%s, %d ticks per quarter note\n", format, ntracks, ntracks == 1 ? "" : "s",
                    division);
    }
    void trackstart(std::int16_t, std::uint32_t, std::int16_t) override
    {
        events_ = 0;
        notes_ = 0;
        name_.clear();
    }
    void trackdone(std::int16_t track) override
    {
        std::printf("track %d: %ld events, %ld notes, ends at tick %ld", track, events_, notes_,
                    static_cast<long>(abstime_));
        if (!name_.empty())
            std::printf(", named \"%s\"", name_.c_str());
        std::printf("\n");
    }
    void deltatime(std::uint32_t) override { ++events_; }
    void textevent(std::int16_t type, std::uint16_t length, const char*, const unsigned char* data) override
    {
        if (type == 0x03 && name_.empty() && data)
            name_.assign(reinterpret_cast<const char*>(data), length);
    }
    void noteon(std::int16_t, std::int16_t, std::int16_t) override { ++notes_; }

private:
    long events_ = 0;
    long notes_ = 0;
    std::string name_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: smfinfo file.mid\n");
        return 1;
    }
    TrackSummary summary(argv[1]);
    if (!summary.filehandle()) {
        std::perror(argv[1]);
        return 1;
    }
    return summary.readmidi() ? 0 : 1;
}
