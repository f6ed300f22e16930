#ifndef SMFKIT_MIDITRACK_H
#define SMFKIT_MIDITRACK_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "smfkit/midievent.h"

// The events of one track of a MidiFile, each at an absolute tick
// (smfkit/midievent.h tells what an event holds).
//
// Events are held compactly: 12 bytes an event whose bytes after the status
// take at most three (every channel message, most meta events such as the
// end of track); a longer event keeps its bytes in the track's byte pool,
// which also serves the tick's high bits, so 12 bytes in the table plus 8
// and its bytes in the pool. event() therefore returns a value; an event's
// bytes it points to stay valid until the track is changed.
//
// A loaded track is in tick order, events of one tick in file order.
// insert() keeps that order; replace() and settick() change an event in
// place and may leave the track out of order, which sort() repairs
// (stably: events of one tick keep their order). Saving writes the events
// in their order whatever their ticks (a tick before the previous event's
// counts as the same tick), so sort a track after free editing.
class MidiTrack {
public:
    std::size_t size() const { return records_.size(); }
    int empty() const { return records_.empty() ? 1 : 0; }
    // Event `index` (below size()).
    MidiEvent event(std::size_t index) const;
    MidiEvent operator[](std::size_t index) const { return event(index); }
    // The tick and status of event `index`, without building the event.
    std::int64_t tick(std::size_t index) const { return recordtick(records_[index]); }
    std::uint8_t status(std::size_t index) const { return records_[index].status; }
    // The tick of the last event, 0 for an empty track.
    std::int64_t endtick() const { return records_.empty() ? 0 : tick(records_.size() - 1); }

    // Inserts `event` after every event at its tick or earlier (the track
    // being in order), but before an end of track that ends the track, which
    // moves on to the event's tick when it lay before; its index.
    std::size_t insert(const MidiEvent& event);
    // Adds `event` at the end, whatever its tick.
    void append(const MidiEvent& event);
    // Replaces event `index` by `event`, at the same index.
    void replace(std::size_t index, const MidiEvent& event);
    // Moves event `index` to `tick`, at the same index.
    void settick(std::size_t index, std::int64_t tick);
    // Removes event `index`, or the events from `first` up to `last`.
    void erase(std::size_t index) { erase(index, index + 1); }
    void erase(std::size_t first, std::size_t last);
    // Removes every event for which `remove(event)` is true, keeping the
    // order of the rest; the number removed. One pass over the track.
    template <class Predicate>
    std::size_t removeif(Predicate remove);
    // Restores tick order, stably.
    void sort();
    // 1 when the events are in tick order.
    int sorted() const;
    void clear();

    // Reserves room for `count` events in the table.
    void reserve(std::size_t count) { records_.reserve(count); }
    // Gives back the room the table does not use.
    void shrink();
    // The bytes held: the event table and the pool.
    std::size_t memory() const;

private:
    // One event: the low 32 bits of its tick, its status, up to three bytes
    // after the status inline, and either the high 31 bits of the tick or
    // (top bit set) the offset of its entry in the pool: the high tick bits
    // (4 bytes), the size (4 bytes) and the bytes.
    struct Record {
        std::uint32_t ticklow;
        std::uint8_t status;
        std::uint8_t data[3];
        std::uint32_t ref;
    };
    static constexpr std::uint32_t pooled = 0x80000000u;

    std::int64_t recordtick(const Record& record) const;
    // A record for `event`, its long bytes added to the pool.
    Record makerecord(const MidiEvent& event);
    void setrecordtick(Record& record, std::int64_t tick);
    std::uint32_t poolword(std::uint32_t offset) const;

    std::vector<Record> records_;
    std::vector<unsigned char> pool_;
};

template <class Predicate>
std::size_t MidiTrack::removeif(Predicate remove)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (!remove(event(i)))
            records_[kept++] = records_[i];
    }
    const std::size_t removed = records_.size() - kept;
    records_.resize(kept);
    return removed;
}

#endif
