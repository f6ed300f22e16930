// MidiFile target: load the input from memory, edit it (an insert, an
// erase, a change in place, a sort), save it, and load the saved bytes
// again; the second load must succeed with every event of the first save,
// and saving it again must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "smfkit/midifile.h"

namespace {

class QuietFile : public MidiFile {
public:
    void error(const char*) const override {}
    void warning(const char*) const override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QuietFile file;
    file.load(std::vector<unsigned char>(data, data + size));
    file.notes();
    for (std::size_t t = 0; t < file.ntracks(); ++t) {
        MidiTrack& track = file.track(t);
        track.insert(MidiEvent::noteon(static_cast<std::int64_t>(size), 1, 60, 100));
        if (track.size() > 2) {
            MidiEvent event = track.event(1);
            event.settick(event.tick() + 7);
            event.setdata1(61);
            track.replace(1, event);
            track.erase(0);
        }
        track.sort();
    }
    std::vector<unsigned char> saved;
    if (!file.save(saved))
        std::abort();
    QuietFile again;
    if (!again.load(saved) || again.ntracks() != file.ntracks())
        std::abort();
    std::vector<unsigned char> resaved;
    if (!again.save(resaved) || resaved != saved)
        std::abort();
    again.merged();
    return 0;
}
