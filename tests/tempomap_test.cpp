/*
 * Checks tempo maps and the readers that fill them against times worked out by hand or by a second
 * method. Many tests run a table of cases: each builds a map from a division and a list of tempo
 * changes, then compares ticks, milliseconds and seconds in one direction or both. Others write
 * bytes to a temporary file, read it into a map through a quiet reader and query the result,
 * including for cut and altered files. One test recomputes event times from a recorded log of
 * reader calls, and another compares the map with the clock of a merged reader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "smfkit/mergedreader.h"
#include "smfkit/tempomap.h"
#include "smfkit/temporeader.h"
#include "tests/recorder.h"
#include "tests/smfbytes.h"

namespace {

using Changes = std::vector<std::pair<std::uint32_t, std::int32_t>>; // tick, microseconds per quarter note, as added
using Times = std::vector<std::pair<std::uint32_t, std::int64_t>>;   // tick, milliseconds

// The largest 32-bit tick. It serves as an input, to show that long products do not overflow, and
// as the expected answer of a search for a time that no tick reaches.
const std::uint32_t lasttick = 0xFFFFFFFF;

// A time-code division as the reader keeps it, signed.
std::int16_t timecode(int fps, int ticksperframe)
{
    // The division's high byte holds the negated frame rate, so the value must become negative as
    // 16 bits: 25 frames of 40 ticks is 0xE728, which is -6360.
    return static_cast<std::int16_t>(smptedivision(fps, ticksperframe));
}

// Changes are added in list order, not sorted by tick. The cases depend on this, because among
// changes at one tick the one added last wins.
TempoMap makemap(std::int16_t division, const Changes& changes)
{
    TempoMap map(division);
    for (const auto& change : changes)
        map.addtempo(change.first, change.second);
    return map;
}

// Gives two events, each with its own delta time, and so moves the track on by `delta + length`
// ticks. The next event's delta counts from the note's end.
Bytes note(std::uint32_t delta, std::uint32_t length)
{
    return cat({vlq(delta), {0x90, 0x3C, 0x40}, vlq(length), {0x80, 0x3C, 0x00}});
}

// Begins with a delta time of 0, so it adds an event to the track but no ticks.
const Bytes eot{0x00, 0xFF, 0x2F, 0x00};

// A TempoReader that keeps its reports to itself.
class QuietTempoReader : public TempoReader {
public:
    using TempoReader::TempoReader;
    // Replaces the base method, so it has to mark the failure itself; the tests of unreadable
    // files expect `readmidi()` to return 0.
    void error(const char*) override { failed_ = 1; }
    void warning(const char*) override {}
};

// readmidi() of a quiet TempoReader of `name` into `map`.
int readtempo(TempoMap& map, const char* name, std::int16_t track = 0)
{
    // The reader holds a pointer to the caller's map and lives only for this call. Track 0, the
    // default, is used for whole files; the format-2 test passes 1 or 2 to pick a single track.
    QuietTempoReader reader(name, &map, track);
    return reader.readmidi();
}

// Every event of a file with its tick and time, timed independently of the
// map: the events of all tracks merged by tick (lower track first, each
// track's own order kept) and the delta ticks summed at the tempo then in
// force, in floating point.
struct Timed {
    std::uint32_t tick;
    double millis;
};

// Takes the division as ticks per quarter note, so it does not suit time-code files. A tempo of 0
// would not be applied either, since 0 marks an event without a tempo.
std::vector<Timed> independenttimes(const char* name, double division)
{
    Recorder reader(name);
    EXPECT_EQ(reader.readmidi(), 1);
    struct Event {
        std::uint32_t tick;
        int track;
        // The event's position in the log, which keeps events of one track at one tick in file
        // order when sorting.
        std::size_t order;
        double tempo; // 0 for an event that is not a tempo change
    };
    std::vector<Event> events;
    int track = 0;
    std::uint32_t tick = 0;
    // Rebuilds the events from the logged calls. A track start sets the tick back to 0, each delta
    // time adds one event at the running tick, and a tempo call belongs to the event whose delta
    // time came just before it.
    for (const std::string& call : reader.calls) {
        unsigned value = 0;
        if (std::sscanf(call.c_str(), "trackstart %d", &track) == 1)
            tick = 0;
        else if (std::sscanf(call.c_str(), "deltatime %u", &value) == 1)
            events.push_back({tick += value, track, events.size(), 0});
        else if (std::sscanf(call.c_str(), "tempo %u", &value) == 1)
            events.back().tempo = value;
    }
    // Track comes before order in the key, so at equal ticks a higher track's tempo is applied
    // later and wins, the rule the map is expected to follow.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return std::tie(a.tick, a.track, a.order) < std::tie(b.tick, b.track, b.order);
    });
    std::vector<Timed> timed;
    double now = 0;
    // Microseconds per quarter note, despite the name; 500000 is the default that holds until the
    // first change.
    double msperbeat = 500000;
    std::uint32_t last = 0;
    for (const Event& event : events) {
        // The span up to an event is timed before that event's own tempo takes over. 96 ticks at
        // 500000 with division 96 give 96 * 500000 / 96 / 1000 = 500 ms.
        now += (event.tick - last) * msperbeat / division / 1000;
        last = event.tick;
        if (event.tempo > 0)
            msperbeat = event.tempo;
        timed.push_back({event.tick, now});
    }
    return timed;
}

} // namespace

TEST(TempoMap, TicksToTime)
{
    struct Case {
        const char* what;
        std::int16_t division;
        Changes changes;
        Times expected;
    };
    // Expected times are rounded down: tick 95 at the default tempo is 494.79 ms, so 494. In the
    // division 3 case each tick lasts a third of a millisecond and rounding at every change would
    // lose time, yet tick 3000 must give exactly 1000. Drop-frame runs at 30000/1001 frames a
    // second, so 2997 ticks of 100 to the frame last 999.999 ms and give 999.
    const Case cases[] = {
        {"default tempo", 96, {}, {{0, 0}, {1, 5}, {96, 500}, {192, 1000}, {768, 4000}}},
        {"one change", 96, {{96, 250000}}, {{95, 494}, {96, 500}, {192, 750}, {288, 1000}}},
        {"changes added out of order", 100, {{200, 1000000}, {100, 250000}},
         {{100, 500}, {150, 625}, {200, 750}, {300, 1750}}},
        {"equal ticks: the later added wins", 100, {{100, 250000}, {100, 1000000}}, {{100, 500}, {200, 1500}}},
        {"equal ticks out of order: the later added wins", 100,
         {{200, 250000}, {100, 1000000}, {200, 500000}, {100, 250000}}, {{100, 500}, {200, 750}, {300, 1250}}},
        {"a change at tick 0 replaces the default", 480, {{0, 600000}}, {{0, 0}, {480, 600}, {960, 1200}}},
        {"no rounding carried across changes", 3, {{0, 1000}, {1, 1000}, {2, 1000}, {4, 1000}},
         {{2, 0}, {3, 1}, {2999, 999}, {3000, 1000}}},
        {"tempo 0 stops the clock", 96, {{96, 0}, {192, 500000}}, {{96, 500}, {150, 500}, {192, 500}, {288, 1000}}},
        {"tempos below 0 are 0", 96, {{0, -5}}, {{96, 0}}},
        {"tempos above 24 bits are 0xFFFFFF", 1, {{0, 0x7FFFFFFF}}, {{1, 16777}, {lasttick, 72057589726183}}},
        {"last tick at the default tempo", 1, {}, {{lasttick, 2147483647500}}},
        {"25 frames of 40 ticks: a tick is a millisecond", timecode(25, 40), {{0, 1000000}},
         {{1, 1}, {25, 25}, {1000, 1000}, {123456, 123456}}},
        {"24 frames of 4 ticks", timecode(24, 4), {}, {{1, 10}, {95, 989}, {96, 1000}}},
        {"30 frames of 80 ticks", timecode(30, 80), {{100, 250000}}, {{2400, 1000}, {4800, 2000}}},
        {"30 drop-frame: 29.97 frames a second", timecode(29, 100), {}, {{2997, 999}, {3000, 1001}, {30000, 10010}}},
        {"division 0: no time", 0, {{0, 250000}}, {{1000, 0}, {lasttick, 0}}},
        {"0 ticks per frame: no time", timecode(25, 0), {}, {{1000, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempoMap map = makemap(c.division, c.changes);
        for (const auto& [tick, millis] : c.expected) {
            SCOPED_TRACE(tick);
            EXPECT_EQ(map.millis(tick), millis);
            // `millis()` drops the fraction and `seconds()` keeps it, so the latter must lie from
            // `millis` up to, but not including, `millis + 1`. The small allowance is for
            // floating-point error.
            EXPECT_GE(map.seconds(tick) * 1000, static_cast<double>(millis) - 1e-6);
            EXPECT_LT(map.seconds(tick) * 1000, static_cast<double>(millis) + 1);
        }
    }
    EXPECT_EQ(TempoMap(96).seconds(768), 4.0);
    EXPECT_EQ(TempoMap(timecode(25, 40)).seconds(1500), 1.5);
}

// The time to the nearest millisecond, a half upwards, computed as exactly
// as millis().
TEST(TempoMap, NearestMillis)
{
    struct Case {
        const char* what;
        std::int16_t division;
        Changes changes;
        Times expected;
    };
    // Several ticks are chosen where rounding down would differ. Tick 12 falls at 62.5 ms and
    // gives 63, tick 756 at 3937.5 gives 3938, and at tempo 999999 tick 999 falls at 998.999 and
    // gives 999.
    const Case cases[] = {
        {"96 ticks at 120 a minute", 96, {},
         {{0, 0}, {1, 5}, {3, 16}, {12, 63}, {756, 3938}, {768, 4000}, {lasttick, 22369621328}}},
        {"just below a whole second", 1000, {{0, 999999}}, {{999, 999}, {1000, 1000}, {1001, 1001}}},
        {"after a change", 96, {{96, 250000}}, {{97, 503}, {99, 508}}},
        {"24 frames of 4 ticks", timecode(24, 4), {}, {{1, 10}, {95, 990}}},
        {"30 drop-frame", timecode(29, 100), {}, {{2997, 1000}, {3000, 1001}}},
        {"division 0: no time", 0, {}, {{1000, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempoMap map = makemap(c.division, c.changes);
        for (const auto& [tick, millis] : c.expected) {
            SCOPED_TRACE(tick);
            EXPECT_EQ(map.nearestmillis(tick), millis);
        }
    }
}

TEST(TempoMap, HoldsOneRecordPerTickWithAChange)
{
    TempoMap map(96);
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.tempoat(0), 500000);
    map.addtempo(96, 250000);
    // Adding at a tick that already has a change replaces its tempo, so tick 96 ends at 350000 and
    // only ticks 0 and 96 have records, whatever the order of adding.
    map.addtempo(96, 300000);
    map.addtempo(0, 400000);
    map.addtempo(96, 350000);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.tempoat(0), 400000);
    EXPECT_EQ(map.tempoat(95), 400000);
    EXPECT_EQ(map.tempoat(96), 350000);
    EXPECT_EQ(map.tempoat(lasttick), 350000);
    EXPECT_EQ(map.millis(192), 400 + 350);
    // Changes keep their ticks when the division changes, but their times must be worked out anew:
    // 96 ticks are now half a quarter note, 200 ms at 400000 and 175 ms at 350000.
    map.setdivision(192);
    EXPECT_EQ(map.millis(192), 200 + 175);
    // Clearing drops the tempo changes only; the division stays.
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.division(), 192);
    EXPECT_EQ(map.smpte(), 0);
    EXPECT_EQ(TempoMap(timecode(25, 40)).smpte(), 1);
}

TEST(TempoMap, TimeToTicks)
{
    struct Case {
        const char* what;
        std::int16_t division;
        Changes changes;
        Times expected; // tick, milliseconds given
    };
    // The answer is the first tick whose rounded-down time reaches the given one. At 96 ticks per
    // quarter note, tick 1 is 5.2 ms and tick 2 is 10.4, so 5 gives tick 1 and 6 gives tick 2.
    // While the clock stands still from tick 96 to 192, 500 ms gives 96, the first of them, and
    // 501 gives 193. A time that is never reached gives the last tick.
    const Case cases[] = {
        {"times of 0 or less", 96, {}, {{0, 0}, {0, -5}, {0, INT64_MIN}}},
        {"the first tick at or after the time", 96, {}, {{1, 1}, {1, 5}, {2, 6}, {96, 500}, {97, 501}}},
        {"after changes", 100, {{200, 1000000}, {100, 250000}}, {{100, 500}, {140, 600}, {200, 750}, {201, 751}, {300, 1750}}},
        {"through a stopped clock", 96, {{96, 0}, {192, 500000}}, {{96, 500}, {193, 501}}},
        {"a stopped clock at the end", 96, {{96, 0}}, {{96, 500}, {lasttick, 501}}},
        {"beyond the last tick", 96, {}, {{lasttick, 22369621328}, {lasttick, INT64_MAX}}},
        {"the last tick", 1, {}, {{lasttick, 2147483647500}, {lasttick - 1, 2147483647000}}},
        {"time code", timecode(25, 40), {}, {{1000, 1000}, {1, 1}}},
        {"30 drop-frame", timecode(29, 100), {}, {{2995, 999}, {2998, 1000}, {3000, 1001}}},
        {"no time", 0, {}, {{0, 0}, {lasttick, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempoMap map = makemap(c.division, c.changes);
        for (const auto& [tick, millis] : c.expected) {
            SCOPED_TRACE(millis);
            EXPECT_EQ(map.tickat(millis), tick);
        }
    }
}

TEST(TempoMap, RoundTrip)
{
    struct Case {
        const char* what;
        std::int16_t division;
        Changes changes;
        bool exact; // every tick lasts a millisecond or more
    };
    // In the exact cases no tick is shorter than a millisecond: 4000 microseconds over 4 ticks is
    // just 1 ms, and 30 ticks to a drop frame last about 1.11 ms each. The change in the time-code
    // case has no effect on its ticks.
    const Case cases[] = {
        {"short ticks", 480, {{1000, 250000}, {3000, 0}, {3100, 750000}, {200, 400000}}, false},
        {"long ticks", 4, {{10, 250000}, {20, 8000000}, {33, 4000}}, true},
        {"time code of one millisecond", timecode(25, 40), {{10, 1}}, true},
        {"30 drop-frame", timecode(29, 30), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempoMap map = makemap(c.division, c.changes);
        for (std::uint32_t tick : {0u, 1u, 2u, 5000u, 1000000u, lasttick - 1, lasttick}) {
            for (std::uint32_t t = tick; t <= tick + 200 && t >= tick; ++t) {
                // Short ticks, or a stopped clock, give several ticks the same millisecond, so the
                // way back may land on an earlier tick. It must be the first one with that time,
                // which the check of `back - 1` establishes.
                std::uint32_t back = map.tickat(map.millis(t));
                ASSERT_LE(back, t);
                ASSERT_EQ(map.millis(back), map.millis(t));
                ASSERT_TRUE(back == 0 || map.millis(back - 1) < map.millis(t));
                // With ticks of a millisecond or more, no two ticks share a rounded-down time, so
                // the way back must give the very same tick.
                if (c.exact) {
                    ASSERT_EQ(back, t);
                }
            }
        }
        for (std::int64_t millis = 1; millis < 3000; ++millis) {
            std::uint32_t tick = map.tickat(millis);
            ASSERT_GE(map.millis(tick), millis) << millis;
            // `tick - 1` cannot wrap here: tick 0 is at 0 ms and the times searched start at 1, so
            // the tick found is at least 1.
            ASSERT_LT(map.millis(tick - 1), millis) << millis;
        }
    }
}

TEST(TempoMap, ReadsTheTempoOfEveryTrack)
{
    // Track 1 holds no tempo; track 2 changes it, twice at tick 196 (the
    // later wins), and track 3 both before track 2's last change and at the
    // same tick, where track 3, later in the merged order, wins.
    const Bytes file = smf(1, 96, {
        mtrk(cat({note(0, 48), note(48, 100), note(500, 7), eot})),
        mtrk(cat({tempoevent(96, 250000), tempoevent(100, 1000000), tempoevent(0, 750000), note(10, 10), eot})),
        mtrk(cat({note(20, 30), tempoevent(100, 300000), tempoevent(46, 400000), note(1, 1), tempoevent(600, 600000),
                  note(100, 1000), eot})),
    });
    TempFile tmp(file);
    TempoMap map;
    ASSERT_EQ(readtempo(map, tmp.name()), 1);
    EXPECT_EQ(map.division(), 96);
    EXPECT_EQ(map.size(), 4u); // ticks 96, 150, 196, 796
    EXPECT_EQ(map.tempoat(196), 400000);
    const std::vector<Timed> events = independenttimes(tmp.name(), 96);
    // Every delta time counts as an event, those of note-offs and track ends too: 7 in the first
    // track, 6 in the second and 10 in the third. The count guards against the loop below passing
    // on an empty list.
    ASSERT_EQ(events.size(), 23u);
    for (const Timed& event : events) {
        SCOPED_TRACE(event.tick);
        // The map rounds down to whole milliseconds, so it may fall short by almost 1; the seconds
        // are not rounded and are held to a far tighter bound.
        EXPECT_NEAR(static_cast<double>(map.millis(event.tick)), event.millis, 1.0);
        EXPECT_NEAR(map.seconds(event.tick) * 1000, event.millis, 1e-6);
    }
    // By hand: 500 ms to tick 96, then 54 ticks at 250000 (140.625 ms) and 46
    // at 300000 (143.75 ms).
    EXPECT_EQ(map.millis(196), 784);
}

TEST(TempoMap, ReadsOneTrackOfAFormat2File)
{
    const Bytes file = smf(2, 96, {mtrk(cat({tempoevent(0, 250000), note(0, 96), eot})),
                                   mtrk(cat({tempoevent(0, 1000000), note(0, 96), eot}))});
    TempFile tmp(file);
    TempoMap map;
    ASSERT_EQ(readtempo(map, tmp.name(), 1), 1);
    EXPECT_EQ(map.millis(96), 250);
    // Reading again into the same map must drop what track 1 left. The size of 1 alone would not
    // show it, as both changes are at tick 0; the time of 1000 ms does.
    ASSERT_EQ(readtempo(map, tmp.name(), 2), 1);
    EXPECT_EQ(map.millis(96), 1000);
    EXPECT_EQ(map.size(), 1u);
}

TEST(TempoMap, ReadsATimeCodeFile)
{
    // The tempo event is there to be ignored: 25 frames of 40 ticks make 1000 ticks a second at
    // whatever tempo, so tick 2000 is at 2000 ms.
    TempFile tmp(smf(1, smptedivision(25, 40),
                     {mtrk(cat({tempoevent(0, 250000), eot})), mtrk(cat({note(0, 2000), eot}))}));
    TempoMap map;
    ASSERT_EQ(readtempo(map, tmp.name()), 1);
    EXPECT_EQ(map.smpte(), 1);
    EXPECT_EQ(map.division(), timecode(25, 40));
    EXPECT_EQ(map.millis(2000), 2000);
}

TEST(TempoMap, FilesThatCannotBeRead)
{
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t changes; // read before the failure
    };
    const Bytes whole = smf(1, 96, {mtrk(cat({tempoevent(0, 250000), tempoevent(96, 1000000), note(0, 96), eot}))});
    // Dropping the last 5 bytes takes the end-of-track event and one byte more. A track cut short
    // is expected to leave no change at all, even from tempo events before the cut, while a
    // complete track before it keeps its own. Skipping 14 bytes of `whole` leaves out the header
    // chunk, so that its track can follow another header.
    const Case cases[] = {
        {"not a MIDI file", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, 0},
        {"empty", {}, 0},
        {"truncated in its track", Bytes(whole.begin(), whole.end() - 5), 0},
        {"truncated in the second track",
         cat({mthd(1, 2, 96), mtrk(cat({tempoevent(0, 250000), eot})), Bytes(whole.begin() + 14, whole.end() - 5)}), 1},
        {"a track missing", cat({mthd(1, 2, 96), mtrk(cat({tempoevent(0, 250000), eot}))}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile tmp(c.bytes);
        TempoMap map(480);
        // A change from before the read, so that the size shows whether a failed read still
        // removes the old contents.
        map.addtempo(0, 1);
        EXPECT_EQ(readtempo(map, tmp.name()), 0);
        EXPECT_EQ(map.size(), c.changes);
    }
    TempoMap map;
    EXPECT_EQ(readtempo(map, "no such file.mid"), 0);
    EXPECT_EQ(map.size(), 0u);
}

TEST(TempoReader, ReportsThroughErrorAndStopsAtTheFirst)
{
    class Reporting : public TempoReader {
    public:
        using TempoReader::TempoReader;
        std::vector<std::string> errors;
        void error(const char* message) override
        {
            errors.push_back(message);
            failed_ = 1;
        }
    };
    TempoMap map;
    Reporting missing("no such file.mid", &map);
    EXPECT_EQ(missing.readmidi(), 0);
    // The reason after the name is the system's own error text, so this comparison depends on the
    // platform's wording.
    EXPECT_EQ(missing.errors, std::vector<std::string>{"cannot open no such file.mid: No such file or directory"});

    // An illegal status byte in the first track: the second is not read.
    TempFile tmp(smf(1, 96, {mtrk(cat({tempoevent(0, 250000), {0x00, 0x00}, eot})),
                            mtrk(cat({tempoevent(0, 1000000), eot}))}));
    Reporting broken(tmp.name(), &map);
    EXPECT_EQ(broken.readmidi(), 0);
    EXPECT_EQ(broken.errors, std::vector<std::string>{"illegal midi command 00"});
    // The change read before the bad byte stays in the map. Had the second track been read too,
    // its tempo at the same tick 0 would have replaced 250000.
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.tempoat(0), 250000);
}

TEST(TempoMap, DamagedFilesGiveAnOrderlyMap)
{
    const Bytes file = smf(1, 96, {mtrk(cat({tempoevent(0, 250000), note(10, 20), tempoevent(5, 1000000), eot})),
                                   mtrk(cat({note(3, 4), tempoevent(40, 600000), eot}))});
    // Holds every proper prefix of the file, the empty one included, and for every byte four
    // copies with that byte set to 0x00, 0x7F, 0x80 or 0xFF.
    std::vector<Bytes> damaged;
    for (std::size_t size = 0; size < file.size(); ++size)
        damaged.emplace_back(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    for (std::size_t at = 0; at < file.size(); ++at)
        for (unsigned char value : {0x00, 0x7F, 0x80, 0xFF}) {
            // Starts from the intact file each time, so that damage does not add up from one copy
            // to the next.
            Bytes changed = file;
            changed[at] = value;
            damaged.push_back(changed);
        }
    for (const Bytes& bytes : damaged) {
        TempFile tmp(bytes);
        TempoMap map;
        const int result = readtempo(map, tmp.name());
        // Either result is allowed, since some changes leave a readable file. What must hold in
        // both cases is that time never runs backwards and that a tick's time leads back to that
        // tick or an earlier one.
        ASSERT_TRUE(result == 0 || result == 1);
        std::int64_t before = 0;
        // The ticks must stay in ascending order, because each time is compared with the one
        // before.
        for (std::uint32_t tick : {0u, 1u, 10u, 40u, 100u, 1000u, 100000u, lasttick}) {
            const std::int64_t millis = map.millis(tick);
            ASSERT_GE(millis, before);
            ASSERT_LE(map.tickat(millis), tick);
            before = millis;
        }
    }
}

// The map and the merged clock agree on a file, also on a tempo event too
// long for the reader's window, and a failed read leaves no earlier file's
// division behind.
TEST(TempoReader, AgreesWithTheMergedClock)
{
    class Last : public MergedReader {
    public:
        using MergedReader::MergedReader;
        void noteon(std::int16_t, std::int16_t, std::int16_t) override
        {
            // Takes the clock while the note-on is being delivered, as it moves on with later
            // events. A further note would overwrite these values, so each file here has just one.
            tick = abstime_;
            seconds = MergedReader::seconds();
        }
        void warning(const char*) override {}
        std::int32_t tick = 0;
        double seconds = 0;
    };
    // A tempo event of 1100 data bytes, the first three 1,000,000.
    Bytes longtempo = cat({{0x00, 0xFF, 0x51}, vlq(1100), {0x0F, 0x42, 0x40}, fill(1097, 0x00)});
    struct Case {
        const char* what;
        Bytes file;
        double seconds; // of the note at tick 480
    };
    // Tick 480 is 5 quarter notes at division 96: 5 s at a tempo of 1,000,000 and 2.5 s at the
    // default.
    const Case cases[] = {
        {"three data bytes", smf(0, 96, {mtrk(cat({tempoevent(0, 1000000), note(480, 10), eot}))}), 5.0},
        {"1100 data bytes", smf(0, 96, {mtrk(cat({longtempo, note(480, 10), eot}))}), 5.0},
        {"no tempo", smf(0, 96, {mtrk(cat({note(480, 10), eot}))}), 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile tmp(c.file);
        TempoMap map;
        ASSERT_EQ(readtempo(map, tmp.name()), 1);
        EXPECT_DOUBLE_EQ(map.seconds(480), c.seconds);
        EXPECT_EQ(map.tickatseconds(c.seconds), 480u);
        Last merged(tmp.name());
        ASSERT_EQ(merged.readmidi(), 1);
        EXPECT_EQ(merged.tick, 480);
        EXPECT_DOUBLE_EQ(merged.seconds, c.seconds);
    }

    // Past 2^31 milliseconds: 200,000 ticks of 16.777215 s.
    TempFile longfile(smf(0, 1, {mtrk(cat({tempoevent(0, 0xFFFFFF), note(200000, 1), eot}))}));
    // That is about 3,355,443,000 ms, more than a signed 32-bit count of milliseconds could hold.
    Last merged(longfile.name());
    ASSERT_EQ(merged.readmidi(), 1);
    EXPECT_DOUBLE_EQ(merged.seconds, 200000 * 16.777215);

    TempoMap map(480);
    map.addtempo(0, 1000);
    EXPECT_EQ(readtempo(map, "no such file.mid"), 0);
    EXPECT_EQ(map.division(), 0);
    EXPECT_EQ(map.size(), 0u);
}

TEST(TempoMap, SecondsToTicks)
{
    struct Case {
        const char* what;
        TempoMap map;
        double seconds;
        std::uint32_t tick;
    };
    // 1.001 s lies between tick 192, at 1.0 s, and tick 193, at about 1.0052 s, and gives the
    // later. After the change, 0.5 s for the first 96 ticks and 1 s for the next 96 make 1.5 s at
    // tick 192. The last tick at the default tempo comes after some 22 million seconds, so 1e12 is
    // out of reach.
    const Case cases[] = {
        {"120 per minute, 96 per beat", makemap(96, {}), 1.0, 192},
        {"between two ticks: the later", makemap(96, {}), 1.001, 193},
        {"after a change", makemap(96, {{96, 1000000}}), 1.5, 192},
        {"0 and below", makemap(96, {}), -1.0, 0},
        {"without division", TempoMap(), 1.0, 0xFFFFFFFF},
        {"beyond the last tick", makemap(96, {}), 1e12, 0xFFFFFFFF},
        {"time code, 25 frames of 40 ticks", makemap(timecode(25, 40), {}), 2.0, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.map.tickatseconds(c.seconds), c.tick);
        // Leaves out the last tick, which here stands for a time never reached, and tick 0, from
        // which `c.tick - 1` would wrap round.
        if (c.tick != 0xFFFFFFFF && c.tick > 0) {
            EXPECT_GE(c.map.seconds(c.tick), c.seconds - 1e-12);
            EXPECT_LT(c.map.seconds(c.tick - 1), c.seconds);
        }
    }
    // A map without division gives no time.
    EXPECT_EQ(TempoMap().seconds(960), 0.0);
    // Without a division no time passes, so 1000 ms is never reached and the search ends at the
    // last tick.
    EXPECT_EQ(TempoMap().tickat(1000), 0xFFFFFFFFu);
}
