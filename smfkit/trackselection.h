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
// scan runs beside the merge, four tracks to a vector compare and without a
// branch, on a copy of the times as 32-bit offsets from a base that follows
// the merge. It reads every track: a stop at the first track due now would
// save a few compares and cost a branch that goes either way. With more
// tracks, or without vector instructions, next() scans as select() does,
// from the track selected last and stopping at the first track due at the
// output time.
class TrackSelection {
public:
    // The time of a finished track in the table: no live track is due that
    // late, so the scans need no other record of which tracks still play.
    static const std::int64_t finishedtime = INT64_MAX;

    // What lookahead() found for next(): the earliest track but the selected
    // one (-1 when there is none) and its offset.
    struct Ahead {
        std::int32_t key;
        std::int16_t track;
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
            keys_[track] = key(times_[track]);
    }

    // The live track due first, the lowest index among equal times; -1 when
    // every track is finished. No time is below `lasttime`, the output time,
    // and every track below `from` is due after it: `from` is the track
    // selected last at `lasttime`, or 0. Scans from `from` and stops at the
    // first track due at `lasttime`.
    std::int16_t select(std::int64_t lasttime, std::int16_t from) const;
    // Called once `selected` is chosen, at output time `lasttime`, before
    // its event is merged; for next().
    Ahead lookahead(std::int64_t lasttime, std::int16_t selected);
    // The selection after `selected`'s event at `lasttime`, the same as
    // select(lasttime, selected); `ahead` is what lookahead() returned.
    std::int16_t next(std::int64_t lasttime, std::int16_t selected, Ahead ahead) const
    {
        if (!ahead_)
            return select(lasttime, selected);
        // The lower track wins equal times; a finished track ties only when
        // none is left, and then `ahead.track` is -1.
        const std::int32_t own = keys_[selected];
        const bool keep = (own < ahead.key) | ((own == ahead.key) & (selected < ahead.track));
        return keep ? selected : ahead.track;
    }

private:
    static const std::int32_t finishedkey = INT32_MAX;
    // The base moves up once the output time is this far above it, so that
    // offsets of live tracks stay below 2^30 and far from finishedkey.
    static const std::int64_t rebaselimit = std::int64_t{1} << 29;
    // Tracks in a block of offsets, and blocks that lookahead() scans.
    static const std::int16_t blocksize = 16;
    static const std::int16_t aheadblocks = 4;
    struct alignas(16) Block {
        std::int32_t keys[blocksize];
    };

    // `time` as an offset from the base.
    std::int32_t key(std::int64_t time) const
    {
        return time == finishedtime ? finishedkey : static_cast<std::int32_t>(time - base_);
    }
    // Moves the base to `lasttime` and takes every offset anew.
    void rebase(std::int64_t lasttime);
#if defined(__SSE2__)
    // lookahead() over the keys of `Blocks` blocks.
    template <int Blocks>
    Ahead scanahead(std::int16_t selected) const;
    // scanahead() over two blocks or more.
    Ahead scanwide(std::int16_t selected) const;
#endif

    const std::int64_t* times_ = nullptr;
    std::int16_t count_ = 0;
    // The blocks lookahead() scans beside the merge, 0 when it does not;
    // keys_ then holds one offset per track and finishedkey up to the end
    // of the last block.
    unsigned char ahead_ = 0;
    Block* blocks_ = nullptr;
    std::int32_t* keys_ = nullptr;
    std::int64_t base_ = 0;
};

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
template <int Blocks>
inline TrackSelection::Ahead TrackSelection::scanahead(std::int16_t selected) const
{
    auto smaller = [](__m128i a, __m128i b) {
        const __m128i later = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(later, b), _mm_andnot_si128(later, a));
    };
    // The selected track reads as finished.
    const __m128i finished = _mm_set1_epi32(finishedkey);
    const __m128i self = _mm_set1_epi32(selected);
    const int vectors = Blocks * blocksize / 4;
    __m128i v[vectors];
    for (int i = 0; i < vectors; ++i) {
        const __m128i index = _mm_setr_epi32(4 * i, 4 * i + 1, 4 * i + 2, 4 * i + 3);
        const __m128i keys = _mm_load_si128(reinterpret_cast<const __m128i*>(keys_ + 4 * i));
        v[i] = _mm_or_si128(keys, _mm_and_si128(_mm_cmpeq_epi32(index, self), finished));
    }
    __m128i best = finished;
    for (int i = 0; i < vectors; i += 4)
        best = smaller(best, smaller(smaller(v[i], v[i + 1]), smaller(v[i + 2], v[i + 3])));
    best = smaller(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(1, 0, 3, 2)));
    best = smaller(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(2, 3, 0, 1)));
    // The first track holding the earliest offset; some lane always does.
    std::uint64_t holders = 0;
    for (int i = 0; i < vectors; ++i)
        holders |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v[i], best)))) << 4 * i;
    const std::int32_t earliest = _mm_cvtsi128_si32(best);
    const auto track = static_cast<std::int16_t>(__builtin_ctzll(holders));
    return {earliest, earliest == finishedkey ? static_cast<std::int16_t>(-1) : track};
}
#endif

inline TrackSelection::Ahead TrackSelection::lookahead(std::int64_t lasttime, std::int16_t selected)
{
#if defined(__SSE2__)
    if (ahead_) {
        // Here, before the selected track's next time is told, so that both
        // sides of next()'s comparison share one base.
        if (lasttime - base_ >= rebaselimit)
            rebase(lasttime);
        // One block inline; more, out of line, as they are rarer.
        return ahead_ == 1 ? scanahead<1>(selected) : scanwide(selected);
    }
#endif
    (void)lasttime;
    (void)selected;
    return {finishedkey, -1};
}

#endif
