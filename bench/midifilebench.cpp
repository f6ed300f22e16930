// Loads a file into a MidiFile and saves it, `runs` times, and prints on one
// line: events, seconds of the fastest load, of the fastest save, the bytes
// the tracks hold per event, and the peak resident memory in MB.
//   midifilebench IN OUT [runs]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "smfkit/midifile.h"

namespace {

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: midifilebench IN OUT [runs]\n");
        return 2;
    }
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    double load = 1e30;
    double save = 1e30;
    std::size_t events = 0;
    std::size_t memory = 0;
    for (int i = 0; i < runs; ++i) {
        MidiFile file;
        auto start = std::chrono::steady_clock::now();
        if (!file.load(argv[1]))
            return 1;
        double t = since(start);
        load = t < load ? t : load;
        start = std::chrono::steady_clock::now();
        if (!file.save(argv[2]))
            return 1;
        t = since(start);
        save = t < save ? t : save;
        events = file.nevents();
        memory = 0;
        for (const MidiTrack& track : file.tracks())
            memory += track.memory();
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%zu %.3f %.3f %.1f %.1f\n", events, load, save, events ? static_cast<double>(memory) / events : 0.0,
                usage.ru_maxrss / 1024.0);
    return 0;
}
