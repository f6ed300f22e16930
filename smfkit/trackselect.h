#ifndef SMFKIT_TRACKSELECT_H
#define SMFKIT_TRACKSELECT_H

#include <cstdint>

// The choice of the track whose event a merge of tracks takes next: the one
// due first, the lowest track among equal times. The merge keeps one table of
// its tracks' next times, a finished track holding finishedtime, and asks
// selecttrack() before each event; it is inline, as it runs once an event.

// The time of a finished track in the table: no live track is due that late,
// so the selection needs no other record of which tracks still play.
const std::int64_t finishedtime = INT64_MAX;

// The track whose next event comes first among `count` times, the lowest
// index among equal times; -1 when every track is finished. No time is
// below `lasttime`, and every track below `from` is due after it: `from` is
// the track selected last at `lasttime`, or 0.
inline std::int16_t selecttrack(const std::int64_t* times, std::int16_t count, std::int64_t lasttime, std::int16_t from)
{
    // Most events of a busy file are due at the current output time: the
    // first track due then, from `from` on, is the selection, as no time is
    // below it. Otherwise the earliest one: taken without a branch, as
    // which track is earliest so far changes unpredictably.
    const std::int64_t* selection = nullptr;
    std::int64_t best = finishedtime;
    const std::int64_t* end = times + count;
    for (const std::int64_t* t = times + from; t < end; ++t) {
        const std::int64_t time = *t;
        if (time == lasttime)
            return static_cast<std::int16_t>(t - times);
        const bool earlier = time < best;
        best = earlier ? time : best;
        selection = earlier ? t : selection;
    }
    // Time steps forward: the tracks below `from` win equal times, so the
    // first of them takes over at `best` itself, the next ones only below.
    std::int64_t bound = best == finishedtime ? best : best + 1;
    end = times + from;
    for (const std::int64_t* t = times; t < end; ++t) {
        const std::int64_t time = *t;
        const bool earlier = time < bound;
        bound = earlier ? time : bound;
        selection = earlier ? t : selection;
    }
    return selection ? static_cast<std::int16_t>(selection - times) : -1;
}

#endif
