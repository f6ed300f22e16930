#ifndef SMFKIT_TRACKSELECTION_H
#define SMFKIT_TRACKSELECTION_H

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The choice of the track whose event a merge of tracks takes next: the one
// due first, the lowest track among equal times. The merge keeps a table of
// its tracks' next times, `finishedtime` for a finished track, tells the
// selection each entry it changes, and asks before each event:
//
//     selection.reset(times, count);
//     std::int16_t s = selection.select(0, 0);
//     while (s >= 0) {
//         const std::int64_t lasttime = times[s];
//         const TrackSelection::Ahead ahead = selection.lookahead(lasttime, s);
//         ... merge s's event, set times[s], update(s) ...
//         s = selection.next(lasttime, s, ahead);
//     }
//
// Which track comes next is known only once the event just merged has told
// its track's next time, and a scan that waits for it holds up every event.
// With up to 64 tracks, lookahead() therefore takes the earliest of the
// other tracks, whose times do not change meanwhile, before the event is
// merged, and next() compares the selected track's new time with it: that
// scan runs beside the merge, without a branch. It reads a key per track,
// the time as an offset from a base that follows the merge with the track
// number in the low bits, so that the lowest key is the earliest track and
// the lowest among equal times; keys are kept as the bit patterns of
// positive floats, whose order is the same, so that one vector instruction
// takes the lower of four pairs. A track due far ahead of the base has its
// offset capped, and when a capped key comes out lowest, next() moves the
// base to the output time and scans the times. With more tracks, next()
// plays the selected track's new time up a tree of the matches between
// tracks, each node keeping the loser of its match, the earlier time or the
// lower track winning: a track's way to the top is eight matches at most,
// where a scan would look at every track due later. Without vector
// instructions, up to 64 tracks, next() scans as select() does, from the
// track selected last and stopping at the first track due at the output
// time.
class TrackSelection {
public:
    // The time of a finished track in the table: no live track is due that
    // late, so the scans need no other record of which tracks still play.
    static const std::int64_t finishedtime = INT64_MAX;

    // What lookahead() found for next(): the key of the earliest track but
    // the selected one.
    struct Ahead {
        std::int32_t key;
    };

    TrackSelection() = default;
    ~TrackSelection();
    TrackSelection(const TrackSelection&) = delete;
    TrackSelection& operator=(const TrackSelection&) = delete;

    // Selects among the `count` times of `times`, which the caller owns and
    // keeps for as long as it selects; 0 when out of memory.
    int reset(const std::int64_t* times, std::int16_t count);
    // Forgets the table.
    void release();

    // The caller has changed the time of `track`: to finishedtime, or to a
    // time no earlier than the output time and at most one delta time
    // (2^28 ticks) after it.
    void update(std::int16_t track)
    {
        if (ahead_)
            update<1>(track, times_[track]);
        else if (track != winner_)
            treestale_ = 1;
    }

    // The live track due first, the lowest index among equal times; -1 when
    // every track is finished. No time is below `lasttime`, the output time,
    // and every track below `from` is due after it: `from` is the track
    // selected last at `lasttime`, or 0. Scans from `from` and stops at the
    // first track due at `lasttime`.
    std::int16_t select(std::int64_t lasttime, std::int16_t from) const;
    // Called once `selected` is chosen, at output time `lasttime`, before
    // its event is merged; for next(). Until the selected track's time is
    // told again with update(), the selection takes it for finished.
    Ahead lookahead(std::int64_t lasttime, std::int16_t selected)
    {
#if defined(__SSE2__)
        if (ahead_) {
            keys_[selected] = finishedkey;
            // One block inline; more, out of line, as they are rarer.
            return {ahead_ == 1 ? scanahead<blocksize>() : scanwide()};
        }
#endif
        return lookahead<0>(lasttime, selected);
    }
    // The selection after `selected`'s event at `lasttime`, the same as
    // select(lasttime, selected); `ahead` is what lookahead() returned.
    std::int16_t next(std::int64_t lasttime, std::int16_t selected, Ahead ahead)
    {
        return ahead_ ? next<1>(lasttime, selected, ahead) : next<0>(lasttime, selected, ahead);
    }

