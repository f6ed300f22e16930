#ifndef SMFKIT_TEMPOMAP_H
#define SMFKIT_TEMPOMAP_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Converts between ticks and time for a whole file: the division of its
// header and every tempo change of the file, whichever track holds it. The
// reader's own clock `millis_` cannot do that: it follows only the tempo
// events of the track being read, so in a format-1 file every track after
// the tempo track is timed at one tempo. Collect the map first (with a
// TempoReader, smfkit/temporeader.h, or addtempo() from a reader of your
// own), then convert any tick:
//
//     TempoMap map;
//     if (TempoReader("song.mid", &map).readmidi())
//         std::printf("%.3f s\n", map.seconds(reader.abstime_));
//
// The reader advances `abstime_` (and `millis_`) after deltatime() and
// before the event's handler: during deltatime() they still hold the previous
// event's tick, during the event's handler its own.
//
// The division is the header's word as the reader keeps it in
// `unitsperbeat_`. Positive: ticks per quarter note, and a tick lasts
// msperbeat / division microseconds at the tempo then in force (500000,
// 120 quarter notes a minute, before the first change). Negative: a time-code
// division, whose high byte is minus the frames per second (-24, -25, -29 or
// -30; -29 is 30 drop-frame, which runs at 29.97 frames per second) and whose
// low byte is the ticks per frame; a tick then has a fixed length and tempo
// changes do not matter. A division of 0, or 0 ticks per frame, gives no
// time: every tick is at time 0 (millis() and seconds() give 0) and no tick
// reaches a later time (tickat() and tickatseconds() give 0xFFFFFFFF). A
// default map has division 0 until setdivision() or a TempoReader sets one.
//
// Times are computed exactly: millis() is the elapsed time rounded down to a whole
// millisecond (nearestmillis() to the nearest one), with no rounding carried from one tempo change to the next.
// Ticks are absolute, counted from the start of the file (of the track for a
// format-2 file) like the reader's `abstime_`.
//
// Memory grows only with the number of tempo changes (one small record per
// change), never with the size of the file. A change added in tick order
// takes constant time; changes out of order are sorted once, by the first
// conversion after them, so that collecting the changes of many tracks one
// track after another stays fast. A map is a plain value: copy it. Several
// threads may convert with one map at once when nothing is added meanwhile
// and a conversion (or size()) has been made since the last addtempo().
class TempoMap {
public:
    // The tempo before the first change: microseconds per quarter note.
    static const std::int32_t defaulttempo = 500000;

    // A map for `division` without tempo changes.
    explicit TempoMap(std::int16_t division = 0) : division_(division) {}

    // Replaces the division; the tempo changes stay.
    void setdivision(std::int16_t division) { division_ = division; }
    std::int16_t division() const { return division_; }
    // 1 when the division is a time-code one (negative), 0 otherwise.
    int smpte() const { return division_ < 0 ? 1 : 0; }

    // From `tick` on the tempo is `msperbeat` microseconds per quarter note,
    // taken within 0 to 0xFFFFFF (what the file's three bytes can hold; 0
    // stops the clock). Changes may come in any order; a change at a tick
    // that already has one replaces it, as a later event of a file does.
    void addtempo(std::uint32_t tick, std::int32_t msperbeat);
    // Removes every tempo change; the division stays.
    void clear()
    {
        changes_.clear();
        sorted_ = true;
    }
    // The number of ticks that hold a tempo change.
    std::size_t size() const { return sorted().size(); }
    // The tempo in force at `tick`, microseconds per quarter note.
    std::int32_t tempoat(std::uint32_t tick) const;

    // The time of `tick` in whole milliseconds, rounded down.
    std::int64_t millis(std::uint32_t tick) const;
    // The time of `tick` in whole milliseconds, rounded to the nearest (a
    // half upwards): for showing a time, where a duration of 68 s should not
    // read 67.999.
    std::int64_t nearestmillis(std::uint32_t tick) const;
    // The time of `tick` in seconds.
    double seconds(std::uint32_t tick) const;
    // The first tick that millis() puts at or after `millis`: 0 for a time of
    // 0 or less, 0xFFFFFFFF when no tick reaches it (no time, or a stopped
    // clock). tickat(millis(t)) is the first tick of t's millisecond, t
    // itself when ticks last a millisecond or more.
    std::uint32_t tickat(std::int64_t millis) const;
    // The first tick that seconds() puts at or after `seconds`, as tickat()
    // does for milliseconds: 0 for 0 or less, 0xFFFFFFFF when no tick
    // reaches it.
    std::uint32_t tickatseconds(double seconds) const;

private:
    // The tempo from `tick` on, and the time at `tick` in units of
    // 1 / division microsecond.
    struct Change {
        std::uint32_t tick;
        std::int32_t msperbeat;
        std::int64_t units;
    };

    // The first tick at or after `target` units, which the last tick reaches.
    std::uint32_t tickatunits(std::int64_t target) const;
    // The time of `tick` in units of 1 / scale() microsecond.
    std::int64_t units(std::uint32_t tick) const;
    // Units per microsecond: the division; for a time-code division the
    // frames per second times the ticks per frame (30 frames for 29.97,
    // whose ticks then count 1001000 units instead of 1000000). 0: no time.
    std::int64_t scale() const;
    // The changes in tick order, one per tick, with their times.
    const std::vector<Change>& sorted() const;

    std::int16_t division_;
    // In tick order with their times while `sorted_` is set; otherwise in
    // the order added, sorted and timed by sorted().
    mutable std::vector<Change> changes_;
    mutable bool sorted_ = true;
};

#endif
