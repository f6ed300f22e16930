#include "smfkit/miditrack.h"

#include <algorithm>
#include <cstring>

namespace {

// The size an event's bytes have when the first of them tell it and it is
// at most three, or -1: such an event is held inline, its size implied.
int inlinesize(std::uint8_t status, const unsigned char* bytes, std::uint32_t size)
{
    int implied;
    if (status < 0xF0)
        implied = 2 - ((status & 0xE0) == 0xC0);
    else if (status == 0xFF)
        implied = size >= 2 && bytes[1] <= 1 ? 2 + bytes[1] : -1;
    else if (status == 0xF0 || status == 0xF7)
        implied = size >= 1 && bytes[0] <= 2 ? 1 + bytes[0] : -1;
    else if (status == 0xF2)
        implied = 2;
    else if (status == 0xF1 || status == 0xF3)
        implied = 1;
    else
        implied = 0;
    return implied == static_cast<int>(size) ? implied : -1;
}

} // namespace

std::uint32_t MidiTrack::poolword(std::uint32_t offset) const
{
    std::uint32_t value;
    std::memcpy(&value, pool_.data() + offset, sizeof value);
    return value;
}

std::int64_t MidiTrack::recordtick(const Record& record) const
{
    const std::uint32_t high = record.ref & pooled ? poolword(record.ref & ~pooled) : record.ref;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(high) << 32 | record.ticklow);
}

void MidiTrack::setrecordtick(Record& record, std::int64_t tick)
{
    const std::uint64_t t = tick < 0 ? 0 : static_cast<std::uint64_t>(tick);
    record.ticklow = static_cast<std::uint32_t>(t);
    const std::uint32_t high = static_cast<std::uint32_t>(t >> 32) & ~pooled;
    if (record.ref & pooled)
        std::memcpy(pool_.data() + (record.ref & ~pooled), &high, sizeof high);
    else
        record.ref = high;
}

MidiTrack::Record MidiTrack::makerecord(const MidiEvent& event)
{
    Record record{};
    record.status = event.status();
    const unsigned char* bytes = event.bytes();
    const std::uint32_t size = event.size();
    if (inlinesize(record.status, bytes, size) >= 0) {
        if (size)
            std::memcpy(record.data, bytes, size);
    } else {
        const std::uint32_t offset = static_cast<std::uint32_t>(pool_.size());
        // An event taken from this track points into the pool, which may move as it grows.
        const bool own = size && bytes >= pool_.data() && bytes < pool_.data() + pool_.size();
        const std::size_t from = own ? static_cast<std::size_t>(bytes - pool_.data()) : 0;
        pool_.resize(pool_.size() + 8 + size);
        std::memcpy(pool_.data() + offset + 4, &size, sizeof size);
        if (size)
            std::memcpy(pool_.data() + offset + 8, own ? pool_.data() + from : bytes, size);
        record.ref = offset | pooled;
    }
    setrecordtick(record, event.tick());
    return record;
}

MidiEvent MidiTrack::event(std::size_t index) const
{
    const Record& record = records_[index];
    if (record.ref & pooled) {
        const std::uint32_t offset = record.ref & ~pooled;
        return MidiEvent::raw(recordtick(record), record.status, pool_.data() + offset + 8, poolword(offset + 4), true);
    }
    // Inline: the size follows from the bytes, as when it was stored.
    std::uint32_t size = 0;
    while (size <= 3 && inlinesize(record.status, record.data, size) < 0)
        ++size;
    return MidiEvent::raw(recordtick(record), record.status, record.data, size);
}

std::size_t MidiTrack::insert(const MidiEvent& event)
{
    const std::int64_t tick = event.tick();
    const auto at = std::upper_bound(records_.begin(), records_.end(), tick,
                                     [this](std::int64_t t, const Record& r) { return t < recordtick(r); });
    std::size_t index = static_cast<std::size_t>(at - records_.begin());
    // The end of track stays the last event, moved on to the new event's tick if need be.
    if (index == records_.size() && index > 0 && !event.isendoftrack() && this->event(index - 1).isendoftrack()) {
        --index;
        if (tick > recordtick(records_[index]))
            setrecordtick(records_[index], tick);
    }
    const Record record = makerecord(event);
    records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(index), record);
    return index;
}

void MidiTrack::append(const MidiEvent& event)
{
    const Record record = makerecord(event);
    records_.push_back(record);
}

void MidiTrack::replace(std::size_t index, const MidiEvent& event)
{
    // The old bytes stay in the pool unreferenced; the event may be a view of them.
    const Record record = makerecord(event);
    records_[index] = record;
}

void MidiTrack::settick(std::size_t index, std::int64_t tick)
{
    setrecordtick(records_[index], tick);
}

void MidiTrack::erase(std::size_t first, std::size_t last)
{
    if (last > records_.size())
        last = records_.size();
    if (first >= last)
        return;
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(first),
                   records_.begin() + static_cast<std::ptrdiff_t>(last));
}

void MidiTrack::sort()
{
    if (sorted())
        return;
    std::stable_sort(records_.begin(), records_.end(),
                     [this](const Record& a, const Record& b) { return recordtick(a) < recordtick(b); });
}

int MidiTrack::sorted() const
{
    for (std::size_t i = 1; i < records_.size(); ++i) {
        if (recordtick(records_[i]) < recordtick(records_[i - 1]))
            return 0;
    }
    return 1;
}

void MidiTrack::clear()
{
    records_.clear();
    pool_.clear();
}

void MidiTrack::shrink()
{
    // A copy of the table costs its size once more: only worth it for real slack.
    if (records_.capacity() - records_.size() > records_.size() / 8)
        records_.shrink_to_fit();
    if (pool_.capacity() - pool_.size() > pool_.size() / 8)
        pool_.shrink_to_fit();
}

std::size_t MidiTrack::memory() const
{
    return records_.capacity() * sizeof(Record) + pool_.capacity();
}
