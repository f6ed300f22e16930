// The merge's track selection, against the plain scan over every track on
// generated merges.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "smfkit/trackselection.h"

namespace {

// The scan as the merge defines it: from track 0, skipping finished tracks,
// a strictly earlier time takes over, and a track due at `lasttime` that has
// just taken over ends the scan.
std::int16_t plainscan(const std::vector<std::int64_t>& times, const std::vector<bool>& live, std::int64_t lasttime)
{
    // -1 means no live track, and it is returned unchanged when every track is finished.
    std::int16_t selection = -1;
    for (std::int16_t i = 0; i < static_cast<std::int16_t>(times.size()); ++i) {
        if (!live[i])
            continue;
        // The comparison is strict, so the lowest index wins among equal times: {4, 3, 3} with
        // lasttime 0 moves from track 0 to track 1 and stays there.
        if (selection < 0 || times[i] < times[selection]) {
            selection = i;
            // The early end can skip an earlier time: {2, 2, 1} with lasttime 2 stops at track 0
            // and never looks at track 2.
            if (times[i] == lasttime)
                break;
        }
    }
    return selection;
}

struct SelectCase {
    const char* what;
    int tracks;
    int maxdelta;    // deltas are 0 to maxdelta ticks
    int zeropercent; // share of deltas forced to 0, for runs of equal times
    // chance at each step that the selected track finishes instead of getting a new time
    int finishpercent;
};

const std::int64_t done = TrackSelection::finishedtime;

// Two sets of data run side by side: `times` and `live` feed the plain scan, `marked` feeds the
// selection. At each step the full select() and the shortcut through lookahead() and next() must
// agree, and the loop's first assertion then holds that result against the plain scan.
TEST(SmflatSelect, SameTrackAsPlainScan)
{
    const SelectCase cases[] = {
        {"one track", 1, 3, 50, 1},
        {"two tracks, equal times", 2, 1, 70, 2},
        {"a band", 16, 96, 30, 1},
        {"a band and one more track", 17, 96, 30, 1},
        {"as many tracks as the vector scan takes", 64, 96, 30, 1},
        {"one track more than the vector scan takes", 65, 96, 30, 1},
        {"dense chords", 255, 2, 60, 1},
        {"dense, all at one tick", 255, 0, 100, 1},
        {"tracks finishing early", 40, 10, 20, 20},
        {"a band finishing early", 12, 10, 20, 20},
        // Far past 2^31 ticks: the offsets' base moves with the merge.
        {"long pauses", 8, 0x0FFFFFFF, 10, 1},
        {"long pauses, many tracks", 30, 0x0FFFFFFF, 10, 1},
        {"long pauses, more tracks than the vector scan takes", 200, 0x0FFFFFFF, 10, 1},
        {"more tracks than the vector scan takes, finishing early", 128, 10, 20, 20},
        // Tracks due both within and far beyond the reach of the keys.
        {"pauses around the keys' reach", 16, 1 << 25, 20, 1},
    };
    for (const SelectCase& c : cases) {
        for (std::uint32_t seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
            std::mt19937 random(seed);
            // A nonzero percentage roll draws a second number. The modulus is maxdelta + 1 so that
            // maxdelta itself can come up; a maxdelta of 0 gives modulus 1 and so only zeros.
            auto delta = [&]() -> std::int64_t {
                if (static_cast<int>(random() % 100) < c.zeropercent)
                    return 0;
                return static_cast<std::int64_t>(random() % (static_cast<std::uint32_t>(c.maxdelta) + 1));
            };
            std::vector<std::int64_t> times(c.tracks);
            std::vector<bool> live(c.tracks, true);
            // The table the selection reads: finished tracks at finishedtime.
            std::vector<std::int64_t> marked(c.tracks);
            TrackSelection selection;
            ASSERT_TRUE(selection.reset(marked.data(), static_cast<std::int16_t>(c.tracks)));
            for (std::int16_t i = 0; i < c.tracks; ++i) {
                // The table is written before update(), which gets only the index and no time.
                times[i] = marked[i] = delta();
                selection.update(i);
            }
            std::int64_t lasttime = 0;
            std::int16_t s = selection.select(lasttime, 0);
            // The cap matters for the large cases: at 1 percent a step, 255 tracks would need
            // about 25500 steps on average to finish, while 8 tracks need about 800 and normally
            // end with -1.
            for (int step = 0; step < 20000; ++step) {
                // A wrong choice would steer all later steps, so the test stops at the first one.
                ASSERT_EQ(plainscan(times, live, lasttime), s) << "step " << step;
                if (s < 0)
                    break;
                lasttime = times[s];
                // Taken before the track's time changes. Only this one entry changes during the
                // step, so what was learnt about the others still holds when next() is called.
                const TrackSelection::Ahead ahead = selection.lookahead(lasttime, s);
                if (static_cast<int>(random() % 100) < c.finishpercent) {
                    // times[s] keeps its old value here; the plain scan passes over it because of
                    // `live`.
                    live[s] = false;
                    marked[s] = done;
                } else {
                    times[s] += delta();
                    marked[s] = times[s];
                }
                selection.update(s);
                // Resuming at s must give the same as scanning from 0: s was the lowest track with
                // the earliest time, so no live track below it is due at lasttime.
                const std::int16_t scanned = selection.select(lasttime, s);
                s = selection.next(lasttime, s, ahead);
                ASSERT_EQ(scanned, s) << "step " << step;
            }
        }
    }
}

TEST(SmflatSelect, EdgeCases)
{
    struct Case {
        const char* what;
        std::vector<std::int64_t> times;
        std::int64_t lasttime;
        // where the scan resumes; tracks below it count only when none from here on is due at
        // lasttime
        std::int16_t from;
        std::int16_t expected;
    };
    const Case cases[] = {
        {"no tracks", {}, 0, 0, -1},
        {"every track finished", {done, done, done}, 5, 1, -1},
        {"the earliest wins", {7, 3, 5}, 0, 0, 1},
        {"the lowest index among equal times", {4, 3, 3}, 0, 0, 1},
        {"one due now ends the scan", {2, 2, 1}, 2, 0, 0},
        {"resumed: the next due now at or after from", {9, 5, 5}, 5, 1, 1},
        {"resumed, time steps: a track below from wins", {6, done, 6}, 5, 1, 0},
        {"resumed, time steps: a later track ahead of the ones below", {9, 8, 6}, 5, 1, 2},
        {"resumed past every live track", {8, 9, done}, 5, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackSelection selection;
        // No update() follows, so reset() alone must take in the times. The case without tracks
        // passes an empty vector and still expects success.
        ASSERT_TRUE(selection.reset(c.times.data(), static_cast<std::int16_t>(c.times.size())));
        EXPECT_EQ(c.expected, selection.select(c.lasttime, c.from));
    }
}

// The choice after an event, from the other tracks taken before it and the
// selected track's new time.
TEST(SmflatSelect, NextAfterAnEvent)
{
    struct Case {
        const char* what;
        std::vector<std::int64_t> before; // the times when `selected` was chosen
        std::int16_t selected;
        std::int64_t after; // its time after its event
        std::int16_t expected;
    };
    const Case cases[] = {
        {"the selected track again, still due now", {5, 5, 7}, 0, 5, 0},
        {"the next track due now", {9, 5, 5}, 1, 6, 2},
        {"the selected track earlier than the others", {9, 5, 8}, 1, 6, 1},
        {"equal times: the lower track, below", {6, 5, 9}, 1, 6, 0},
        {"equal times: the lower track, selected", {9, 5, 6}, 1, 6, 1},
        {"the selected track finished", {done, 5, 8}, 1, done, 2},
        {"the last track finished", {done, 5, done}, 1, done, -1},
        {"the only track goes on", {5}, 0, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::int64_t> times = c.before;
        TrackSelection selection;
        ASSERT_TRUE(selection.reset(times.data(), static_cast<std::int16_t>(times.size())));
        for (std::int16_t i = 0; i < static_cast<std::int16_t>(times.size()); ++i)
            selection.update(i);
        // Read before the entry is overwritten, since it is the time of the event being handled.
        // In {9, 5, 5} with track 1 moving from 5 to 6, track 2 is still due at 5 and comes next.
        const std::int64_t lasttime = times[c.selected];
        const TrackSelection::Ahead ahead = selection.lookahead(lasttime, c.selected);
        times[c.selected] = c.after;
        selection.update(c.selected);
        EXPECT_EQ(c.expected, selection.next(lasttime, c.selected, ahead));
    }
}

// The entry points compiled for what besideblocks() says, driven as the
// merge drives them over a random merge of `tracks` tracks.
template <int Blocks>
void drivemerge(int tracks, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::int64_t> times(tracks);
    std::vector<bool> live(tracks, true);
    TrackSelection selection;
    ASSERT_TRUE(selection.reset(times.data(), static_cast<std::int16_t>(tracks)));
    // Blocks is fixed at compile time but the right value depends on the track count, so a
    // mismatch stops the run before any specialised entry point is used.
    ASSERT_EQ(selection.besideblocks(), Blocks);
    for (std::int16_t i = 0; i < tracks; ++i) {
        // Starting times of 0 to 2 make ties likely from the first choice on.
        times[i] = random() % 3;
        selection.update(i);
    }
    std::int64_t lasttime = 0;
    std::int16_t s = selection.select(lasttime, 0);
    // When the last track finishes, s becomes -1; the assertion at the end of that step still
    // compares it with the plain scan before the loop ends.
    for (int step = 0; step < 5000 && s >= 0; ++step) {
        lasttime = times[s];
        const TrackSelection::Ahead ahead = selection.lookahead<Blocks>(lasttime, s);
        if (random() % 100 == 0) {
            live[s] = false;
            // One table serves both sides here, so the plain scan depends on `live` to pass over
            // the finished time.
            times[s] = done;
        } else {
            // About 60 percent of the steps leave the time as it is: half take the 0 directly, and
            // a fifth of the rest draw 0.
            times[s] += random() % 2 ? 0 : random() % 5;
        }
        selection.update<Blocks>(s, times[s]);
        s = selection.next<Blocks>(lasttime, s, ahead);
        ASSERT_EQ(plainscan(times, live, lasttime), s) << "step " << step;
    }
}

TEST(SmflatSelect, FewTracksThroughTheirOwnEntryPoints)
{
    // 2 and 4 tracks must both report `fourtracks`, and 5 the value 1. A failed assertion in
    // drivemerge() leaves only that call, so the other sizes still run.
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        drivemerge<TrackSelection::fourtracks>(2, seed);
        drivemerge<TrackSelection::fourtracks>(4, seed);
        drivemerge<1>(5, seed);
    }
}

// The merge loop's own path for a single track.
TEST(SmflatSelect, SingleTrackAsksOnlyWhetherFinished)
{
    std::vector<std::int64_t> times = {0};
    TrackSelection selection;
    ASSERT_TRUE(selection.reset(times.data(), 1));
    ASSERT_EQ(selection.besideblocks(), TrackSelection::onetrack);
    // The track's time after each event: unchanged, later, unchanged again, far later, then
    // finished. Track 0 must come back each time until `done` gives -1.
    const std::int64_t steps[] = {0, 5, 5, 1000, done};
    std::int64_t lasttime = 0;
    for (std::int64_t next : steps) {
        SCOPED_TRACE(next);
        const TrackSelection::Ahead ahead = selection.lookahead<TrackSelection::onetrack>(lasttime, 0);
        times[0] = next;
        selection.update<TrackSelection::onetrack>(0, next);
        EXPECT_EQ(selection.next<TrackSelection::onetrack>(lasttime, 0, ahead), next == done ? -1 : 0);
        lasttime = next == done ? lasttime : next;
    }
}

} // namespace
