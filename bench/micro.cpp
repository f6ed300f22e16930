// Micro-benchmarks of the hot paths: the event parser over a window of
// events, the writer's encoders, and the merge's track selection.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "smfkit/midireader.h"
#include "smfkit/midiwriter.h"
#include "smfkit/trackselection.h"

namespace {

// A file of one track holding `events` note messages in running status.
std::FILE* notefile(int events)
{
    std::vector<unsigned char> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
    std::vector<unsigned char> track = {0x00, 0x90, 0x3C, 0x40};
    for (int i = 1; i < events; ++i) {
        track.push_back(static_cast<unsigned char>(i & 3));
        track.push_back(static_cast<unsigned char>(0x30 + (i & 15)));
        track.push_back(static_cast<unsigned char>(i & 1 ? 0x40 : 0x00));
    }
    std::size_t length = track.size();
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<unsigned char>(length >> shift));
    bytes.insert(bytes.end(), track.begin(), track.end());
    std::FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    return file;
}

class Sink : public MidiReader {
public:
    explicit Sink(std::FILE* file) : MidiReader(nullptr, file, readmode)
    {
        options_ = optcontrolchange | optgenericmeta | optnoresets;
    }
    void noteon(std::int16_t, std::int16_t note, std::int16_t) override { sum_ += note; }
    void noteoff(std::int16_t, std::int16_t note, std::int16_t) override { sum_ += note; }
    long sum_ = 0;
};

void readevents(benchmark::State& state)
{
    const int events = 100000;
    std::FILE* file = notefile(events);
    for (auto _ : state) {
        Sink reader(file);
        reader.seek(22);
        std::int32_t end = reader.midilength();
        while (reader.midipos() < end) {
            reader.readvarlen();
            if (!reader.readevent(end))
                break;
        }
        benchmark::DoNotOptimize(reader.sum_);
    }
    state.SetItemsProcessed(state.iterations() * events);
    std::fclose(file);
}
BENCHMARK(readevents);

void writeencoders(benchmark::State& state)
{
    const int events = 100000;
    for (auto _ : state) {
        // The null device keeps the disk out of the figure.
        MidiWriter writer("/dev/null");
        writer.writeheader(0, 1, 96);
        writer.begintrack();
        for (int i = 0; i < events; ++i) {
            writer.deltatime(static_cast<std::uint32_t>(i & 7));
            switch (i & 3) {
            case 0: writer.noteon(0, static_cast<std::int16_t>(i & 127), 64); break;
            case 1: writer.noteoff(0, static_cast<std::int16_t>(i & 127), 0); break;
            case 2: writer.controlchange(1, 7, static_cast<std::int16_t>(i & 127)); break;
            default: writer.pitchbend(2, static_cast<std::uint16_t>(i & 0x3FFF)); break;
            }
        }
        writer.endtrack();
    }
    state.SetItemsProcessed(state.iterations() * events);
}
BENCHMARK(writeencoders);

// The merge's selection over state.range(0) tracks, as in the dense input:
// every track one to three ticks apart, several due at each tick.
// state.range(1) 0 restarts every scan at track 0, for comparison.
void selecttracks(benchmark::State& state)
{
    const bool resume = state.range(1) != 0;
    const auto tracks = static_cast<std::int16_t>(state.range(0));
    std::mt19937 random(1);
    std::vector<std::int64_t> times(static_cast<std::size_t>(tracks));
    for (std::int64_t& t : times)
        t = random() % 3;
    TrackSelection selection;
    selection.reset(times.data(), tracks);
    std::int64_t lasttime = 0;
    std::int16_t s = 0;
    for (auto _ : state) {
        s = selection.select(lasttime, resume ? s : 0);
        lasttime = times[static_cast<std::size_t>(s)];
        times[static_cast<std::size_t>(s)] += random() % 4 == 0 ? 1 + random() % 2 : 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(selecttracks)->Args({16, 1})->Args({255, 1})->Args({16, 0})->Args({255, 0});

} // namespace

BENCHMARK_MAIN();
