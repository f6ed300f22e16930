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
    // first track due then, from `from` on, is the selection.
    std::int16_t selection = -1;
    std::int64_t best = finishedtime;
    for (std::int16_t i = from; i < count; ++i) {
        if (times[i] < best) {
            if (times[i] == lasttime)
                return i;
            best = times[i];
            selection = i;
        }
    }
    // Time steps forward: the tracks below `from` win equal times.
    for (std::int16_t i = 0; i < from; ++i) {
        if (times[i] <= best && (times[i] < best || i < selection)) {
            best = times[i];
            selection = i;
        }
    }
    return best == finishedtime ? -1 : selection;
}

#endif