    // besideblocks() for a single track: nothing to choose between, so
    // next() only asks whether it is finished.
    static constexpr int onetrack = -1;
    // besideblocks() for two to four tracks: lookahead() reads their four
    // keys alone.
    static constexpr int fourtracks = -2;
    // The blocks of keys that lookahead() scans beside the merge, 1 to 4;
    // 0 when next() scans as select() does or plays the tree; onetrack or
    // fourtracks.
    // reset() decides it from the track count.
    int besideblocks() const
    {
        return count_ == 1 ? onetrack : ahead_ == 1 && count_ <= 4 ? fourtracks : ahead_;
    }
    // update(), lookahead() and next() for a caller that has asked
    // besideblocks() once and passes the answer as `Blocks`: the same,
    // without asking on every event.
    // update() takes the time the caller has just stored for the track.
    template <int Blocks>
    void update(std::int16_t track, std::int64_t time)
    {
        if (Blocks > 0 || Blocks == fourtracks)
            keys_[track] = key(time, track);
    }
    template <int Blocks>
    Ahead lookahead(std::int64_t lasttime, std::int16_t selected);
    template <int Blocks>
    std::int16_t next(std::int64_t lasttime, std::int16_t selected, Ahead ahead)
    {
        if (Blocks == onetrack)
            return times_[0] == finishedtime ? -1 : 0;
        if (!Blocks) {
            // Due again now, as in a chord: the tracks below it are due
            // later. Told here, where the scan would take its set-up for it.
            if (times_[selected] == lasttime)
                return selected;
            if (losers_)
                return playup(selected);
            return select(lasttime, selected);
        }
        const std::int32_t own = keys_[selected];
        const std::int32_t best = own < ahead.key ? own : ahead.key;
        // A capped key does not tell which time is earlier, nor whether a
        // track is left: the times do. The base then moves up to the output
        // time, so that the offsets of the tracks due soon fit again.
        if (best >= cappedkey) {
            rebase(lasttime);
            return select(lasttime, selected);
        }
        return static_cast<std::int16_t>(best & trackmask);
    }

private:
    // A key is lowkey + (offset << trackbits | track). lowkey is the least
    // normal float, so that no key is a denormal, which a process may have
    // the vector unit read as 0. An offset of cappedoffset or more is
    // stored as cappedoffset: so is a finished track's, finishedtime being
    // far beyond any cap. finishedkey is infinity, above every key: the
    // selected track's while its event is merged, and the keys past the
    // last track.
    static const int trackbits = 6;
    static const std::int32_t trackmask = (1 << trackbits) - 1;
    static const std::int32_t lowkey = 0x00800000;
    static const std::int32_t finishedkey = 0x7F800000;
    static const std::int64_t cappedoffset = std::int64_t{1} << 24;
    static const std::int32_t cappedkey = lowkey + static_cast<std::int32_t>(cappedoffset << trackbits);
    // Tracks in a block of keys, and blocks that lookahead() scans.
    static const std::int16_t blocksize = 16;
    static const std::int16_t maxblocks = 4;
    struct alignas(16) Block {
        std::int32_t keys[blocksize];
    };

    // The key of `track` due at `time`.
    std::int32_t key(std::int64_t time, std::int16_t track) const
    {
        const std::int64_t offset = time - base_;
        const std::int32_t capped = static_cast<std::int32_t>(offset < cappedoffset ? offset : cappedoffset);
        return lowkey + (capped << trackbits | track);
    }
    // Moves the base to `lasttime` and takes every offset anew.
    void rebase(std::int64_t lasttime);
    // The selection after `selected`, the winner of the tree, has taken a
    // new time: its matches on the way to the top played again.
    std::int16_t playup(std::int16_t selected);
    // Plays every match of the tree anew; the selection.
    std::int16_t playall();
#if defined(__SSE2__)
    // The keys lookahead<Blocks>() scans.
    static constexpr int scannedkeys(int blocks)
    {
        return blocks == fourtracks ? 4 : blocks * blocksize;
    }
    // The lowest of the first `Keys` keys, a multiple of 4.
    template <int Keys>
    std::int32_t scanahead() const;
    // scanahead() over two blocks or more.
    std::int32_t scanwide() const;
#endif

