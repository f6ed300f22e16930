// Prints the number of events in a MIDI file (one per delta time read).
#include <cstdio>

#include "smfkit/midireader.h"

namespace {

class Counter : public MidiReader {
public:
    explicit Counter(const char* name) : MidiReader(name, nullptr, readmode)
    {
        options_ = optcontrolchange | optgenericmeta | optnoresets;
    }
    void deltatime(std::uint32_t) override { ++events_; }
    long events_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    Counter counter(argv[1]);
    if (!counter.readmidi())
        return 1;
    std::printf("%ld\n", counter.events_);
    return 0;
}
