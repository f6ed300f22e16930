#ifndef SMFKIT_TESTS_FILTERRUN_H
#define SMFKIT_TESTS_FILTERRUN_H

// Runs the library's filters on bytes held in memory, and records files with
// every event stamped with its track and tick.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "smfkit/mergedreader.h"
#include "smfkit/midiwriter.h"
#include "tests/recorder.h"
#include "tests/smfbytes.h"

// The output of a `Filter` (MidiFilter, MergedFilter or a subclass) reading
// `source`; `setup` prepares the filter, `result` receives readmidi()'s.
template <class Filter, class Setup>
Bytes filterbytes(const Bytes& source, Setup setup, int* result = nullptr)
{
    TempFile in(source);
    TempFile out;
    int merged;
    {
        MidiWriter writer(out.name());
        Filter filter(in.name(), &writer);
        setup(filter);
        merged = filter.readmidi();
        writer.close();
    }
    if (result)
        *result = merged;
    return out.contents();
}

template <class Filter>
Bytes filterbytes(const Bytes& source, int* result = nullptr)
{
    return filterbytes<Filter>(source, [](Filter&) {}, result);
}

// Channel map entries to change: {source channel, output channel}.
using ChannelMapChanges = std::vector<std::pair<int, int>>;

// The output of a `Filter` with the option word `options` and the map entries changed.
template <class Filter>
Bytes mappedbytes(const Bytes& source, std::uint16_t options, const ChannelMapChanges& map, int* result)
{
    return filterbytes<Filter>(
        source,
        [&](Filter& filter) {
            filter.options_ = options;
            for (const auto& entry : map)
                filter.channelmap_[entry.first] = static_cast<std::int16_t>(entry.second);
        },
        result);
}

// readmidi() of `reader` stamping every event: the calls without progress
// reports, then "=result". Controllers reach controlchange.
template <class Reader>
Calls recordwith(Reader& reader, std::uint16_t options)
{
    reader.options_ = options;
    reader.controllers = false;
    reader.stamps = true;
    return readcalls(reader);
}

// The stamped calls of a MergedReader on the bytes.
inline Calls recordmerged(const Bytes& bytes, std::uint16_t options = 0)
{
    TempFile file(bytes);
    RecorderOn<MergedReader> reader(file.name());
    return recordwith(reader, options);
}

// The stamped calls of the plain reader on the bytes.
inline Calls recordplain(const Bytes& bytes, std::uint16_t options = 0)
{
    TempFile file(bytes);
    Recorder reader(file.name());
    return recordwith(reader, options);
}

#endif