    const std::int64_t* times_ = nullptr;
    std::int16_t count_ = 0;
    // The blocks lookahead() scans beside the merge, 0 when it does not;
    // keys_ then holds one key per track and finishedkey up to the end
    // of the last block.
    unsigned char ahead_ = 0;
    Block* blocks_ = nullptr;
    std::int32_t* keys_ = nullptr;
    std::int64_t base_ = 0;
    // The tree of matches, null when next() scans or the blocks serve. Its
    // keys are a time as an offset from treebase_ above the track in the
    // low 16 bits, so that one comparison plays a match, finishedtree for
    // a finished track and the leaves past the last one. losers_ holds the
    // losing key of each match at nodes 1 to leaves_ - 1 (node n's players
    // come from nodes 2n and 2n + 1, track t's leaf being node leaves_ + t);
    // winner_ is the track that came out on top, treestale_ is set when
    // another track's time changed since.
    static const std::int64_t finishedtree = INT64_MAX;
    // Offsets stay below 2^47 with the track above them: the base moves up
    // before the output time gets this far beyond it.
    static const std::int64_t treereach = std::int64_t{1} << 46;
    std::int64_t treekey(std::int64_t time, std::int16_t track) const
    {
        return time == finishedtime ? finishedtree : (time - treebase_) << 16 | track;
    }
    std::int64_t* losers_ = nullptr;
    // Room for the winners of every node while playall() plays.
    std::int64_t* winners_ = nullptr;
    std::int32_t leaves_ = 0;
    std::int16_t winner_ = -1;
    unsigned char treestale_ = 1;
    std::int64_t treebase_ = 0;
};

inline std::int16_t TrackSelection::playup(std::int16_t selected)
{
    const std::int64_t time = times_[selected];
    if (treestale_ || selected != winner_ || (time != finishedtime && time - treebase_ >= treereach))
        return playall();
    // Which player wins a match changes unpredictably: taken without a branch.
    std::int64_t key = treekey(time, selected);
    for (std::int32_t node = (leaves_ + selected) >> 1; node > 0; node >>= 1) {
        const std::int64_t other = losers_[node];
        losers_[node] = other < key ? key : other;
        key = other < key ? other : key;
    }
    if (key == finishedtree)
        return -1;
    winner_ = static_cast<std::int16_t>(key & 0xFFFF);
    return winner_;
}

inline std::int16_t TrackSelection::select(std::int64_t lasttime, std::int16_t from) const
{
    // Most events of a busy file are due now: the first track due now, from
    // `from` on, is the selection, as no time is below it. Otherwise the
    // earliest one: taken without a branch, as which track is earliest so
    // far changes unpredictably.
    const std::int64_t* selection = nullptr;
    std::int64_t best = finishedtime;
    const std::int64_t* end = times_ + count_;
    for (const std::int64_t* t = times_ + from; t < end; ++t) {
        const std::int64_t time = *t;
        if (time == lasttime)
            return static_cast<std::int16_t>(t - times_);
        const bool earlier = time < best;
        best = earlier ? time : best;
        selection = earlier ? t : selection;
    }
    // Time steps forward: the tracks below `from` win equal times, so the
    // first of them takes over at `best` itself, the next ones only below.
    std::int64_t bound = best == finishedtime ? best : best + 1;
    end = times_ + from;
    for (const std::int64_t* t = times_; t < end; ++t) {
        const std::int64_t time = *t;
        const bool earlier = time < bound;
        bound = earlier ? time : bound;
        selection = earlier ? t : selection;
    }
    return selection ? static_cast<std::int16_t>(selection - times_) : -1;
}

#if defined(__SSE2__)
template <int Keys>
inline std::int32_t TrackSelection::scanahead() const
{
    const float* keys = reinterpret_cast<const float*>(keys_);
    __m128 best = _mm_load_ps(keys);
    for (int i = 4; i < Keys; i += 4)
        best = _mm_min_ps(best, _mm_load_ps(keys + i));
    // The integer shuffle, as it takes no copy of its source.
    __m128i bits = _mm_castps_si128(best);
    best = _mm_min_ps(best, _mm_castsi128_ps(_mm_shuffle_epi32(bits, _MM_SHUFFLE(1, 0, 3, 2))));
    bits = _mm_castps_si128(best);
    best = _mm_min_ps(best, _mm_castsi128_ps(_mm_shuffle_epi32(bits, _MM_SHUFFLE(2, 3, 0, 1))));
    return _mm_cvtsi128_si32(_mm_castps_si128(best));
}
#endif

template <int Blocks>
inline TrackSelection::Ahead TrackSelection::lookahead(std::int64_t lasttime, std::int16_t selected)
{
    (void)lasttime;
#if defined(__SSE2__)
    if constexpr (Blocks > 0 || Blocks == fourtracks) {
        keys_[selected] = finishedkey;
        return {scanahead<scannedkeys(Blocks)>()};
    }
#endif
    (void)selected;
    return {finishedkey};
}

#endif
