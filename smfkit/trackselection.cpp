/*
 * Sets up and frees the state behind the choice of the next track, and holds the slower steps of
 * the inline calls. reset() comes first and picks keys, a tree or neither by track count; next()
 * then falls back on rebase() or playall() when keys or tree no longer settle the choice.
 */
#include "smfkit/trackselection.h"

#include <new>

TrackSelection::~TrackSelection()
{
    release();
}

int TrackSelection::reset(const std::int64_t* times, std::int16_t count)
{
    release();
    times_ = times;
    count_ = count > 0 ? count : 0;
#if defined(__SSE2__)
    if (count_ <= maxblocks * blocksize) {
        // At least one block, as a scan reads whole blocks; 17 tracks take (17 + 15) / 16 = 2.
        const int blocks = count_ > blocksize ? (count_ + blocksize - 1) / blocksize : 1;
        blocks_ = new (std::nothrow) Block[blocks];
        if (!blocks_) {
            release();
            return 0;
        }
        keys_ = blocks_[0].keys;
        // Every track counts as finished until the caller tells its time.
        for (int i = 0; i < blocks * blocksize; ++i)
            keys_[i] = finishedkey;
        ahead_ = static_cast<unsigned char>(blocks);
        return 1;
    }
#endif
    if (count_ > maxblocks * blocksize) {
        leaves_ = 1;
        // A power of two puts every leaf at the same depth: 65 tracks take 128 leaves, seven
        // matches each.
        while (leaves_ < count_)
            leaves_ *= 2;
        losers_ = new (std::nothrow) std::int64_t[leaves_];
        winners_ = new (std::nothrow) std::int64_t[2 * leaves_];
        if (!losers_ || !winners_) {
            release();
            return 0;
        }
        treestale_ = 1;
    }
    return 1;
}

std::int16_t TrackSelection::playall()
{
    // Offsets from the earliest live time, which no later time is below.
    treebase_ = finishedtime;
    for (std::int16_t t = 0; t < count_; ++t)
        treebase_ = times_[t] < treebase_ ? times_[t] : treebase_;
    // The winner of every node, bottom up; each node keeps its loser.
    for (std::int32_t t = 0; t < leaves_; ++t)
        winners_[leaves_ + t] = t < count_ ? treekey(times_[t], static_cast<std::int16_t>(t)) : finishedtree;
    // Downwards, as nodes 2n and 2n + 1 need their winners before node n plays.
    for (std::int32_t node = leaves_ - 1; node > 0; --node) {
        const std::int64_t a = winners_[2 * node];
        const std::int64_t b = winners_[2 * node + 1];
        winners_[node] = a < b ? a : b;
        losers_[node] = a < b ? b : a;
    }
    treestale_ = 0;
    winner_ = -1;
    if (winners_[1] == finishedtree)
        return -1;
    winner_ = static_cast<std::int16_t>(winners_[1] & 0xFFFF);
    return winner_;
}

void TrackSelection::release()
{
    delete[] blocks_;
    blocks_ = nullptr;
    delete[] losers_;
    losers_ = nullptr;
    delete[] winners_;
    winners_ = nullptr;
    leaves_ = 0;
    winner_ = -1;
    treestale_ = 1;
    treebase_ = 0;
    keys_ = nullptr;
    times_ = nullptr;
    count_ = 0;
    ahead_ = 0;
    base_ = 0;
}

void TrackSelection::rebase(std::int64_t lasttime)
{
    // No time may lie below `lasttime`, or its offset turns negative. A track 20,000,000 ticks
    // ahead is capped at 2^24; once the base is 5,000,000 further on, its offset of 15,000,000
    // fits.
    base_ = lasttime;
    for (std::int16_t i = 0; i < count_; ++i)
        keys_[i] = key(times_[i], i);
}

#if defined(__SSE2__)
std::int32_t TrackSelection::scanwide() const
{
    // lookahead() handles one block itself, so the default is four.
    switch (ahead_) {
    case 2: return scanahead<2 * blocksize>();
    case 3: return scanahead<3 * blocksize>();
    default: return scanahead<4 * blocksize>();
    }
}
#endif
