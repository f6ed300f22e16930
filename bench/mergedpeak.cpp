// Reads a file with a MergedReader, all tracks merged in time order, and
// prints what the process held while doing so: the resident memory after
// each quarter of the track data and the peak, beside the file size. Memory
// must not grow with the file: one window per track, nothing per event.
//   mergedpeak file.mid
// bench/merged.sh runs it over the benchmark inputs of genmidi. One run
// (Release, Linux; kB resident after each quarter of the data, then the peak
// the kernel reports):
//
//   input         MB tracks     events   kB@25%   kB@50%   kB@75%  kB@100%  peak_kB
//   band         8.0     16    2326775     2652     2868     2868     2868     2716
//   dense       59.9    255   19975911     2912     3128     3128     3128     3040
//   long        10.0      8      11948     2644     2860     2860     2860     2780
//
// About 3 MB whatever the size, most of it the program and the C library;
// the 255 windows of dense add its 0.26 MB.
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

#include "smfkit/mergedreader.h"

namespace {

// Resident memory now, in kB (Linux), or -1.
long residentkb()
{
    long kb = -1;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "VmRSS:", 6) == 0)
                std::sscanf(line + 6, "%ld", &kb);
        std::fclose(status);
    }
    return kb;
}

class Counter : public MergedReader {
public:
    using MergedReader::MergedReader;
    void deltatime(std::uint32_t) override { ++events_; }
    void progress(std::int16_t percent) override
    {
        if (percent >= next_ && next_ <= 100) {
            resident_[next_ / 25 - 1] = residentkb();
            next_ += 25;
        }
    }
    long events_ = 0;
    long resident_[4] = {-1, -1, -1, -1};

private:
    int next_ = 25;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mergedpeak file.mid\n");
        return 1;
    }
    Counter counter(argv[1]);
    // every controller, meta event and system exclusive message generically
    counter.options_ = MidiReader::optcontrolchange | MidiReader::optgenericmeta | MidiReader::optnoresets;
    if (!counter.readmidi())
        return 1;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%9.1f %6d %10ld %8ld %8ld %8ld %8ld %8ld\n", counter.midilength() / 1e6, counter.trackcount(),
                counter.events_, counter.resident_[0], counter.resident_[1], counter.resident_[2], counter.resident_[3],
                static_cast<long>(usage.ru_maxrss));
    return 0;
}
